#include "platform/desktop/session/shutdown_delay.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include "platform/desktop/session/session_end.h"

namespace desktop {
namespace {

const QString kLogin1 = QStringLiteral("org.freedesktop.login1");
const QString kLogin1Path = QStringLiteral("/org/freedesktop/login1");
const QString kLogin1Manager = QStringLiteral("org.freedesktop.login1.Manager");
constexpr int kAnswerTimeoutMs = 5000;

class ShutdownDelay final : public QObject {
  Q_OBJECT

 public:
  explicit ShutdownDelay(QObject* Parent) : QObject(Parent) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return;
    // Only logind's own signal counts: the match names its bus name.
    bus.connect(kLogin1, kLogin1Path, kLogin1Manager, QStringLiteral("PrepareForShutdown"), this,
                SLOT(PrepareForShutdown(bool)));
    Take();
  }
  ~ShutdownDelay() override { Release(); }
  ShutdownDelay(const ShutdownDelay&) = delete;
  ShutdownDelay& operator=(const ShutdownDelay&) = delete;

 public Q_SLOTS:
  void PrepareForShutdown(bool Starting) {
    if (!Starting) {
      Take();  // the shut-down was cancelled: hold it up again next time
      return;
    }
    // Ends the process when every window agrees; the lock goes with the process. Here
    // a window refused: the shut-down is not held up for it.
    EndSession();
    Release();
  }

 private:
  void Take() {
    if (lock_ >= 0 || asking_) return;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kLogin1, kLogin1Path, kLogin1Manager, "Inhibit");
    call << QStringLiteral("shutdown") << QStringLiteral("Tarnwick")
         << QStringLiteral("puts the startup levels back") << QStringLiteral("delay");
    asking_ = true;
    auto* answer = new QDBusPendingCallWatcher(bus.asyncCall(call, kAnswerTimeoutMs), this);
    QObject::connect(answer, &QDBusPendingCallWatcher::finished, this,
                     [this](QDBusPendingCallWatcher* Answer) {
                       Answer->deleteLater();
                       asking_ = false;
                       // No logind (or it said no): nothing is held, nothing is shown.
                       const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *Answer;
                       if (reply.isError() || !reply.value().isValid() || lock_ >= 0) return;
                       lock_ = fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 3);
                     });
  }

  void Release() {
    if (lock_ < 0) return;
    close(lock_);
    lock_ = -1;
  }

  int lock_ = -1;
  bool asking_ = false;
};

}  // namespace

void HoldShutdownDelay() {
  static bool held = false;
  if (held || !QCoreApplication::instance()) return;
  held = true;
  // Qt's connection goes through the bus relay: no system bus, or a silent one, is found
  // out within its deadline, and then nothing is held.
  new ShutdownDelay(QCoreApplication::instance());  // lives as long as the application
}

}  // namespace desktop

#include "shutdown_delay.moc"
