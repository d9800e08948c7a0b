#pragma once
// Where a top-level window goes so that its frame (title bar included) stays on the screen: a
// window manager adds the frame after the program placed the window, and a window placed by its
// client area alone may end with its title bar above the screen's top.

#include <QPoint>
#include <QRect>

class QWidget;

// The top-left corner for a frame of this size, moved as little as possible to lie inside the
// screen; a frame larger than the screen keeps its top-left corner (the title bar) on it.
QPoint FramedWindowPosition(const QRect& frame, const QRect& screen);

// Moves the window so that its frame is on its screen's available area; nothing when it is.
void KeepFrameOnScreen(QWidget& window);

// Does that once the window manager has framed a window just shown (or, with no frame after a
// few seconds, without one).
void KeepFrameOnScreenOnceFramed(QWidget& window);
