// The class library's native side, for the platform layer only (it includes Qt): the
// widget behind each control, and turning pictures and colours into Qt's.
#pragma once

#include <QColor>
#include <QImage>
#include <QMargins>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "platform/vcl/controls.h"
#include "platform/vcl/graphics.h"

class QEventLoop;

namespace vcl {
class TCustomForm;
}

namespace vcl::detail {

struct ControlPeer {
  // Takes the widget; the control is told of the widget's events while Control is set.
  ControlPeer(TControl* AControl, QWidget* AWidget, QWidget* AContainer = nullptr)
      : control(AControl), widget(AWidget), container(AContainer ? AContainer : AWidget) {}
  ControlPeer(const ControlPeer&) = delete;
  ControlPeer& operator=(const ControlPeer&) = delete;
  ~ControlPeer() { delete widget.data(); }

  TControl* control;                // nullptr once the control is being destroyed
  QPointer<QWidget> widget;         // the control itself; a form's top-level window
  QPointer<QWidget> container;      // where child controls go: a form's client area
  QEventLoop* modalLoop = nullptr;  // a form's ShowModal loop while it runs
  QMargins windowFrame;             // a form's frame from the window manager
};

inline QWidget* WidgetOf(const TControl* Control) {
  return Control->Peer().widget;
}
inline QWidget* ContainerOf(const TControl* Control) {
  return Control->Peer().container;
}

// The form whose Handle() is Wnd, or nullptr.
TCustomForm* FormOfHandle(HWND Wnd);

// Called with a form's top-level window each time it is about to be mapped (the
// desktop keeps the window off the taskbar there).
void SetFormShowingHook(std::function<void(QWidget&)> Hook);
// Called with a form's shown top-level window each time the program places it (after
// show() and after a move or resize of its own).
void SetFormPlacedHook(std::function<void(QWidget&)> Hook);
// Called with a message box's window once it is shown: the desktop puts it above the
// windows that stay on top.
void SetBoxShownHook(std::function<void(QWidget&)> Hook);

QColor ToQColor(TColor Color);
// Pixels of the colour Transparent (and clNone) become see-through.
QImage ToQImage(const TGraphic& Picture, TColor Transparent = clNone);

TShiftState ShiftStateOf(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons);
bool MouseButtonOf(Qt::MouseButton Button, TMouseButton& Result);

}  // namespace vcl::detail

namespace vcl::detail {

// Runs Loop until it quits or the application terminates. Every modal loop of the
// class library runs here, so Terminate can end them all.
void ExecLoop(QEventLoop& Loop);
void QuitAllLoops();

}  // namespace vcl::detail
