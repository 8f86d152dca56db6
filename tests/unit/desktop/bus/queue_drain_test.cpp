// A connect to a listener whose queue is full goes through soon after the listener takes
// one connection, not only when its deadline is near.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/bus/local_socket.h"

namespace {

using Clock = std::chrono::steady_clock;
using desktop::UniqueFd;

sockaddr_un AddressOf(const std::string& Path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, Path.c_str(), sizeof address.sun_path - 1);
  return address;
}

// A listener in a private folder, its queue filled by connections of its own; both
// removed with it.
class FullListener {
 public:
  FullListener() {
    char name[] = "/tmp/tarnwick-drain-XXXXXX";
    if (::mkdtemp(name)) folder_ = name;
    path_ = folder_ + "/socket";
    const sockaddr_un address = AddressOf(path_);
    listener_ = UniqueFd(::socket(AF_UNIX, SOCK_STREAM, 0));
    if (::bind(listener_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.Get(), 0) != 0)
      ADD_FAILURE() << "no socket at " << path_;
    // Connects until the queue refuses one: from then on it is full.
    int refused = 0;
    while (refused == 0 && queued_.size() < 64) {
      UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0));
      if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        queued_.push_back(std::move(fd));
      else
        refused = errno;
    }
    EXPECT_EQ(refused, EAGAIN) << std::strerror(refused);
    EXPECT_FALSE(queued_.empty());
  }
  ~FullListener() {
    ::unlink(path_.c_str());
    ::rmdir(folder_.c_str());
  }
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;

  const std::string& Path() const { return path_; }
  // Takes the oldest queued connection, which frees a place in the queue.
  void TakeOne() { taken_ = UniqueFd(::accept(listener_.Get(), nullptr, nullptr)); }
  bool TookOne() const { return taken_.Valid(); }

 private:
  std::string folder_;
  std::string path_;
  UniqueFd listener_;
  std::vector<UniqueFd> queued_;
  UniqueFd taken_;
};

TEST(ConnectLocal, AQueueThatFreesAPlaceEarlyIsConnectedSoonAfter) {
  FullListener listener;
  std::string error;
  const Clock::time_point start = Clock::now();
  std::thread taker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    listener.TakeOne();
  });
  const UniqueFd fd =
      desktop::ConnectLocal({listener.Path()}, start + std::chrono::seconds(3), error);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  taker.join();
  EXPECT_TRUE(listener.TookOne());
  EXPECT_TRUE(fd.Valid()) << error;
  // The place was free from 100 ms on; a retry that waits out the deadline takes 3 s.
  EXPECT_LT(took, std::chrono::seconds(1)) << took.count() << " ms";
}

}  // namespace
