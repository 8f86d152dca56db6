#include "platform/vcl/dialogs.h"

#include <QEventLoop>
#include <QMessageBox>

#include "platform/vcl/qt_bridge.h"

namespace vcl {

void ShowErrorBox(const std::string& Text, const std::string& Caption) {
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(Caption),
                  QString::fromStdString(Text), QMessageBox::Ok);
  // Above the main window, which stays on top.
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  box.setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  QObject::connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
  box.show();
  detail::ExecLoop(loop);
}

}  // namespace vcl
