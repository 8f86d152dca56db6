#include "platform/vcl/dialogs.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QWindow>

#include "platform/vcl/application.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/qt_bridge.h"

namespace vcl {
namespace {

std::function<void(QWidget&)>& BoxShownHook() {
  static std::function<void(QWidget&)> hook;
  return hook;
}

// The window a box belongs to: an open modal form, else the main window while it shows.
QWidget* BoxOwner() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  const TCustomForm* main = Application ? Application->MainForm() : nullptr;
  QWidget* window = main ? detail::WidgetOf(main) : nullptr;
  return window && window->isVisible() ? window : nullptr;
}

}  // namespace

void ShowErrorBox(const std::string& Text, const std::string& Caption) {
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(Caption),
                  QString::fromStdString(Text), QMessageBox::Ok);
  // Transient for its window and kept above, so the always-on-top main window never
  // covers it. Not the owner's child: a form that goes while the box is open must not
  // take the box with it.
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  box.setWindowModality(Qt::ApplicationModal);
  if (const QWidget* owner = BoxOwner()) {
    box.winId();
    box.windowHandle()->setTransientParent(owner->windowHandle());
  }
  QEventLoop loop;
  QObject::connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
  box.show();
  // Window managers may drop a modal box's above state when they take the window on.
  if (BoxShownHook()) BoxShownHook()(box);
  detail::ExecLoop(loop);
}

void detail::SetBoxShownHook(std::function<void(QWidget&)> Hook) {
  BoxShownHook() = std::move(Hook);
}

}  // namespace vcl
