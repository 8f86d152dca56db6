/*
 * Connects a non-blocking socket by polling or retrying until the deadline, with a move-only owner
 * closing the descriptor on every failing return. Error is written only on failure.
 */
#include "platform/desktop/bus/local_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace desktop {
namespace {

// A full queue gives no wake-up when it drains: the connect is tried again this often.
constexpr int kRetryMs = 10;

// Never negative, because poll() takes a negative timeout as endless.
int MsUntil(SocketDeadline Deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      Deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

}  // namespace

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& Other) noexcept {
  if (this != &Other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = Other.Release();
  }
  return *this;
}

UniqueFd ConnectLocal(const LocalName& Socket, SocketDeadline Deadline, std::string& Error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t offset = Socket.Abstract ? 1 : 0;  // the abstract name follows a zero
  // With Linux's 108-byte sun_path, a path may have 107 bytes and an abstract name 106.
  if (Socket.Name.empty() || Socket.Name.size() + offset >= sizeof address.sun_path) {
    Error = "no usable socket name";
    return {};
  }
  std::memcpy(address.sun_path + offset, Socket.Name.data(), Socket.Name.size());
  // An abstract name is exactly the bytes counted here, so a closing zero would become part of it;
  // a path does count its zero. "bus" adds 4 either way: 1 + 3 or 3 + 1.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                             Socket.Name.size() + (Socket.Abstract ? 0 : 1));
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.Valid()) {
    Error = std::strerror(errno);
    return {};
  }
  for (;;) {
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), length) == 0) return fd;
    if (errno == EINTR) continue;
    if (errno == EINPROGRESS) {
      pollfd wait{fd.Get(), POLLOUT, 0};
      int ready;
      // A signal restarts the wait with the time that is left, not the full time.
      while ((ready = ::poll(&wait, 1, MsUntil(Deadline))) < 0 && errno == EINTR) {
      }
      if (ready <= 0) break;
      int failure = 0;
      socklen_t size = sizeof failure;
      // The socket also turns writable when the connect failed; SO_ERROR holds the actual outcome.
      if (::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &failure, &size) != 0) failure = errno;
      if (failure == 0) return fd;
      Error = std::strerror(failure);
      return {};
    }
    // A full listen queue: nothing to wait on but time.
    if (errno != EAGAIN) {
      Error = std::strerror(errno);
      return {};
    }
    // Tested after the attempt, so a deadline already past still allows one connect.
    const int left = MsUntil(Deadline);
    if (left <= 0) break;
    ::poll(nullptr, 0, std::min(left, kRetryMs));
  }
  Error = kNotTaken;
  return {};
}

}  // namespace desktop
