// A private connection to a message bus for one errand off the GUI thread: connecting,
// saying hello and every call wait at most until one deadline, so a bus that accepts
// and never answers holds the errand up for a few seconds, never for good.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

struct DBusConnection;

namespace desktop {

using BusDeadline = std::chrono::steady_clock::time_point;

// One argument of a call: a boolean, an unsigned 32-bit number or a string.
using BusArgument = std::variant<bool, std::uint32_t, std::string>;

struct BusCall {
  std::string Service, Path, Interface, Method;
  std::vector<BusArgument> Arguments;
  // polkit may ask the user before the call is carried out.
  bool Interactive = false;
  // Only a running service is asked; none is started for the call.
  bool AutoStart = true;
};

// What came back: the reply's first string or object path, if any; Error set when the
// call failed or found no answer in time.
struct BusReply {
  std::string Error;
  std::string Text;
  std::vector<std::string> Texts;  // the reply's first array of strings
  bool Ok() const { return Error.empty(); }
};

enum class Bus { kSystem, kSession };

// The bus's address as the environment names it; the system bus is at its well-known
// socket where none is named, and there is no session bus unless one is named (empty).
std::string BusAddress(Bus Which);

class BusLink {
 public:
  // Connects to the bus at Address and says hello. Error() tells why there is no link.
  BusLink(const std::string& Address, BusDeadline Deadline);
  ~BusLink();
  BusLink(const BusLink&) = delete;
  BusLink& operator=(const BusLink&) = delete;

  bool Connected() const { return connection_ != nullptr; }
  const std::string& Error() const { return error_; }

  BusReply Call(const BusCall& Call) const;

 private:
  void Drop();

  DBusConnection* connection_ = nullptr;
  BusDeadline deadline_;
  std::string error_;
};

// Milliseconds left until Deadline, at least 1 (an expired deadline still gets a reply
// that is already there).
int RemainingMs(BusDeadline Deadline);

}  // namespace desktop
