#include "platform/desktop/session/dbus_power.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <string>
#include <utility>

#include "platform/desktop/bus/bus_connection.h"
#include "platform/desktop/bus/bus_names.h"

namespace desktop {
namespace {

// How long one bus may take to answer a call, for each request.
constexpr std::chrono::milliseconds kAnswerTimeout{5000};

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

void Report(const std::string& What, const std::string& Why) {
  std::fprintf(stderr, "tarnwick: %s: %s\n", What.c_str(), Why.c_str());
}

BusCall LoginCall(const char* Method, BusValues Arguments) {
  // polkit may ask the user: the request is interactive.
  return {names::kLogin1, names::kLogin1Path,   names::kLogin1Manager,
          Method,         std::move(Arguments), true,
          true,           kAnswerTimeout};
}

std::string NamedSession() {
  const char* value = std::getenv("XDG_SESSION_ID");
  return value ? value : "";
}

// Every request is a chain of calls whose answers come back on the GUI thread; a failure
// or a missing answer is reported, and nothing else is done.
class DBusPower final : public PowerService {
 public:
  DBusPower(BusConnection& System, BusConnection& Session) : system_(System), session_(Session) {}

  bool ExitWindows(UINT Flags) override {
    switch (Flags & ~EWX_FORCE) {
      case EWX_SHUTDOWN:
        CallLogin("PowerOff");
        return true;
      case EWX_REBOOT:
        CallLogin("Reboot");
        return true;
      case EWX_LOGOFF:
        if (Flags & EWX_FORCE)
          TerminateOwnSession();
        else
          LogOff();
        return true;
      default:
        return false;
    }
  }

  bool SetPowerState(bool Suspend, bool) override {
    CallLogin(Suspend ? "Suspend" : "Hibernate");
    return true;
  }

 private:
  using Then = std::function<void(const BusReply&)>;

  // Sends Call on Bus; Next hears a successful answer, a failure is reported.
  void Ask(BusConnection& Bus, BusCall Call, Then Next = nullptr) {
    std::erase_if(pending_, [](const BusSlot& Slot) { return !Slot.Active(); });
    const std::string what = Call.Method + " (" + Call.Service + ")";
    pending_.push_back(
        Bus.Call(std::move(Call), [what, Next = std::move(Next)](const BusReply& Reply) {
          if (!Reply.Ok()) return Report(what, Reply.Error);
          if (Next) Next(Reply);
        }));
  }

  void CallLogin(const char* Method) { Ask(system_, LoginCall(Method, {BusValue::Bool(true)})); }

  // The program's own session as logind knows it, else the one the desktop named.
  void TerminateOwnSession() {
    const auto terminate = [this](const std::string& Session) {
      if (Session.empty()) return Report("TerminateSession", "the program's session is not known");
      Ask(system_, LoginCall("TerminateSession", {BusValue::String(Session)}));
    };
    pending_.push_back(system_.Call(
        LoginCall("GetSessionByPID", {BusValue::Uint32(static_cast<std::uint32_t>(getpid()))}),
        [this, terminate](const BusReply& Path) {
          if (!Path.Ok() || Path.Values.empty()) return terminate(NamedSession());
          pending_.push_back(system_.Call(
              {names::kLogin1,
               Path.Values.front().AsString(),
               names::kProperties,
               "Get",
               {BusValue::String(names::kLogin1Session), BusValue::String("Id")},
               false,
               true,
               kAnswerTimeout},
              [terminate](const BusReply& Id) {
                const std::string id =
                    Id.Ok() && !Id.Values.empty() ? Id.Values.front().Unwrapped().AsString() : "";
                terminate(id.empty() ? NamedSession() : id);
              }));
        }));
  }

  // The first session manager that runs takes the log-off; with none, logind ends the
  // session. A session bus that does not answer is reported, and nothing more is done.
  void LogOff() {
    if (!SessionBusNamed()) return TerminateOwnSession();
    Ask(session_, {names::kBusDaemon, names::kBusDaemonPath, names::kBusDaemon, "ListNames", {}},
        [this](const BusReply& Names) {
          std::vector<std::string> running;
          if (!Names.Values.empty())
            for (const BusValue& name : Names.Values.front().Items())
              running.push_back(name.AsString());
          for (const SessionManager& manager : kSessionManagers) {
            if (std::ranges::find(running, manager.service) == running.end()) continue;
            BusCall call{manager.service, manager.path, manager.interface, manager.method, {}};
            if (manager.arguments == SessionManager::kModeNoConfirmation)
              call.Arguments = {BusValue::Uint32(1)};
            else if (manager.arguments == SessionManager::kNoDialogSaveSession)
              call.Arguments = {BusValue::Bool(false), BusValue::Bool(true)};
            call.AutoStart = false;
            call.Timeout = kAnswerTimeout;
            return Ask(session_, std::move(call));
          }
          TerminateOwnSession();
        });
  }

  BusConnection& system_;
  BusConnection& session_;
  std::list<BusSlot> pending_;  // the answers still awaited
};

}  // namespace

std::unique_ptr<PowerService> CreateDBusPower() {
  return CreateDBusPower(BusConnection::System(), BusConnection::Session());
}

std::unique_ptr<PowerService> CreateDBusPower(BusConnection& System, BusConnection& Session) {
  return std::make_unique<DBusPower>(System, Session);
}

}  // namespace desktop
