#include "platform/desktop/session/dbus_power.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/desktop/bus/bus_daemon.h"
#include "platform/desktop/bus/bus_errands.h"
#include "platform/desktop/bus/bus_link.h"

namespace desktop {
namespace {

constexpr const char* kLogin1 = "org.freedesktop.login1";
constexpr const char* kLogin1Path = "/org/freedesktop/login1";
constexpr const char* kLogin1Manager = "org.freedesktop.login1.Manager";
// How long one bus may take to connect and answer, for each errand.
constexpr std::chrono::seconds kBusDeadline{5};

// A session manager's log-out without a confirmation dialog (programs may still object).
struct SessionManager {
  const char* service;
  const char* path;
  const char* interface;
  const char* method;
  enum { kNone, kModeNoConfirmation, kNoDialogSaveSession } arguments;
};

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

BusDeadline FromNow() {
  return std::chrono::steady_clock::now() + kBusDeadline;
}

void Report(const std::string& What, const std::string& Why) {
  std::fprintf(stderr, "tarnwick: %s: %s\n", What.c_str(), Why.c_str());
}

BusCall LoginCall(const char* Method, std::vector<BusArgument> Arguments) {
  // polkit may ask the user: the request is interactive.
  return {kLogin1, kLogin1Path, kLogin1Manager, Method, std::move(Arguments), true};
}

// Sends the call and reports a failure or a missing answer; nothing else follows.
void CallAndReport(const BusLink& Link, const BusCall& Call) {
  const BusReply reply = Link.Call(Call);
  if (!reply.Ok()) Report(Call.Method + " (" + Call.Service + ")", reply.Error);
}

// Where the buses are and which session the desktop named, read when a request is made.
struct Places {
  std::string System = BusAddress(Bus::kSystem);
  std::string Session = BusAddress(Bus::kSession);
  std::string NamedSession = Named("XDG_SESSION_ID");

  static std::string Named(const char* Variable) {
    const char* value = std::getenv(Variable);
    return value ? value : "";
  }
};

void CallLogin(const Places& At, const char* Method, std::vector<BusArgument> Arguments) {
  const BusCall call = LoginCall(Method, std::move(Arguments));
  const BusLink link(At.System, FromNow());
  if (!link.Connected()) return Report(std::string(Method) + " (system bus)", link.Error());
  CallAndReport(link, call);
}

// The program's own session as logind knows it, else the one the desktop named.
std::string OwnSessionId(const BusLink& Link, const std::string& Named) {
  const BusReply path =
      Link.Call(LoginCall("GetSessionByPID", {static_cast<std::uint32_t>(getpid())}));
  if (path.Ok() && !path.Text.empty()) {
    const BusReply id =
        Link.Call({kLogin1,
                   path.Text,
                   "org.freedesktop.DBus.Properties",
                   "Get",
                   {std::string("org.freedesktop.login1.Session"), std::string("Id")}});
    if (id.Ok() && !id.Text.empty()) return id.Text;
  }
  return Named;
}

void TerminateOwnSession(const Places& At) {
  const BusLink link(At.System, FromNow());
  if (!link.Connected()) return Report("TerminateSession (system bus)", link.Error());
  const std::string session = OwnSessionId(link, At.NamedSession);
  if (session.empty()) return Report("TerminateSession", "the program's session is not known");
  CallAndReport(link, LoginCall("TerminateSession", {session}));
}

// The first session manager that runs takes the log-off; with none, logind ends the
// session. A session bus that does not answer is reported, and nothing more is done.
void LogOff(const Places& At) {
  if (!At.Session.empty()) {
    const BusLink link(At.Session, FromNow());
    if (!link.Connected()) return Report("log-off (session bus)", link.Error());
    const BusReply names = link.Call({kBusDaemon, kBusDaemonPath, kBusDaemon, "ListNames", {}});
    if (!names.Ok()) return Report("ListNames (session bus)", names.Error);
    for (const SessionManager& manager : kSessionManagers) {
      if (std::find(names.Texts.begin(), names.Texts.end(), manager.service) == names.Texts.end())
        continue;
      BusCall call{manager.service, manager.path, manager.interface, manager.method, {}};
      if (manager.arguments == SessionManager::kModeNoConfirmation)
        call.Arguments = {std::uint32_t{1}};
      else if (manager.arguments == SessionManager::kNoDialogSaveSession)
        call.Arguments = {false, true};
      call.AutoStart = false;
      return CallAndReport(link, call);
    }
  }
  TerminateOwnSession(At);
}

class DBusPower final : public PowerService {
 public:
  bool ExitWindows(UINT Flags) override {
    switch (Flags & ~EWX_FORCE) {
      case EWX_SHUTDOWN:
        return Post([At = Places()] { CallLogin(At, "PowerOff", {true}); });
      case EWX_REBOOT:
        return Post([At = Places()] { CallLogin(At, "Reboot", {true}); });
      case EWX_LOGOFF:
        if (Flags & EWX_FORCE) return Post([At = Places()] { TerminateOwnSession(At); });
        return Post([At = Places()] { LogOff(At); });
      default:
        return false;
    }
  }

  bool SetPowerState(bool Suspend, bool) override {
    return Post(
        [Suspend, At = Places()] { CallLogin(At, Suspend ? "Suspend" : "Hibernate", {true}); });
  }

 private:
  bool Post(std::function<void()> Errand) {
    errands_.Post(std::move(Errand));
    return true;
  }

  BusErrands errands_;
};

}  // namespace

std::unique_ptr<PowerService> CreateDBusPower() {
  return std::make_unique<DBusPower>();
}

}  // namespace desktop
