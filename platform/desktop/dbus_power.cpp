/*
 * Turns shutdown, restart, log-off and sleep requests into D-Bus calls. Power actions go to logind
 * on the system bus; a plain log-off first looks for a known session manager on the session bus
 * and falls back to ending the logind session. The calls that act are sent without waiting, so
 * true means only that the message was sent, not that the action was allowed or happened. The
 * lookups that find a session manager or a session id do block.
 */
#include "platform/desktop/dbus_power.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <array>

namespace desktop {
namespace {

const QString kLogin1 = QStringLiteral("org.freedesktop.login1");
const QString kLogin1Path = QStringLiteral("/org/freedesktop/login1");
const QString kLogin1Manager = QStringLiteral("org.freedesktop.login1.Manager");
// Applies to each of the two calls in OwnSessionId, so a silent logind can hold the caller for
// about 4 s.
constexpr int kLookupTimeoutMs = 2000;

// A session manager's log-out without a confirmation dialog (programs may still object).
struct SessionManager {
  const char* service;
  const char* path;
  const char* interface;
  const char* method;
  // Selects what the method is called with: nothing, the unsigned mode 1, or the two booleans
  // false (no dialog) and true (save the session).
  enum { kNone, kModeNoConfirmation, kNoDialogSaveSession } arguments;
};

// The order matters when several names are registered: the first match gets the request and the
// rest are not tried. The interface need not equal the service name, as Xfce's entry shows.
constexpr std::array<SessionManager, 6> kSessionManagers = {{
    {"org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager", "Logout",
     SessionManager::kModeNoConfirmation},
    {"org.mate.SessionManager", "/org/mate/SessionManager", "org.mate.SessionManager", "Logout",
     SessionManager::kModeNoConfirmation},
    {"org.cinnamon.SessionManager", "/org/cinnamon/SessionManager", "org.cinnamon.SessionManager",
     "Logout", SessionManager::kModeNoConfirmation},
    {"org.kde.Shutdown", "/Shutdown", "org.kde.Shutdown", "logout", SessionManager::kNone},
    {"org.xfce.SessionManager", "/org/xfce/SessionManager", "org.xfce.Session.Manager", "Logout",
     SessionManager::kNoDialogSaveSession},
    {"org.lxqt.session", "/LXQtSession", "org.lxqt.session", "logout", SessionManager::kNone},
}};

class DBusPower final : public PowerService {
 public:
  bool ExitWindows(UINT Flags) override {
    // EWX_FORCE is masked out so that a forced request takes the same case as a plain one; only
    // the log-off looks at it again.
    switch (Flags & ~EWX_FORCE) {
      case EWX_SHUTDOWN:
        // The argument is logind's "interactive" flag, which lets polkit ask the user for
        // authorization.
        return CallLogin("PowerOff", {true});
      case EWX_REBOOT:
        return CallLogin("Reboot", {true});
      case EWX_LOGOFF:
        // Skips the session manager, where programs could still object.
        if (Flags & EWX_FORCE) return TerminateOwnSession();
        // The fallback runs only when no session manager could be sent the request. One that takes
        // the message and later refuses is not noticed, since no answer is read.
        return LogOffThroughSessionManager() || TerminateOwnSession();
      default:
        return false;
    }
  }

  bool SetPowerState(bool Suspend, bool) override {
    return CallLogin(Suspend ? "Suspend" : "Hibernate", {true});
  }

 private:
  // The QVariant types decide the D-Bus signature logind sees: a bool goes out as b, a QString as
  // s, a uint as u. A different C++ type would make a call that does not match the method.
  static QDBusMessage LoginCall(const char* Method, const QVariantList& Arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(kLogin1, kLogin1Path, kLogin1Manager,
                                                       QString::fromLatin1(Method));
    call.setArguments(Arguments);
    // polkit may ask the user: the call must not time out while it does.
    call.setInteractiveAuthorizationAllowed(true);
    return call;
  }

  // The request is sent and its answer not awaited: the program never looks at it.
  static bool CallLogin(const char* Method, const QVariantList& Arguments) {
    return QDBusConnection::systemBus().send(LoginCall(Method, Arguments));
  }

  static bool LogOffThroughSessionManager() {
    // Comes before sessionBus(), which would itself try to connect.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    // An error reply yields an empty list, so the loop finds nothing and the caller falls back to
    // logind.
    const QStringList names = bus.interface()->registeredServiceNames().value();
    for (const SessionManager& manager : kSessionManagers) {
      if (!names.contains(QLatin1String(manager.service))) continue;
      QDBusMessage call = QDBusMessage::createMethodCall(
          QString::fromLatin1(manager.service), QString::fromLatin1(manager.path),
          QString::fromLatin1(manager.interface), QString::fromLatin1(manager.method));
      // The u suffix makes the argument D-Bus type u; a plain 1 would go out as i.
      if (manager.arguments == SessionManager::kModeNoConfirmation)
        call.setArguments({QVariant::fromValue(1u)});
      else if (manager.arguments == SessionManager::kNoDialogSaveSession)
        call.setArguments({false, true});
      // Only a running session manager is asked; none is started for this.
      call.setAutoStartService(false);
      // Ends the search even when sending fails; false then leads ExitWindows to
      // TerminateOwnSession.
      return bus.send(call);
    }
    return false;
  }

  // The program's own session as logind knows it, else the one the desktop named.
  static QString OwnSessionId() {
    QDBusConnection bus = QDBusConnection::systemBus();
    // logind answers with an object path, but TerminateSession wants the session's id, hence the
    // second call for the Id property.
    const QDBusMessage byPid =
        bus.call(LoginCall("GetSessionByPID", {QVariant::fromValue(static_cast<uint>(getpid()))}),
                 QDBus::Block, kLookupTimeoutMs);
    if (byPid.type() == QDBusMessage::ReplyMessage && !byPid.arguments().isEmpty()) {
      const QString path = byPid.arguments().first().value<QDBusObjectPath>().path();
      QDBusMessage get = QDBusMessage::createMethodCall(
          kLogin1, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
      get.setArguments({QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Id")});
      const QDBusMessage id = bus.call(get, QDBus::Block, kLookupTimeoutMs);
      if (id.type() == QDBusMessage::ReplyMessage && !id.arguments().isEmpty()) {
        // Properties.Get wraps its result in a variant, which has to be opened before the string
        // can be read.
        const QString value = id.arguments().first().value<QDBusVariant>().variant().toString();
        if (!value.isEmpty()) return value;
      }
    }
    return qEnvironmentVariable("XDG_SESSION_ID");
  }

  static bool TerminateOwnSession() {
    const QString session = OwnSessionId();
    // Neither logind nor the environment named a session: nothing is sent and the log-off reports
    // failure.
    if (session.isEmpty()) return false;
    return CallLogin("TerminateSession", {session});
  }
};

}  // namespace

std::unique_ptr<PowerService> CreateDBusPower() {
  return std::make_unique<DBusPower>();
}

}  // namespace desktop
