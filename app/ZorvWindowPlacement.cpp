#include "app/ZorvWindowPlacement.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace {

// A window manager frames a new window within this time, as far as a person can tell.
constexpr int kFramingDelayMs = 300;

}  // namespace

QPoint FramedWindowPosition(const QRect& frame, const QRect& screen) {
  int left = std::min(frame.left(), screen.right() + 1 - frame.width());
  int top = std::min(frame.top(), screen.bottom() + 1 - frame.height());
  left = std::max(left, screen.left());
  top = std::max(top, screen.top());
  return {left, top};
}

void KeepFrameOnScreen(QWidget& window) {
  const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect frame = window.frameGeometry();
  const QPoint place = FramedWindowPosition(frame, screen->availableGeometry());
  // A top-level window's position is its frame's.
  if (place != frame.topLeft()) window.move(place);
}

void KeepFrameOnScreenOnceFramed(QWidget& window) {
  QTimer::singleShot(kFramingDelayMs, &window, [guarded = QPointer<QWidget>(&window)] {
    if (guarded && guarded->isVisible()) KeepFrameOnScreen(*guarded);
  });
}
