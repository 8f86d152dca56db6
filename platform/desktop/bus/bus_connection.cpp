/*
 * Keeps one D-Bus connection alive on top of sd-bus and carries calls, signals, exported objects
 * and name requests over it without blocking the event loop. Whatever a caller asks for becomes an
 * entry with an id, and the returned BusSlot removes that entry when reset. Drive does the work of
 * a turn: due times first, then messages, then failed calls; Arm then tells Qt when to come back.
 * Lasting registrations survive a lost connection and are put on the next one, while pending calls
 * fail with the connection they were made on.
 */
#include "platform/desktop/bus/bus_connection.h"

#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/desktop/bus/bus_marshal.h"
#include "platform/desktop/bus/bus_names.h"
#include "platform/desktop/bus/local_socket.h"

namespace desktop {
namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

constexpr char kSystemBusSocket[] = "unix:path=/run/dbus/system_bus_socket";
// A bus has this long to take a connection and answer its hello, at the first attempt
// (a loaded login answers late); each failed attempt doubles it, up to the longest.
constexpr Ms kFirstAttempt{5000};
constexpr Ms kLongestAttempt{25000};
// A socket whose listen queue is full is tried again this often within an attempt.
constexpr Ms kQueueFullRetry{50};
// The pause before the next attempt, doubled after each failure, up to the longest.
constexpr Ms kFirstPause{250};
constexpr Ms kLongestPause{30000};
// Messages handled in one turn of the event loop: a peer that floods the connection
// cannot hold the GUI thread.
constexpr int kMessagesPerTurn = 64;
constexpr Clock::time_point kNever = Clock::time_point::max();

// Doubles First up to Times times and caps it. With 5000 ms and a longest of 25000 ms, zero to
// three doublings give 5000, 10000, 20000 and 25000. The loop stops once the cap is reached, so a
// large failure count cannot overflow the length.
Ms Doubled(Ms First, int Times, Ms Longest) {
  Ms length = First;
  for (int i = 0; i < Times && length < Longest; ++i) length *= 2;
  return std::min(length, Longest);
}

// Builds a match rule in which an empty field is left out and so matches anything. A rule with
// only Member "Changed" gives type='signal',member='Changed'.
std::string MatchString(const SignalRule& Rule) {
  std::string match = "type='signal'";
  const auto add = [&](const char* Key, const std::string& Value) {
    if (!Value.empty()) match += std::string(",") + Key + "='" + Value + "'";
  };
  add("sender", Rule.Sender);
  add("path", Rule.Path);
  add("interface", Rule.Interface);
  add("member", Rule.Member);
  add("arg0", Rule.Arg0);
  return match;
}

// The socket file of an address that names exactly one, else empty.
std::string SocketPath(const std::string& Address) {
  constexpr std::string_view kPath = "unix:path=";
  // A comma adds further keys to an address and a semicolon adds an alternative address. Neither
  // names just one file, so the result is empty and Connect skips its check for the socket.
  if (!Address.starts_with(kPath) || Address.find_first_of(",;") != std::string::npos) return {};
  return Address.substr(kPath.size());
}

std::string ErrorText(const sd_bus_error* Error, int Errno) {
  if (Error && Error->name)
    return std::string(Error->name) + ": " + (Error->message ? Error->message : "");
  // Without a named bus error the text comes from the errno; zero or a negative value falls back
  // to EIO, so a failure never reads as success.
  return std::strerror(Errno > 0 ? Errno : EIO);
}

BusReply ReplyFrom(sd_bus_message* Message) {
  BusReply reply;
  if (const sd_bus_error* error = sd_bus_message_get_error(Message)) {
    reply.ErrorName = error->name ? error->name : names::kNoReply;
    reply.Error = ErrorText(error, sd_bus_message_get_errno(Message));
    return reply;
  }
  reply.Values = ReadValues(Message);
  return reply;
}

// Gives a failure found on this side the same shape as an error reply from the bus, so a caller's
// OnReply handles both alike.
BusReply Failed(const std::string& Why) {
  return {names::kDisconnected, std::string(names::kDisconnected) + ": " + Why, {}};
}

struct MessageUnref {
  void operator()(sd_bus_message* Message) const { sd_bus_message_unref(Message); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

}  // namespace

// What a BusSlot needs from its connection. The slot holds it only weakly, so a handle may outlive
// the connection and then does nothing.
struct BusSlot::Owner {
  virtual ~Owner() = default;
  virtual void Remove(std::uint64_t Id) = 0;
  virtual bool Holds(std::uint64_t Id) const = 0;
};

// The state lives in a shared object: BusConnection owns it, Drive holds it for the length of a
// turn, and slots refer to it weakly. A handler can therefore destroy the BusConnection while one
// of its own messages is being handled.
class BusConnection::Impl final : public BusSlot::Owner, public std::enable_shared_from_this<Impl> {
 public:
  Impl(std::string Address, bool PassFds) : address_(std::move(Address)), passFds_(PassFds) {}
  ~Impl() override { Close(); }

  void Start() {
    // With no address there is no attempt, and retryAt_ stays at kNever, so nothing is ever tried
    // again. Calls then fail with this text.
    if (address_.empty()) {
      failure_ = "no bus is named";
      return;
    }
    BeginAttempt();
    Arm();
  }

  // Closes for good; inside a dispatch, once it is over.
  void Shutdown() {
    shutdown_ = true;
    if (!dispatching_) Close();
  }

  bool Ready() const { return bus_ && ready_; }
  std::string UniqueName() const {
    const char* name = nullptr;
    // Asked only once ready: before that the library would wait for the hello's answer.
    if (!Ready() || sd_bus_get_unique_name(bus_, &name) < 0 || !name) return {};
    return name;
  }
  const std::string& Failure() const { return failure_; }

  BusSlot Call(BusCall Call, OnReply Reply) {
    Entry& entry = Add(Kind::kCall);
    entry.reply = std::move(Reply);
    const std::uint64_t id = entry.id;
    Message message = Build(Call);
    // A null message means either that there is no connection, where the reason is the last
    // failure, or that the message could not be built.
    if (!message) {
      Due(id, Failed(bus_ ? "the call cannot be made" : failure_));
    } else {
      const auto usec = static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::microseconds>(Call.Timeout).count());
      // A timeout of 0 would mean the library's default to sd-bus, so a zero Timeout is sent as 1
      // microsecond.
      const int r = sd_bus_call_async(bus_, &entry.slot, message.get(), &Impl::OnCallReply,
                                      entry.cookie.get(), std::max<std::uint64_t>(usec, 1));
      if (r < 0) Due(id, Failed(std::strerror(-r)));
    }
    Arm();
    return BusSlot(weak_from_this(), id);
  }

  // Marks the message as needing no reply and reports nothing back; without a connection it is
  // dropped.
  void Send(const BusCall& Call) {
    if (Message message = Build(Call)) {
      sd_bus_message_set_expect_reply(message.get(), 0);
      sd_bus_send(bus_, message.get(), nullptr);
      Arm();
    }
  }

  // True means that the library accepted the signal, not that anyone received it. Signals are not
  // kept for a later connection.
  bool EmitSignal(const std::string& Path, const std::string& Interface, const std::string& Member,
                  const BusValues& Arguments) {
    if (!bus_) return false;
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_signal(bus_, &raw, Path.c_str(), Interface.c_str(), Member.c_str()) < 0)
      return false;
    const Message message(raw);
    if (AppendValues(raw, Arguments) < 0 || sd_bus_send(bus_, raw, nullptr) < 0) return false;
    Arm();
    return true;
  }

  BusSlot Export(std::string Path, std::string Introspection, OnCall Handler) {
    Entry& entry = Add(Kind::kObject);
    entry.path = std::move(Path);
    entry.introspection = std::move(Introspection);
    entry.onCall = std::make_shared<OnCall>(std::move(Handler));
    return Register(entry);
  }

  BusSlot WatchSignal(SignalRule Rule, OnMessage Handler) {
    Entry& entry = Add(Kind::kMatch);
    entry.match = MatchString(Rule);
    entry.onMessage = std::make_shared<OnMessage>(std::move(Handler));
    return Register(entry);
  }

  // The request is made anew on each connection, so Result can be called again after a reconnect,
  // possibly with a different outcome.
  BusSlot RequestName(std::string Name, std::function<void(NameResult)> Result) {
    Entry& entry = Add(Kind::kName);
    entry.name = std::move(Name);
    entry.onName = std::make_shared<std::function<void(NameResult)>>(std::move(Result));
    return Register(entry);
  }

  BusSlot WatchOwner(std::string Name, std::function<void(const std::string&)> Owner) {
    Entry& entry = Add(Kind::kOwner);
    entry.name = std::move(Name);
    entry.match = MatchString({names::kBusDaemon, names::kBusDaemonPath, names::kBusDaemon,
                               "NameOwnerChanged", entry.name});
    entry.onOwner = std::make_shared<std::function<void(const std::string&)>>(std::move(Owner));
    return Register(entry);
  }

  // Listeners are called when the connection becomes ready, after each reconnect too. One added
  // while it is already ready hears nothing until the next time, so the caller checks Ready
  // itself.
  BusSlot WhenReady(std::function<void()> Ready) {
    Entry& entry = Add(Kind::kReady);
    entry.onReady = std::make_shared<std::function<void()>>(std::move(Ready));
    return BusSlot(weak_from_this(), entry.id);
  }

  // Drives the connection without an event loop until Done holds or the deadline passes. Done is
  // tested after a turn and before the clock, so even a deadline already past gets one turn.
  // Inside a handler Drive returns at once, so there only Done or the deadline ends the wait.
  bool Wait(const std::function<bool()>& Done, Clock::time_point Deadline) {
    for (;;) {
      Drive();
      if (Done()) return true;
      const Clock::time_point now = Clock::now();
      if (now >= Deadline) return false;
      // Rounded up: rounding 0.4 ms down to 0 would make poll return at once and the loop spin
      // until the time came.
      const auto wait = std::chrono::ceil<Ms>(std::min(NextWake(), Deadline) - now).count();
      pollfd watch{bus_ ? sd_bus_get_fd(bus_) : -1, 0, 0};
      if (bus_) watch.events = static_cast<short>(sd_bus_get_events(bus_));
      ::poll(&watch, watch.fd >= 0 ? 1 : 0,
             static_cast<int>(std::clamp<long long>(wait, 0, 60000)));
    }
  }

  void AttachToLoop() {
    if (loop_ || shutdown_ || !QCoreApplication::instance()) return;
    loop_ = std::make_unique<QTimer>();
    loop_->setSingleShot(true);
    QObject::connect(loop_.get(), &QTimer::timeout, [this] { Drive(); });
    Arm();
  }

  void Remove(std::uint64_t Id) override {
    const auto found = entries_.find(Id);
    if (found == entries_.end()) return;
    Entry& entry = found->second;
    // Dropping the slot only cancels a request still under way. A name already granted has to be
    // released by a message of its own.
    if (entry.kind == Kind::kName && Ready())
      sd_bus_release_name_async(bus_, nullptr, entry.name.c_str(), nullptr, nullptr);
    Detach(entry);
    entries_.erase(found);
    Arm();
  }

  bool Holds(std::uint64_t Id) const override { return entries_.count(Id) > 0; }

 private:
  enum class Kind { kCall, kObject, kMatch, kName, kOwner, kReady };

  // What the library's callbacks are handed: which connection, which entry.
  struct Cookie {
    // The library holds the address of this object as a raw pointer. It is allocated apart from
    // the entry and lives as long as it, so the slots must be dropped before the entry is erased.
    Impl* impl;
    std::uint64_t id;
  };

  struct Entry {
    Kind kind;
    std::uint64_t id;
    std::unique_ptr<Cookie> cookie;
    sd_bus_slot* slot = nullptr;   // its registration on the connection of now
    sd_bus_slot* asked = nullptr;  // an owner watch's question for the owner
    OnReply reply;
    bool due = false;  // a call whose failure is handed out on the next turn
    BusReply dueReply;
    std::string path, introspection, match, name, owner;
    // Handlers are shared so that a callback can keep a copy while it runs: the handler may reset
    // its own BusSlot, which erases this entry.
    std::shared_ptr<OnCall> onCall;
    std::shared_ptr<OnMessage> onMessage;
    std::shared_ptr<std::function<void(NameResult)>> onName;
    std::shared_ptr<std::function<void(const std::string&)>> onOwner;
    std::shared_ptr<std::function<void()>> onReady;
  };

  Entry& Add(Kind Which) {
    const std::uint64_t id = nextId_++;
    Entry& entry = entries_[id];
    entry.kind = Which;
    entry.id = id;
    entry.cookie = std::make_unique<Cookie>(Cookie{this, id});
    return entry;
  }

  // Works with or without a connection: the entry is kept either way, and Connect attaches it to
  // each connection that starts later.
  BusSlot Register(Entry& Registration) {
    if (bus_) Attach(Registration);
    Arm();
    return BusSlot(weak_from_this(), Registration.id);
  }

  // Puts a lasting registration on the connection of now.
  void Attach(Entry& E) {
    void* cookie = E.cookie.get();
    switch (E.kind) {
      case Kind::kObject:
        sd_bus_add_object(bus_, &E.slot, E.path.c_str(), &Impl::OnObjectCall, cookie);
        return;
      case Kind::kMatch:
        sd_bus_add_match_async(bus_, &E.slot, E.match.c_str(), &Impl::OnSignal, &Impl::OnInstalled,
                               cookie);
        return;
      case Kind::kName:
        // No queueing: a name another connection holds stays its own.
        sd_bus_request_name_async(bus_, &E.slot, E.name.c_str(), 0, &Impl::OnNameReply, cookie);
        return;
      case Kind::kOwner: {
        // The watch is installed before the owner is asked for. In the other order, a change
        // between the answer and the watch would be missed.
        sd_bus_add_match_async(bus_, &E.slot, E.match.c_str(), &Impl::OnSignal, &Impl::OnInstalled,
                               cookie);
        sd_bus_message* raw = nullptr;
        if (sd_bus_message_new_method_call(bus_, &raw, names::kBusDaemon, names::kBusDaemonPath,
                                           names::kBusDaemon, "GetNameOwner") < 0)
          return;
        const Message ask(raw);
        if (sd_bus_message_append_basic(raw, 's', E.name.c_str()) >= 0)
          sd_bus_call_async(bus_, &E.asked, raw, &Impl::OnOwnerReply, cookie, 0);
        return;
      }
      default:
        return;
    }
  }

  // Unreferencing a slot withdraws its registration or cancels its pending call, so no callback
  // comes later with this entry's cookie. Null slots are fine, so it can be repeated.
  static void Detach(Entry& E) {
    E.slot = sd_bus_slot_unref(E.slot);
    E.asked = sd_bus_slot_unref(E.asked);
  }

  // Returns null without a connection, or when the message or its arguments cannot be put
  // together. An empty Service or Interface is passed as null, which leaves that header field out.
  Message Build(const BusCall& Call) {
    if (!bus_) return nullptr;
    sd_bus_message* raw = nullptr;
    const auto field = [](const std::string& Text) {
      return Text.empty() ? nullptr : Text.c_str();
    };
    if (sd_bus_message_new_method_call(bus_, &raw, field(Call.Service), Call.Path.c_str(),
                                       field(Call.Interface), Call.Method.c_str()) < 0)
      return nullptr;
    Message message(raw);
    if (AppendValues(raw, Call.Arguments) < 0) return nullptr;
    sd_bus_message_set_auto_start(raw, Call.AutoStart ? 1 : 0);
    sd_bus_message_set_allow_interactive_authorization(raw, Call.Interactive ? 1 : 0);
    return message;
  }

  // A call's failure found while it was made, handed out on the next turn: a caller
  // never hears its answer before Call has returned.
  void Due(std::uint64_t Id, BusReply Reply) {
    const auto found = entries_.find(Id);
    if (found == entries_.end()) return;
    // The slot goes now, so the library cannot answer a call whose failure is already waiting to
    // be delivered.
    found->second.slot = sd_bus_slot_unref(found->second.slot);
    found->second.due = true;
    found->second.dueReply = std::move(Reply);
    dueCalls_ = true;
  }

  void DeliverDue() {
    // A reply may itself make a call that fails at once and sets the flag again, hence the loop.
    // The ids are gathered first because replies can add and remove entries, which would upset a
    // walk over the map.
    while (dueCalls_) {
      dueCalls_ = false;
      std::vector<std::uint64_t> ids;
      for (const auto& [id, entry] : entries_)
        if (entry.due) ids.push_back(id);
      for (const std::uint64_t id : ids) {
        const auto found = entries_.find(id);
        if (found == entries_.end() || shutdown_) continue;
        // Reply and answer are moved out and the entry erased before the reply runs, so a BusSlot
        // tested inside it is already inactive.
        OnReply reply = std::move(found->second.reply);
        const BusReply answer = std::move(found->second.dueReply);
        entries_.erase(found);
        if (reply) reply(answer);
      }
    }
  }

  // --- The connection's life: attempts, their deadlines, the pauses between them.

  void BeginAttempt() {
    // The deadline covers the whole attempt, including retries on a full listen queue, which call
    // Connect directly and leave it unchanged.
    attemptDeadline_ = Clock::now() + Doubled(kFirstAttempt, failures_, kLongestAttempt);
    Connect();
  }

  void Connect() {
    // Cleared first, so that only a path that fails below sets a new time to try.
    retryAt_ = kNever;
    // A bus whose socket is not there is not tried: the library is not even touched
    // (and its pages not brought in) until it appears.
    if (const std::string path = SocketPath(address_);
        !path.empty() && ::access(path.c_str(), F_OK) != 0)
      return Fail(std::string("cannot connect: ") + std::strerror(errno));
    sd_bus* bus = nullptr;
    // Each step runs only if the one before succeeded. The address, the hello and descriptor
    // passing have to be set before sd_bus_start, which begins the connection.
    int r = sd_bus_new(&bus);
    if (r >= 0) r = sd_bus_set_address(bus, address_.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
    if (r >= 0) r = sd_bus_negotiate_fds(bus, passFds_ ? 1 : 0);
    if (r >= 0) r = sd_bus_start(bus);
    if (r < 0) {
      sd_bus_unref(bus);
      const Clock::time_point now = Clock::now();
      // A full listen queue has nothing to wait on but time: tried again soon, within
      // this attempt's deadline.
      if (r == -EAGAIN && now < attemptDeadline_) {
        failure_ = kNotTaken;
        retryAt_ = std::min(now + kQueueFullRetry, attemptDeadline_);
        reconnecting_ = true;
        return;
      }
      return Fail(r == -EAGAIN ? kNotTaken : std::string("cannot connect: ") + std::strerror(-r));
    }
    reconnecting_ = false;
    // The bus is usable from here though not yet ready: the library queues messages until the
    // hello is answered. Ready therefore tests more than bus_.
    bus_ = bus;
    ready_ = false;
    // Calls are left out because they belong to the connection they were made on, and ready
    // listeners because they have nothing to register.
    for (auto& [id, entry] : entries_)
      if (entry.kind != Kind::kCall && entry.kind != Kind::kReady) Attach(entry);
  }

  // The attempt failed, or the connection was lost: everything awaited on it fails, and
  // the next attempt comes after a pause.
  void Fail(const std::string& Why) {
    // Read before Close, which clears ready_.
    const bool wasReady = Ready();
    Close();
    failure_ = Why;
    if (shutdown_) return;
    // Losing a working connection counts as no failure, so the next try comes after 250 ms. Failed
    // attempts in a row pause 250, 500, 1000 ms and so on; the eighth would give 32000 and is held
    // to 30000.
    failures_ = wasReady ? 0 : failures_ + 1;
    retryAt_ = Clock::now() + Doubled(kFirstPause, std::max(failures_ - 1, 0), kLongestPause);
    reconnecting_ = false;
    for (auto& [id, entry] : entries_)
      if (entry.kind == Kind::kCall && !entry.due) Due(id, Failed(Why));
    // Owners are unknown until the bus answers again.
    std::vector<std::uint64_t> watches;
    for (auto& [id, entry] : entries_)
      if (entry.kind == Kind::kOwner) watches.push_back(id);
    // Run over gathered ids, since a handler may remove watches, its own included.
    for (const std::uint64_t id : watches) TellOwner(id, "");
  }

  void Close() {
    // The notifiers go before the descriptor they watch is closed.
    read_.reset();
    write_.reset();
    if (!bus_) return;
    sd_bus_close(bus_);
    // Slots keep references to the bus, so they are dropped before the connection's own reference.
    for (auto& [id, entry] : entries_) Detach(entry);
    bus_ = sd_bus_unref(bus_);
    ready_ = false;
  }

  void HandleTime() {
    const Clock::time_point now = Clock::now();
    if (retryAt_ <= now) {
      // A retry within an attempt keeps its deadline; anything else starts a new attempt with a
      // fresh one.
      if (reconnecting_)
        Connect();
      else
        BeginAttempt();
    }
    if (bus_ && !ready_ && now >= attemptDeadline_) Fail("no answer within the deadline");
  }

  // Acts once per connection, on the first turn that finds the hello answered, and resets the
  // failure count so that later delays start short again.
  void CheckReady() {
    if (ready_ || !bus_ || sd_bus_is_ready(bus_) <= 0) return;
    ready_ = true;
    failures_ = 0;
    failure_.clear();
    std::vector<std::shared_ptr<std::function<void()>>> listeners;
    for (auto& [id, entry] : entries_)
      if (entry.kind == Kind::kReady) listeners.push_back(entry.onReady);
    for (const auto& listener : listeners)
      if (!shutdown_) (*listener)();
  }

  void Drive() {
    // A handler that ends up here again, through Wait for instance, must not process messages
    // inside the one being handled.
    if (dispatching_) return;
    const std::shared_ptr<Impl> self = shared_from_this();  // a handler may let it go
    dispatching_ = true;
    HandleTime();
    more_ = false;
    for (int handled = 0; bus_ && !shutdown_; ++handled) {
      if (handled == kMessagesPerTurn) {
        more_ = true;  // the rest on the next turn, after the loop's other work
        break;
      }
      // Positive means that something was done and more may follow, zero that nothing is left for
      // now, negative that the connection is lost.
      const int r = sd_bus_process(bus_, nullptr);
      if (r < 0) {
        Fail(r == -ENOTCONN || r == -ECONNRESET ? "the bus closed the connection"
                                                : std::string("lost: ") + std::strerror(-r));
        break;
      }
      CheckReady();
      if (r == 0) break;
    }
    // Still inside the dispatch, so a Shutdown from one of these replies is put off to the check
    // below. Arm also waits until the flag is cleared.
    DeliverDue();
    dispatching_ = false;
    if (shutdown_) return Close();
    Arm();
  }

  Clock::time_point NextWake() const {
    // Messages left over may already sit in the library's own queue, where the descriptor would
    // not report them, so the next turn is due at once.
    if (more_ || dueCalls_) return Clock::now();
    Clock::time_point next = retryAt_;
    if (bus_) {
      if (!ready_) next = std::min(next, attemptDeadline_);
      std::uint64_t usec = 0;
      // The library gives an absolute time on the monotonic clock, which steady_clock also uses on
      // Linux, so it converts directly to a time point. UINT64_MAX means no timeout.
      if (sd_bus_get_timeout(bus_, &usec) > 0 && usec != UINT64_MAX)
        next = std::min(next, Clock::time_point(std::chrono::microseconds(usec)));
    }
    return next;
  }

  // Tells the event loop what to wait for: the connection's descriptor and its next time.
  void Arm() {
    if (dispatching_ || shutdown_) return;
    // The first turn on the GUI thread hands the connection to its loop.
    if (!loop_) {
      const QCoreApplication* application = QCoreApplication::instance();
      // Without an application, or on another thread, nothing is armed and the connection moves
      // only through Wait.
      if (!application || QThread::currentThread() != application->thread()) return;
      return AttachToLoop();
    }
    const int fd = bus_ ? sd_bus_get_fd(bus_) : -1;
    if (fd < 0) {
      read_.reset();
      write_.reset();
    } else if (!read_ || read_->socket() != fd) {
      read_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
      write_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
      QObject::connect(read_.get(), &QSocketNotifier::activated, [this] { Drive(); });
      QObject::connect(write_.get(), &QSocketNotifier::activated, [this] { Drive(); });
    }
    // A socket is writable nearly all the time, so this notifier is on only while the library has
    // something to send; otherwise it would fire without pause.
    if (write_) write_->setEnabled((sd_bus_get_events(bus_) & POLLOUT) != 0);
    const Clock::time_point next = NextWake();
    if (next == kNever) {
      loop_->stop();
      return;
    }
    const auto wait = std::chrono::ceil<Ms>(next - Clock::now()).count();
    // Held to one day, 86400000 ms, which fits an int. A timer that fires early just runs a turn
    // and is armed again.
    loop_->start(static_cast<int>(std::clamp<long long>(wait, 0, 24 * 3600 * 1000)));
  }

  // Reports changes only. The known owner starts out empty, so a name that nobody owns gives no
  // call at first. The new owner is stored before the handler runs, as the handler may remove the
  // watch.
  void TellOwner(std::uint64_t Id, const std::string& Owner) {
    const auto found = entries_.find(Id);
    if (found == entries_.end() || found->second.owner == Owner || shutdown_) return;
    found->second.owner = Owner;
    const auto handler = found->second.onOwner;
    (*handler)(Owner);
  }

  // --- The library's callbacks.

  static Impl* Find(void* Data, Entry*& Found) {
    const Cookie cookie = *static_cast<Cookie*>(Data);
    const auto entry = cookie.impl->entries_.find(cookie.id);
    Found =
        entry == cookie.impl->entries_.end() || cookie.impl->shutdown_ ? nullptr : &entry->second;
    return cookie.impl;
  }

  static int OnCallReply(sd_bus_message* M, void* Data, sd_bus_error*) {
    Entry* entry = nullptr;
    Impl* impl = Find(Data, entry);
    if (!entry) return 0;
    OnReply reply = std::move(entry->reply);
    const BusReply answer = ReplyFrom(M);
    const std::uint64_t id = entry->id;
    // The slot is dropped and the entry erased before the reply runs, which leaves the reply free
    // to make new calls or reset its BusSlot.
    Detach(*entry);
    impl->entries_.erase(id);
    if (reply) reply(answer);
    return 1;
  }

  static int OnObjectCall(sd_bus_message* M, void* Data, sd_bus_error*) {
    Entry* entry = nullptr;
    Find(Data, entry);
    if (!entry) return 0;
    const BusMessage call = ReadMessage(M);
    // The bus's Peer interface is the library's to answer.
    if (call.Interface == names::kPeer) return 0;
    if (call.Interface == names::kIntrospectable && call.Member == "Introspect") {
      sd_bus_reply_method_return(M, "s", entry->introspection.c_str());
      return 1;
    }
    const std::shared_ptr<OnCall> handler = entry->onCall;
    BusAnswer answer = (*handler)(call);
    // The handler runs in either case, but a caller that asked for no reply is sent none.
    if (sd_bus_message_get_expect_reply(M) > 0) {
      if (!answer.ErrorName.empty()) {
        // The text goes through "%s" so that a percent sign in it is not read as a format.
        sd_bus_reply_method_errorf(M, answer.ErrorName.c_str(), "%s", answer.ErrorText.c_str());
      } else {
        sd_bus_message* raw = nullptr;
        if (sd_bus_message_new_method_return(M, &raw) >= 0) {
          const Message reply(raw);
          if (AppendValues(raw, answer.Values) >= 0)
            sd_bus_send(nullptr, raw, nullptr);
          else
            sd_bus_reply_method_errorf(M, names::kInvalidArgs, "%s", "the answer cannot be sent");
        }
      }
    }
    // Runs once the answer has been handed to the library, so work that must follow the reply
    // belongs here.
    if (answer.Then) answer.Then();
    return 1;
  }

  static int OnSignal(sd_bus_message* M, void* Data, sd_bus_error*) {
    Entry* entry = nullptr;
    Impl* impl = Find(Data, entry);
    if (!entry) return 0;
    const BusMessage signal = ReadMessage(M);
    if (entry->kind == Kind::kOwner) {
      // Only the bus's own word counts.
      if (signal.Sender == names::kBusDaemon && signal.Arguments.size() == 3)
        impl->TellOwner(entry->id, signal.Arguments[2].AsString());
      return 0;
    }
    const std::shared_ptr<OnMessage> handler = entry->onMessage;
    (*handler)(signal);
    return 0;
  }

  // A watch the bus did not take is kept as it is: the connection goes on.
  static int OnInstalled(sd_bus_message*, void*, sd_bus_error*) { return 0; }

  static int OnNameReply(sd_bus_message* M, void* Data, sd_bus_error*) {
    Entry* entry = nullptr;
    Find(Data, entry);
    if (!entry) return 0;
    entry->slot = sd_bus_slot_unref(entry->slot);
    // No answer (the connection went or the call timed out): asked again on the next
    // connection.
    if (sd_bus_message_is_method_error(M, names::kNoReply)) return 1;
    // Stands when the bus answers with an error or with a reply that holds no number.
    NameResult result = NameResult::kFailed;
    if (!sd_bus_message_is_method_error(M, nullptr)) {
      std::uint32_t answer = 0;
      if (sd_bus_message_read_basic(M, 'u', &answer) > 0)
        // 1: now the owner, 4: already it; 2, 3: another connection has it.
        result = answer == 1 || answer == 4 ? NameResult::kOwned : NameResult::kTaken;
    }
    const auto handler = entry->onName;
    (*handler)(result);
    return 1;
  }

  static int OnOwnerReply(sd_bus_message* M, void* Data, sd_bus_error*) {
    Entry* entry = nullptr;
    Impl* impl = Find(Data, entry);
    if (!entry) return 0;
    entry->asked = sd_bus_slot_unref(entry->asked);
    // No answer says nothing about the owner, so the last one known stays. Other errors, such as a
    // name without an owner, count as empty.
    if (sd_bus_message_is_method_error(M, names::kNoReply)) return 1;
    const char* owner = nullptr;
    if (sd_bus_message_is_method_error(M, nullptr) ||
        sd_bus_message_read_basic(M, 's', &owner) <= 0)
      owner = "";
    impl->TellOwner(entry->id, owner ? owner : "");
    return 1;
  }

  const std::string address_;
  const bool passFds_;
  sd_bus* bus_ = nullptr;
  bool ready_ = false;
  bool shutdown_ = false;
  bool dispatching_ = false;
  bool more_ = false;
  bool dueCalls_ = false;
  bool reconnecting_ = false;
  int failures_ = 0;
  std::string failure_;
  Clock::time_point attemptDeadline_ = kNever;
  Clock::time_point retryAt_ = kNever;
  // References to a map's elements stay valid while others are added or erased, which Call relies
  // on. Ascending ids also mean that registrations are attached again in the order they were made.
  std::map<std::uint64_t, Entry> entries_;
  // Starts at 1 because an id of 0 marks an empty BusSlot.
  std::uint64_t nextId_ = 1;
  std::unique_ptr<QTimer> loop_;
  std::unique_ptr<QSocketNotifier> read_, write_;
};

// --- BusSlot

BusSlot::BusSlot(BusSlot&& Other) noexcept
    : connection_(std::move(Other.connection_)), id_(std::exchange(Other.id_, 0)) {}

BusSlot& BusSlot::operator=(BusSlot&& Other) noexcept {
  if (this != &Other) {
    // The registration held so far is removed before the other one is taken over.
    Reset();
    connection_ = std::move(Other.connection_);
    id_ = std::exchange(Other.id_, 0);
  }
  return *this;
}

void BusSlot::Reset() {
  if (const std::shared_ptr<Owner> owner = connection_.lock(); owner && id_) owner->Remove(id_);
  connection_.reset();
  id_ = 0;
}

// True while the entry exists: a call's slot turns inactive once its reply is handed out, while a
// watch stays active across reconnects.
bool BusSlot::Active() const {
  const std::shared_ptr<Owner> owner = connection_.lock();
  return owner && id_ && owner->Holds(id_);
}

// --- BusConnection

std::string BusAddress(Bus Which) {
  const char* named =
      std::getenv(Which == Bus::kSystem ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS");
  // A variable that is set but empty counts as unset. Only the system bus has a fallback; an
  // unnamed session bus gives an empty address, which Start does not try.
  if (named && *named) return named;
  return Which == Bus::kSystem ? kSystemBusSocket : std::string();
}

bool SessionBusNamed() {
  return !BusAddress(Bus::kSession).empty();
}

BusConnection& BusConnection::Session() {
  // Made, and its first attempt begun, at the first use; later uses share the same connection.
  static BusConnection session(BusAddress(Bus::kSession));
  return session;
}

BusConnection& BusConnection::System() {
  // logind hands its locks over as descriptors.
  static BusConnection system(BusAddress(Bus::kSystem), true);
  return system;
}

BusConnection::BusConnection(std::string Address, bool PassFds)
    : impl_(std::make_shared<Impl>(std::move(Address), PassFds)) {
  impl_->Start();
}

BusConnection::~BusConnection() {
  // Shutdown rather than mere release: a running Drive may still share the Impl, and the flag
  // makes it stop and close at the end of its turn.
  impl_->Shutdown();
}

bool BusConnection::Ready() const {
  return impl_->Ready();
}

std::string BusConnection::UniqueName() const {
  return impl_->UniqueName();
}

std::string BusConnection::Failure() const {
  return impl_->Failure();
}

BusSlot BusConnection::Call(BusCall Call, OnReply Reply) {
  return impl_->Call(std::move(Call), std::move(Reply));
}

void BusConnection::Send(BusCall Call) {
  impl_->Send(Call);
}

bool BusConnection::EmitSignal(const std::string& Path, const std::string& Interface,
                               const std::string& Member, BusValues Arguments) {
  return impl_->EmitSignal(Path, Interface, Member, Arguments);
}

BusSlot BusConnection::Export(std::string Path, std::string Introspection, OnCall Handler) {
  return impl_->Export(std::move(Path), std::move(Introspection), std::move(Handler));
}

BusSlot BusConnection::WatchSignal(SignalRule Rule, OnMessage Handler) {
  return impl_->WatchSignal(std::move(Rule), std::move(Handler));
}

BusSlot BusConnection::RequestName(std::string Name, std::function<void(NameResult)> Result) {
  return impl_->RequestName(std::move(Name), std::move(Result));
}

BusSlot BusConnection::WatchOwner(std::string Name, std::function<void(const std::string&)> Owner) {
  return impl_->WatchOwner(std::move(Name), std::move(Owner));
}

BusSlot BusConnection::WhenReady(std::function<void()> Ready) {
  return impl_->WhenReady(std::move(Ready));
}

bool BusConnection::Wait(const std::function<bool()>& Done,
                         std::chrono::steady_clock::time_point Deadline) {
  return impl_->Wait(Done, Deadline);
}

void BusConnection::AttachToLoop() {
  impl_->AttachToLoop();
}

}  // namespace desktop
