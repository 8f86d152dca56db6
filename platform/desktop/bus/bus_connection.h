// A connection to a message bus driven from the GUI thread's event loop: it connects
// without blocking, every call has a deadline and its answer comes back as a callback,
// and a bus that is late or lost is tried again, backing off, with everything registered
// on it (objects, names, signal watches) registered again. Before the event loop runs,
// Wait drives it for a bounded time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/desktop/bus/bus_value.h"

namespace desktop {

enum class Bus { kSystem, kSession };

// The bus's address as the environment names it; the system bus is at its well-known
// socket where none is named, and there is no session bus unless one is named (empty).
std::string BusAddress(Bus Which);

// A session bus is named in the environment. Without one none is looked for.
bool SessionBusNamed();

struct BusCall {
  std::string Service, Path, Interface, Method;
  BusValues Arguments;
  // polkit may ask the user before the call is carried out.
  bool Interactive = false;
  // Only a running service is asked; none is started for the call.
  bool AutoStart = true;
  std::chrono::milliseconds Timeout{5000};
};

struct BusReply {
  std::string ErrorName;  // empty when the call was answered
  std::string Error;      // why not, as "name: message"
  BusValues Values;
  bool Ok() const { return ErrorName.empty(); }
};

// A method call or signal that reached the connection.
struct BusMessage {
  std::string Sender, Path, Interface, Member, Signature;
  BusValues Arguments;
};

// What an exported object answers a call with: values, or an error when ErrorName is set.
// Then runs once the answer went out.
struct BusAnswer {
  BusValues Values;
  std::string ErrorName, ErrorText;
  std::function<void()> Then;

  static BusAnswer Fail(std::string Name, std::string Text) {
    return {{}, std::move(Name), std::move(Text), {}};
  }
};

// The signals a watch takes; an empty field matches anything. Arg0 matches the first
// string argument.
struct SignalRule {
  std::string Sender, Path, Interface, Member, Arg0;
};

enum class NameResult { kOwned, kTaken, kFailed };

class BusConnection;

// Keeps one thing on a connection (an awaited answer, an object, a watch, a name, a
// listener) while it lives; letting it go undoes it. It may outlive the connection.
class BusSlot {
 public:
  BusSlot() = default;
  ~BusSlot() { Reset(); }
  BusSlot(BusSlot&& Other) noexcept;
  BusSlot& operator=(BusSlot&& Other) noexcept;
  BusSlot(const BusSlot&) = delete;
  BusSlot& operator=(const BusSlot&) = delete;

  void Reset();
  bool Active() const;

  struct Owner;

 private:
  friend class BusConnection;
  BusSlot(std::weak_ptr<Owner> Connection, std::uint64_t Id)
      : connection_(std::move(Connection)), id_(Id) {}

  std::weak_ptr<Owner> connection_;
  std::uint64_t id_ = 0;
};

class BusConnection {
 public:
  using OnReply = std::function<void(const BusReply&)>;
  using OnMessage = std::function<void(const BusMessage&)>;
  using OnCall = std::function<BusAnswer(const BusMessage&)>;

  // The shared connections to the session and system bus, made on first use.
  static BusConnection& Session();
  static BusConnection& System();

  // A connection of its own, to the bus at Address (empty: none, every call fails).
  // PassFds lets descriptors travel in its messages.
  explicit BusConnection(std::string Address, bool PassFds = false);
  ~BusConnection();
  BusConnection(const BusConnection&) = delete;
  BusConnection& operator=(const BusConnection&) = delete;

  // Connected, and the bus has answered its hello.
  bool Ready() const;
  // The connection's own name on the bus; empty until it is ready.
  std::string UniqueName() const;
  // Why the last attempt to connect failed; empty once connected.
  std::string Failure() const;

  // Sends Call; Reply runs once with the answer, an error, or an error when no answer
  // came within the call's timeout or the connection was lost. Letting the slot go
  // drops the answer.
  [[nodiscard]] BusSlot Call(BusCall Call, OnReply Reply);
  // Sends Call and wants no answer.
  void Send(BusCall Call);
  bool EmitSignal(const std::string& Path, const std::string& Interface, const std::string& Member,
                  BusValues Arguments = {});

  // Serves the object at Path: Handler answers every call to it but Introspect (answered
  // with Introspection) and the bus's Peer interface.
  [[nodiscard]] BusSlot Export(std::string Path, std::string Introspection, OnCall Handler);
  [[nodiscard]] BusSlot WatchSignal(SignalRule Rule, OnMessage Handler);
  // Asks for Name without queueing, on every connection made; Result hears each answer.
  [[nodiscard]] BusSlot RequestName(std::string Name, std::function<void(NameResult)> Result);
  // Tells Name's owner (a unique name, empty when none or when the bus is lost) at each
  // connection and at each change.
  [[nodiscard]] BusSlot WatchOwner(std::string Name, std::function<void(const std::string&)> Owner);
  // Runs Ready each time the connection is ready, the first time and after each loss.
  [[nodiscard]] BusSlot WhenReady(std::function<void()> Ready);

  // Drives the connection from the calling thread until Done answers true or Deadline
  // passes; for the short requests made before the event loop runs.
  bool Wait(const std::function<bool()>& Done, std::chrono::steady_clock::time_point Deadline);
  // Hands the connection to the GUI thread's event loop; done by itself at its first use
  // on the GUI thread once the application object exists.
  void AttachToLoop();

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace desktop
