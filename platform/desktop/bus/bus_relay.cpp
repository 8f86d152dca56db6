#include "platform/desktop/bus/bus_relay.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "platform/desktop/bus/bus_link.h"
#include "platform/desktop/bus/local_socket.h"

namespace desktop {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunk = 64 * 1024;
// A side is not read while this much waits for the other.
constexpr std::size_t kBacklogLimit = 1 << 20;
constexpr std::size_t kMaxFds = 16;
// A bus whose queue is full is tried again this often.
constexpr auto kRetry = std::chrono::milliseconds(10);

// The local socket the first entry of a bus address names, if it names one.
std::optional<LocalName> SocketOf(const std::string& Address) {
  const std::string entry = Address.substr(0, Address.find(';'));
  if (entry.rfind("unix:", 0) != 0) return std::nullopt;
  std::size_t at = 5;
  while (at < entry.size()) {
    const std::size_t end = std::min(entry.find(',', at), entry.size());
    const std::string pair = entry.substr(at, end - at);
    at = end + 1;
    const std::size_t equals = pair.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = pair.substr(0, equals);
    if (key != "path" && key != "abstract") continue;
    std::string value;
    const std::string escaped = pair.substr(equals + 1);
    for (std::size_t i = 0; i < escaped.size(); ++i) {
      if (escaped[i] == '%' && i + 2 < escaped.size()) {
        value += static_cast<char>(std::strtol(escaped.substr(i + 1, 2).c_str(), nullptr, 16));
        i += 2;
      } else {
        value += escaped[i];
      }
    }
    return LocalName{value, key == "abstract"};
  }
  return std::nullopt;
}

// Bytes read from one side, with the descriptors that came with them.
struct Chunk {
  std::vector<char> Bytes;
  std::size_t Sent = 0;
  std::vector<int> Fds;  // go with the first bytes sent
  Chunk() = default;
  Chunk(Chunk&& Other) noexcept
      : Bytes(std::move(Other.Bytes)), Sent(Other.Sent), Fds(std::exchange(Other.Fds, {})) {}
  Chunk& operator=(Chunk&&) = delete;
  ~Chunk() {
    for (const int fd : Fds) ::close(fd);
  }
};

// A client of ours and its connection to the bus.
struct Pair {
  std::array<UniqueFd, 2> Side;             // 0 the client, 1 the bus
  std::array<std::deque<Chunk>, 2> Toward;  // what waits to be written to each side
  std::array<std::size_t, 2> Waiting{0, 0};
  std::array<bool, 2> Ended{false, false};
  // The bus has not taken the connection yet (its queue is full): tried again shortly.
  bool Connecting = true;
  // Until the bus begins its first message, the connection lives on a deadline.
  bool Answered = false;
  bool AtLineStart = true;
  Clock::time_point Deadline;
};

class Relay {
 public:
  Relay(LocalName Bus, UniqueFd Listener) : bus_(std::move(Bus)), listener_(std::move(Listener)) {}

  // Why the last connection to the bus failed; empty when it did not.
  std::string Failure() const {
    const std::lock_guard lock(failureLock_);
    return failure_;
  }

  [[noreturn]] void Run() {
    for (;;) {
      std::vector<pollfd> polls{{listener_.Get(), POLLIN, 0}};
      auto next = Clock::time_point::max();
      for (Pair& pair : pairs_) {
        for (int side = 0; side < 2; ++side) {
          short events = 0;
          if (!pair.Ended[side] && pair.Waiting[1 - side] < kBacklogLimit) events |= POLLIN;
          if (!pair.Toward[side].empty()) events |= POLLOUT;
          // A side with nothing to do is left out: its hang-up would wake the loop for good.
          const bool idle = events == 0 || !pair.Side[side].Valid();
          polls.push_back({idle ? -1 : pair.Side[side].Get(), events, 0});
        }
        if (!pair.Answered) next = std::min(next, pair.Deadline);
        if (pair.Connecting) next = std::min(next, Clock::now() + kRetry);
      }
      int timeout = -1;
      if (next != Clock::time_point::max())
        timeout = static_cast<int>(std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count() +
                   1));
      if (::poll(polls.data(), polls.size(), timeout) < 0 && errno != EINTR) continue;
      std::size_t at = 1;
      for (auto it = pairs_.begin(); it != pairs_.end(); at += 2) {
        const bool keep = Serve(*it, polls[at].revents, polls[at + 1].revents);
        it = keep ? std::next(it) : pairs_.erase(it);
      }
      if (polls[0].revents & POLLIN) Accept();
    }
  }

 private:
  void Accept() {
    UniqueFd client(::accept4(listener_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!client.Valid()) return;
    // The relay is the process's own: another process on the machine gets nothing of it.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(client.Get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        peer.pid != ::getpid())
      return;
    Pair pair;
    pair.Side[0] = std::move(client);
    pair.Deadline = Clock::now() + std::chrono::milliseconds(kBusAnswerMs);
    if (Connect(pair)) pairs_.push_back(std::move(pair));
    // Else the client finds the connection closed.
  }

  // One try at the bus; false when the pair is done with.
  bool Connect(Pair& P) {
    std::string error;
    UniqueFd bus = ConnectLocal(bus_, Clock::now(), error);
    const bool retry = !bus.Valid() && error == kNotTaken && Clock::now() < P.Deadline;
    if (retry) return true;
    {
      const std::lock_guard lock(failureLock_);
      failure_ = error;
    }
    if (!bus.Valid()) return false;
    P.Side[1] = std::move(bus);
    P.Connecting = false;
    return true;
  }

  // False when the pair is done with.
  bool Serve(Pair& P, short ClientEvents, short BusEvents) {
    if (P.Connecting && !Connect(P)) return false;
    const std::array<short, 2> events{ClientEvents, BusEvents};
    for (int side = 0; side < 2; ++side) {
      if (events[side] & POLLOUT && !Write(P, side)) return false;
      if (events[side] & (POLLIN | POLLHUP | POLLERR) && !P.Ended[side] && !Read(P, side))
        P.Ended[side] = true;
    }
    if (!P.Answered && Clock::now() >= P.Deadline) return false;
    // A side that ended is done once what it sent has gone on.
    for (int side = 0; side < 2; ++side)
      if (P.Ended[side] && P.Toward[1 - side].empty()) return false;
    return true;
  }

  // False at the end of the side's stream or on an error.
  static bool Read(Pair& P, int Side) {
    Chunk chunk;
    chunk.Bytes.resize(kChunk);
    iovec io{chunk.Bytes.data(), chunk.Bytes.size()};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int) * kMaxFds)> control{};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    const ssize_t got = ::recvmsg(P.Side[Side].Get(), &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    if (got < 0) return errno == EAGAIN || errno == EINTR;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
          int fd;
          std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
          chunk.Fds.push_back(fd);
        }
      }
    if (got == 0) return false;
    chunk.Bytes.resize(static_cast<std::size_t>(got));
    if (Side == 1) Watch(P, chunk.Bytes);
    P.Waiting[1 - Side] += chunk.Bytes.size();
    P.Toward[1 - Side].push_back(std::move(chunk));
    return true;
  }

  // The bus's first message (after the lines of the handshake) begins with its byte
  // order, 'l' or 'B'.
  static void Watch(Pair& P, const std::vector<char>& Bytes) {
    for (const char byte : Bytes) {
      if (P.Answered) return;
      if (P.AtLineStart && (byte == 'l' || byte == 'B')) P.Answered = true;
      P.AtLineStart = byte == '\n';
    }
  }

  // False when the side can take nothing more.
  static bool Write(Pair& P, int Side) {
    while (!P.Toward[Side].empty()) {
      Chunk& chunk = P.Toward[Side].front();
      iovec io{chunk.Bytes.data() + chunk.Sent, chunk.Bytes.size() - chunk.Sent};
      alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int) * kMaxFds)> control{};
      msghdr message{};
      message.msg_iov = &io;
      message.msg_iovlen = 1;
      if (!chunk.Fds.empty()) {
        message.msg_control = control.data();
        message.msg_controllen = CMSG_SPACE(sizeof(int) * chunk.Fds.size());
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * chunk.Fds.size());
        std::memcpy(CMSG_DATA(c), chunk.Fds.data(), sizeof(int) * chunk.Fds.size());
      }
      const ssize_t sent = ::sendmsg(P.Side[Side].Get(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0) return errno == EAGAIN || errno == EINTR;
      for (const int fd : chunk.Fds) ::close(fd);  // the other side holds its own copies
      chunk.Fds.clear();
      chunk.Sent += static_cast<std::size_t>(sent);
      P.Waiting[Side] -= static_cast<std::size_t>(sent);
      if (chunk.Sent < chunk.Bytes.size()) return true;
      P.Toward[Side].pop_front();
    }
    return true;
  }

  const LocalName bus_;
  const UniqueFd listener_;
  std::list<Pair> pairs_;
  mutable std::mutex failureLock_;
  std::string failure_;
};

struct Relays {
  std::mutex Lock;
  struct Known {
    std::string Address;  // the relay's
    std::shared_ptr<Relay> Runs;
  };
  std::map<std::string, Known> ByBus;  // by the bus's address
};

// Never destroyed: bus errands on threads of their own may still ask it while the
// process exits.
Relays& TheRelays() {
  static Relays* const relays = new Relays;
  return *relays;
}

// A listener in the abstract namespace under a name no one guesses.
UniqueFd Listen(std::string& Name) {
  std::random_device entropy;
  Name = "tarnwick-bus-relay-" + std::to_string(::getpid()) + "-" + std::to_string(entropy()) +
         std::to_string(entropy());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, Name.data(), Name.size());
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + Name.size());
  if (!fd.Valid() || ::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      ::listen(fd.Get(), SOMAXCONN) != 0)
    return {};
  return fd;
}

}  // namespace

std::string RelayedAddress(const std::string& Address) {
  const std::optional<LocalName> bus = SocketOf(Address);
  if (!bus) return Address;
  Relays& relays = TheRelays();
  const std::lock_guard lock(relays.Lock);
  if (const auto known = relays.ByBus.find(Address); known != relays.ByBus.end())
    return known->second.Address;
  for (const auto& [from, to] : relays.ByBus)
    if (to.Address == Address) return Address;
  std::string name;
  UniqueFd listener = Listen(name);
  if (!listener.Valid()) return Address;
  auto relay = std::make_shared<Relay>(*bus, std::move(listener));
  std::thread([relay] { relay->Run(); }).detach();  // lives as long as the process
  return (relays.ByBus[Address] = {"unix:abstract=" + name, relay}).Address;
}

std::string RelayFailure(const std::string& Address) {
  Relays& relays = TheRelays();
  const std::lock_guard lock(relays.Lock);
  for (const auto& [from, to] : relays.ByBus)
    if (from == Address || to.Address == Address) return to.Runs->Failure();
  return {};
}

void RelayBusesForToolkit() {
  for (const auto& [which, variable] : {std::pair{Bus::kSession, "DBUS_SESSION_BUS_ADDRESS"},
                                        std::pair{Bus::kSystem, "DBUS_SYSTEM_BUS_ADDRESS"}}) {
    const std::string address = BusAddress(which);
    if (!address.empty()) ::setenv(variable, RelayedAddress(address).c_str(), 1);
  }
}

}  // namespace desktop
