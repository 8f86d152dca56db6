// Connections to local (AF_UNIX) stream sockets that wait no longer than a deadline: a
// listener whose queue is full would hold a plain connect() up for good.
#pragma once

#include <chrono>
#include <string>

namespace desktop {

using SocketDeadline = std::chrono::steady_clock::time_point;

// Owns a file descriptor and closes it.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int Fd) : fd_(Fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& Other) noexcept : fd_(Other.Release()) {}
  UniqueFd& operator=(UniqueFd&& Other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// A local socket's name: a path, or a name in the abstract namespace.
struct LocalName {
  std::string Name;
  bool Abstract = false;
};

// The reason given when the socket's queue stayed full until the deadline.
inline constexpr char kNotTaken[] = "the socket did not take the connection within the deadline";

// Connects to Socket by Deadline (one attempt when that has passed); the socket comes back
// non-blocking and close-on-exec. Error tells why there is none.
UniqueFd ConnectLocal(const LocalName& Socket, SocketDeadline Deadline, std::string& Error);

}  // namespace desktop
