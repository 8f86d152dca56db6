#include "platform/desktop/keys/portal_shortcuts.h"

#include <unistd.h>

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>
#include <utility>

#include "platform/desktop/bus/bus_connection.h"
#include "platform/desktop/bus/bus_names.h"

namespace desktop {
namespace {

// A method's answer: the portal may have to be started first.
constexpr std::chrono::milliseconds kCallTimeout{10000};
// A request's Response: the desktop may ask the user to confirm the keys first.
constexpr std::chrono::minutes kAnswerTimeout{5};
// The session's token is the same at every start: a desktop that names its keys after
// the session keeps one set for Tarnwick.
constexpr char kSessionToken[] = "tarnwick";

using Options = std::vector<std::pair<std::string, BusValue>>;

std::string Trimmed(const std::string& Text) {
  const auto first = Text.find_first_not_of(" \t\n");
  if (first == std::string::npos) return {};
  return Text.substr(first, Text.find_last_not_of(" \t\n") - first + 1);
}

// A connection's part of a request's path: its unique name without the colon, dots as
// underscores.
std::string SenderPart(const std::string& UniqueName) {
  std::string part = UniqueName.substr(std::min<std::size_t>(1, UniqueName.size()));
  std::ranges::replace(part, '.', '_');
  return part;
}

}  // namespace

bool WaylandSession() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return (display && *display) || (type && std::string(type) == "wayland");
}

// The portal's request and response steps: find the portal's owner, create a session
// with the shortcuts, bind them. Every call is asynchronous; a step that errs or stays
// unanswered leaves nothing held. A portal that leaves takes its keys along, and so does
// a lost connection; the next portal seen is asked again.
class PortalShortcuts::Session {
 public:
  Session(std::vector<Shortcut> Shortcuts, PortalShortcuts::Activated OnActivated, Held OnHeld)
      : bus_(BusConnection::Session()),
        shortcuts_(std::move(Shortcuts)),
        activated_(std::move(OnActivated)),
        held_(std::move(OnHeld)) {
    answer_.setSingleShot(true);
    QObject::connect(&answer_, &QTimer::timeout, [this] { Fail(); });
    owner_ =
        bus_.WatchOwner(names::kPortal, [this](const std::string& Owner) { OwnerChanged(Owner); });
    keys_ = bus_.WatchSignal({{}, names::kPortalPath, names::kPortalGlobalShortcuts, {}, {}},
                             [this](const BusMessage& Signal) { OnShortcut(Signal); });
    ready_ = bus_.WhenReady([this] { StartPortal(); });
    if (bus_.Ready()) StartPortal();
  }

  ~Session() { CloseSession(); }

  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

 private:
  using Step = std::function<void(const BusValue& Results)>;

  // A portal not yet running is started where the bus can start it, once on each
  // connection made; the owner watch tells when it has come.
  void StartPortal() {
    starting_ = bus_.Call({.Service = names::kBusDaemon,
                           .Path = names::kBusDaemonPath,
                           .Interface = names::kBusDaemon,
                           .Method = "StartServiceByName",
                           .Arguments = {BusValue::String(names::kPortal), BusValue::Uint32(0)},
                           .Timeout = kCallTimeout},
                          [this](const BusReply&) {
                            // Started or not, a portal the watch has not seen is none.
                            if (portal_.empty()) Fail();
                          });
  }

  // The owner watch: a unique name when a portal comes (or the connection is made
  // again), empty when it leaves (or the connection is lost).
  void OwnerChanged(const std::string& Owner) {
    if (!portal_.empty() && Owner != portal_) Lose();
    if (Owner.empty() || Owner == portal_) return;
    portal_ = Owner;
    CreateSession();
  }

  // The portal left: its session and keys went with it, and answers still due from it
  // count for nothing.
  void Lose() {
    Stop();
    portal_.clear();
    session_.clear();
    Hold({});
  }

  // Nothing awaited any more: no answer, no Response, no deadline.
  void Stop() {
    answer_.stop();
    next_ = nullptr;
    pending_.Reset();
    response_.Reset();
    request_.clear();
  }

  // A portal request: the Response is watched on the path the portal will give it
  // before the call goes out, so it cannot be missed.
  void Request(const std::string& Method, BusValues Arguments, Options Given, Step Next) {
    const std::string sender = SenderPart(bus_.UniqueName());
    if (sender.empty()) return Fail();
    const std::string token =
        "tarnwick" + std::to_string(getpid()) + "_" + std::to_string(++tokens_);
    Watch(std::string(names::kPortalPath) + "/request/" + sender + "/" + token);
    next_ = std::move(Next);
    Given.emplace_back("handle_token", BusValue::String(token));
    Arguments.push_back(BusValue::Dict(std::move(Given)));
    pending_ = bus_.Call({.Service = portal_,
                          .Path = names::kPortalPath,
                          .Interface = names::kPortalGlobalShortcuts,
                          .Method = Method,
                          .Arguments = std::move(Arguments),
                          .Timeout = kCallTimeout},
                         [this](const BusReply& Reply) {
                           if (!Reply.Ok()) return Fail();
                           // An older portal names the request itself.
                           const std::string handle =
                               Reply.Values.empty() ? std::string() : Reply.Values[0].AsString();
                           if (!handle.empty() && handle != request_) Watch(handle);
                         });
    answer_.start(kAnswerTimeout);
  }

  void Watch(const std::string& Path) {
    request_ = Path;
    response_ = bus_.WatchSignal({portal_, Path, names::kPortalRequest, "Response", {}},
                                 [this](const BusMessage& Signal) { OnResponse(Signal); });
  }

  void OnResponse(const BusMessage& Signal) {
    // Only the portal's own answer on the request now open counts.
    if (Signal.Sender != portal_ || Signal.Path != request_ || !next_) return;
    const Step next = std::exchange(next_, nullptr);
    answer_.stop();
    response_.Reset();
    request_.clear();
    if (Signal.Signature != "ua{sv}" || Signal.Arguments.size() != 2 ||
        Signal.Arguments[0].AsInt() != 0)
      return Fail();
    next(Signal.Arguments[1]);
  }

  // Activated and Deactivated: only the portal's, for our own session and a key it
  // holds. A held key may repeat Activated; the first one until Deactivated is the press.
  void OnShortcut(const BusMessage& Signal) {
    if (portal_.empty() || Signal.Sender != portal_ || session_.empty()) return;
    if (Signal.Arguments.size() < 2 || Signal.Arguments[0].AsString() != session_) return;
    const std::string& id = Signal.Arguments[1].AsString();
    if (std::ranges::find(heldIds_, id) == heldIds_.end()) return;
    if (Signal.Member == "Deactivated") {
      down_.erase(id);
      return;
    }
    if (Signal.Member != "Activated" || !down_.insert(id).second) return;
    activated_(id);
  }

  BusValue ShortcutList() const {
    std::vector<BusValue> list;
    for (const Shortcut& shortcut : shortcuts_)
      list.push_back(BusValue::Struct(
          {BusValue::String(shortcut.Id),
           BusValue::Dict({{"description", BusValue::String(shortcut.Description)},
                           {"preferred_trigger", BusValue::String(shortcut.Trigger)}})}));
    return BusValue::Array("(sa{sv})", std::move(list));
  }

  // The shortcuts go with the session too: some desktops (Plasma 5.27) take them only
  // from there.
  void CreateSession() {
    Request(
        "CreateSession", {},
        {{"session_handle_token", BusValue::String(kSessionToken)}, {"shortcuts", ShortcutList()}},
        [this](const BusValue& Results) {
          // A string by the interface's definition; an object path from some portals.
          const BusValue* handle = Results.Find("session_handle");
          session_ = handle ? handle->AsString() : std::string();
          if (session_.empty()) return Fail();
          BindShortcuts();
        });
  }

  void BindShortcuts() {
    Request("BindShortcuts", {BusValue::ObjectPath(session_), ShortcutList(), BusValue::String({})},
            {}, [this](const BusValue& Results) { Hold(BoundIds(Results)); });
  }

  // The ids the Response lists with a trigger: the others are not the desktop's.
  std::vector<std::string> BoundIds(const BusValue& Results) const {
    std::vector<std::string> ids;
    const BusValue* listed = Results.Find("shortcuts");
    if (!listed || !listed->Is("a(sa{sv})")) return ids;
    for (const BusValue& shortcut : listed->Items()) {
      if (shortcut.Items().size() != 2) continue;
      const std::string& id = shortcut.Items()[0].AsString();
      const BusValue* trigger = shortcut.Items()[1].Find("trigger_description");
      const bool ours =
          std::ranges::any_of(shortcuts_, [&](const Shortcut& s) { return s.Id == id; });
      if (ours && trigger && !Trimmed(trigger->AsString()).empty() &&
          std::ranges::find(ids, id) == ids.end())
        ids.push_back(id);
    }
    return ids;
  }

  // The binding failed: a session holding nothing is closed at once.
  void Fail() {
    Stop();
    CloseSession();
    Hold({});
  }

  void CloseSession() {
    if (!session_.empty() && !portal_.empty())
      bus_.Send({.Service = portal_,
                 .Path = session_,
                 .Interface = names::kPortalSession,
                 .Method = "Close",
                 .Arguments = {}});
    session_.clear();
  }

  // What the desktop holds now; a key pressed before is forgotten with it, so the next
  // Activated of a key held again is a press.
  void Hold(std::vector<std::string> Ids) {
    heldIds_ = std::move(Ids);
    down_.clear();
    held_(heldIds_);
  }

  BusConnection& bus_;
  const std::vector<Shortcut> shortcuts_;
  const PortalShortcuts::Activated activated_;
  const Held held_;
  QTimer answer_;
  std::string portal_;   // the portal's unique name
  std::string request_;  // the request whose Response is awaited
  std::string session_;  // the session's object path
  std::vector<std::string> heldIds_;
  std::set<std::string> down_;  // held ids pressed and not yet let go
  Step next_;
  int tokens_ = 0;
  // Last, so they go first: nothing of the bus calls back into a half-gone session.
  BusSlot pending_;   // the request's call
  BusSlot response_;  // the watch on its Response
  BusSlot starting_;
  BusSlot keys_;
  BusSlot owner_;
  BusSlot ready_;
};

PortalShortcuts::PortalShortcuts(std::vector<Shortcut> Shortcuts, Activated OnActivated,
                                 Held OnHeld)
    : session_(std::make_unique<Session>(std::move(Shortcuts), std::move(OnActivated),
                                         std::move(OnHeld))) {}

PortalShortcuts::~PortalShortcuts() = default;

}  // namespace desktop
