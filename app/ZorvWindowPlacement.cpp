#include "app/ZorvWindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace {

// A window manager frames a new window soon after it is shown, but later when it is loaded or
// starts after the program (a session's manager started last): the frame is looked for this
// often, for this long.
constexpr int kFramingPollMs = 100;
constexpr int kFramingWaitMs = 5000;

// The frame around the window as the window manager has it now. QWidget::frameGeometry() keeps
// what it first learnt, which is no frame when the window was looked at before it was framed.
QMargins FrameMargins(const QWidget& window) {
  const QWindow* handle = window.windowHandle();
  return handle ? handle->frameMargins() : QMargins();
}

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
  const QMargins margins = FrameMargins(window);
  const QRect client = window.geometry();
  const QRect frame = client.marginsAdded(margins);
  const QPoint place = FramedWindowPosition(frame, screen->availableGeometry());
  // Placed by its client area, which does not depend on what the widget knows of the frame.
  if (place != frame.topLeft()) {
    window.setGeometry(QRect(place + QPoint(margins.left(), margins.top()), client.size()));
  }
}

void KeepFrameOnScreenOnceFramed(QWidget& window) {
  // The window's child: it goes with the window.
  auto* timer = new QTimer(&window);
  QObject::connect(timer, &QTimer::timeout, timer, [&window, timer, waited = 0]() mutable {
    waited += kFramingPollMs;
    const bool framed = !FrameMargins(window).isNull();
    if (!framed && waited < kFramingWaitMs) return;
    timer->deleteLater();
    timer->stop();
    if (window.isVisible()) KeepFrameOnScreen(window);
  });
  timer->start(kFramingPollMs);
}
