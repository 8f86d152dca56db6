#include "platform/desktop/tray/tray_icon_window.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "platform/vcl/graphics.h"
#include "platform/vcl/messages.h"
#include "platform/vcl/qt_bridge.h"

namespace desktop {
namespace {

constexpr int kIconSize = 22;

UINT Down(Qt::MouseButton Button) {
  switch (Button) {
    case Qt::LeftButton:
      return WM_LBUTTONDOWN;
    case Qt::RightButton:
      return WM_RBUTTONDOWN;
    case Qt::MiddleButton:
      return WM_MBUTTONDOWN;
    default:
      return 0;
  }
}

// The up and double-click messages follow the down message of the same button.
UINT Up(Qt::MouseButton Button) {
  const UINT down = Down(Button);
  return down ? down + 1 : 0;
}
UINT DoubleClick(Qt::MouseButton Button) {
  const UINT down = Down(Button);
  return down ? down + 2 : 0;
}

}  // namespace

QImage IconImage(HICON Icon) {
  if (!Icon) return {};
  return vcl::detail::ToQImage(*reinterpret_cast<const vcl::TIcon*>(Icon));
}

TrayIconWindow::TrayIconWindow(const NOTIFYICONDATAA& Data)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint),
      owner_(Data.hWnd),
      id_(Data.uID) {
  setMouseTracking(true);
  setAttribute(Qt::WA_AlwaysShowToolTips);
  // The tray sizes an icon window by its size hints: without a minimum it gets 1 px.
  setMinimumSize(kIconSize, kIconSize);
  resize(kIconSize, kIconSize);
  Update(Data);
}

void TrayIconWindow::Update(const NOTIFYICONDATAA& Data) {
  if (Data.uFlags & NIF_MESSAGE) {
    message_ = Data.uCallbackMessage;
    hasMessage_ = true;
  }
  if (Data.uFlags & NIF_ICON) picture_ = IconImage(Data.hIcon);
  // The tip is the record's text up to its first zero, at most 63 characters. It shows
  // on hover, and as the window's name for the XEmbed hosts that show that instead.
  const QString tip =
      (Data.uFlags & NIF_TIP)
          ? QString::fromLocal8Bit(Data.szTip, static_cast<int>(qstrnlen(Data.szTip, 63)))
          : QString();
  setToolTip(tip);
  setWindowTitle(tip);
  update();
}

void TrayIconWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  if (picture_.isNull()) return;
  const QImage scaled = picture_.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
  painter.drawImage((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled);
}

void TrayIconWindow::mousePressEvent(QMouseEvent* e) {
  Tell(Down(e->button()));
}

void TrayIconWindow::mouseReleaseEvent(QMouseEvent* e) {
  Tell(Up(e->button()));
}

void TrayIconWindow::mouseDoubleClickEvent(QMouseEvent* e) {
  Tell(DoubleClick(e->button()));
}

void TrayIconWindow::mouseMoveEvent(QMouseEvent*) {
  Tell(WM_MOUSEMOVE);
}

// Vertical travel only; a sideways wheel does nothing.
void TrayIconWindow::wheelEvent(QWheelEvent* e) {
  if (const int notches = wheel_.Add(e->angleDelta().y())) Tell(TrayWheelMessage(notches));
}

void TrayIconWindow::Tell(LPARAM Mouse) const {
  if (Mouse && hasMessage_) vcl::PostMessage(owner_, message_, id_, Mouse);
}

}  // namespace desktop
