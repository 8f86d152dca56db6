// The small window that shows one notification icon inside an XEmbed notification
// area, and turns the pointer's presses, releases and wheel on it into the owner's
// messages.
#pragma once

#include <QImage>
#include <QWidget>

#include "platform/desktop/shellapi.h"
#include "platform/desktop/tray/wheel_and_tip.h"

namespace desktop {

class TrayIconWindow final : public QWidget {
 public:
  explicit TrayIconWindow(const NOTIFYICONDATAA& Data);
  // Takes the record's members that its flags name, as NIM_MODIFY does.
  void Update(const NOTIFYICONDATAA& Data);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  // Posts the callback message with the mouse message in lParam.
  void Tell(LPARAM Mouse) const;

  HWND owner_;
  UINT id_;
  UINT message_ = 0;
  bool hasMessage_ = false;
  QImage picture_;
  // Buttons 4 and 5 come as Qt's angle delta; a touchpad's smaller steps add up.
  WheelNotches wheel_{WheelUnits::kEighthsOfADegree};
};

// The picture an icon handle stands for; a null image for none.
QImage IconImage(HICON Icon);

}  // namespace desktop
