#include "platform/desktop/key_requests.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>

#include "platform/desktop/bus/bus_connection.h"
#include "platform/desktop/bus/bus_names.h"
#include "platform/desktop/desktop_service.h"

namespace desktop {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kRequestTimeout{5000};
// Every start asks for the name: a bus that never answers holds a start up this long.
constexpr std::chrono::milliseconds kClaimTimeout{6000};
// An owner that never answers holds a start up this long.
constexpr std::chrono::milliseconds kShowTimeout{3000};

constexpr char kIntrospection[] = R"(<node>
  <interface name="org.tarnwick.Tarnwick.HotKeys">
    <method name="Press"><arg name="name" type="s" direction="in"/></method>
  </interface>
  <interface name="org.tarnwick.Tarnwick.Window">
    <method name="Show"/>
  </interface>
</node>
)";

// The program's object on the session bus and its name, for the process's life.
struct Served {
  KeyRequestServer::Press press;  // set while a server lives
  BusSlot object;
  BusSlot name;
  std::optional<NameResult> result;  // the bus's latest answer to the name's request
  bool claimed = false;              // the start has decided to go on
};

Served& Tarnwick() {
  static Served served;
  return served;
}

BusAnswer Answer(const BusMessage& Call) {
  if (Call.Interface == names::kTarnwickWindow && Call.Member == "Show" && Call.Signature.empty())
    return {{}, {}, {}, [] { BroadcastToTopLevel(WM_SHOWREQUEST, 0, 0); }};
  if ((Call.Interface == names::kTarnwickHotKeys || Call.Interface.empty()) &&
      Call.Member == "Press" && Call.Signature == "s") {
    const std::string name = Call.Arguments.front().AsString();
    // Press only posts the key: the answer goes out before the key acts, as a key that
    // ends the session may end the program too.
    const KeyRequestServer::Press& press = Tarnwick().press;
    if (!press || !press(name))
      return BusAnswer::Fail(names::kTarnwickUnknownKey, "No hot key '" + name + "'");
    return {};
  }
  return BusAnswer::Fail(names::kUnknownMethod, Call.Member);
}

// Serves the object and asks for the name on every connection to the session bus.
void Serve() {
  Served& served = Tarnwick();
  if (served.object.Active() || !SessionBusNamed()) return;
  BusConnection& bus = BusConnection::Session();
  served.object = bus.Export(names::kTarnwickPath, kIntrospection, Answer);
  served.name = bus.RequestName(names::kTarnwick, [](NameResult Result) {
    Served& served = Tarnwick();
    served.result = Result;
    if (served.claimed && Result == NameResult::kTaken)
      std::fprintf(stderr, "tarnwick: another Tarnwick holds %s on the session bus now\n",
                   names::kTarnwick);
  });
}

bool NoOwner(const BusReply& Reply) {
  return Reply.ErrorName == names::kServiceUnknown || Reply.ErrorName == names::kNameHasNoOwner;
}

// Calls Call on the session bus once it is connected, and waits for its answer until
// Deadline at most; nothing when the bus did not connect in time.
std::optional<BusReply> CallAndWait(BusCall Call, Clock::time_point Deadline) {
  BusConnection& bus = BusConnection::Session();
  if (!bus.Wait([&] { return bus.Ready(); }, Deadline)) return std::nullopt;
  Call.Timeout =
      std::max(std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()),
               std::chrono::milliseconds(1));
  std::optional<BusReply> reply;
  const BusSlot pending = bus.Call(std::move(Call), [&](const BusReply& Reply) { reply = Reply; });
  // The call's own timeout answers it by the deadline; the margin is for the loop's turn.
  bus.Wait([&] { return reply.has_value(); }, Deadline + std::chrono::milliseconds(500));
  return reply;
}

}  // namespace

KeyRequestServer::KeyRequestServer(Press OnPress) {
  Tarnwick().press = std::move(OnPress);
  Serve();
}

KeyRequestServer::~KeyRequestServer() {
  Tarnwick().press = nullptr;
}

std::string RequestHotKey(const std::string& Name) {
  if (!SessionBusNamed()) return "no session bus (DBUS_SESSION_BUS_ADDRESS is not set)";
  // Only a running Tarnwick is asked; none is started for this.
  const std::optional<BusReply> reply = CallAndWait({.Service = names::kTarnwick,
                                                     .Path = names::kTarnwickPath,
                                                     .Interface = names::kTarnwickHotKeys,
                                                     .Method = "Press",
                                                     .Arguments = {BusValue::String(Name)},
                                                     .AutoStart = false},
                                                    Clock::now() + kRequestTimeout);
  if (!reply) {
    const std::string why = BusConnection::Session().Failure();
    return "cannot reach the session bus: " + (why.empty() ? "no answer within 5 s" : why);
  }
  if (reply->Ok()) return {};
  if (NoOwner(*reply)) return "no running Tarnwick on the session bus";
  if (reply->ErrorName == names::kDisconnected)
    return "cannot reach the session bus: " + reply->Error;
  return "the running Tarnwick did not take the key: " + reply->Error;
}

ShowAnswer ClaimOrShow(std::string& Problem) {
  if (!SessionBusNamed()) return ShowAnswer::NoneRunning;
  Served& served = Tarnwick();
  BusConnection& bus = BusConnection::Session();
  Serve();
  const Clock::time_point deadline = Clock::now() + kClaimTimeout;
  // A bus that does not answer in time: nobody can be found on it. The name is still
  // asked for whenever it answers.
  bus.Wait([&] { return served.result.has_value(); }, deadline);
  if (served.result != NameResult::kTaken) {
    served.claimed = true;
    return ShowAnswer::NoneRunning;
  }
  // Another start holds the name: this one serves nothing and asks that one to show.
  served.name.Reset();
  served.object.Reset();
  const std::optional<BusReply> reply = CallAndWait({.Service = names::kTarnwick,
                                                     .Path = names::kTarnwickPath,
                                                     .Interface = names::kTarnwickWindow,
                                                     .Method = "Show",
                                                     .Arguments = {},
                                                     .AutoStart = false},
                                                    Clock::now() + kShowTimeout);
  if (reply && reply->Ok()) return ShowAnswer::Shown;
  if (reply && NoOwner(*reply)) {
    // The other one ended meanwhile: this start takes its place.
    served.result.reset();
    Serve();
    served.claimed = true;
    return ShowAnswer::NoneRunning;
  }
  Problem = reply ? "the running Tarnwick did not show its window: " + reply->Error
                  : "the running Tarnwick did not show its window: the session bus did not "
                    "answer";
  return ShowAnswer::Failed;
}

}  // namespace desktop
