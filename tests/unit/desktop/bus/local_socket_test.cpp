// Connections to local sockets whose peer takes them, is not there, or never takes them
// (a listen queue that is full): each ends by its deadline, with a reason.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/desktop/bus/local_socket.h"

namespace {

using Clock = std::chrono::steady_clock;
using desktop::UniqueFd;

// A private folder for the sockets, removed with what is in it.
class Folder {
 public:
  Folder() {
    char name[] = "/tmp/tarnwick-sockets-XXXXXX";
    path_ = ::mkdtemp(name) ? name : "";
  }
  ~Folder() {
    for (const std::string& file : files_) ::unlink(file.c_str());
    ::rmdir(path_.c_str());
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  std::string File(const std::string& Name) {
    files_.push_back(path_ + "/" + Name);
    return files_.back();
  }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

UniqueFd Listening(const std::string& Path, int Backlog) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, Path.c_str(), sizeof address.sun_path - 1);
  if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd.Get(), Backlog) != 0)
    ADD_FAILURE() << "no socket at " << Path;
  return fd;
}

// A listener that never accepts, its queue filled by connections of its own: a plain
// connect() to it waits until one of them is taken, which is never.
class FullQueue {
 public:
  explicit FullQueue(const std::string& Path) : listener_(Listening(Path, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, Path.c_str(), sizeof address.sun_path - 1);
    for (int i = 0; i < 8; ++i) {
      UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0));
      if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        queued_.push_back(std::move(fd));
    }
    EXPECT_FALSE(queued_.empty());
  }

 private:
  UniqueFd listener_;
  std::vector<UniqueFd> queued_;
};

TEST(ConnectLocal, ConnectsOrSaysWhyByTheDeadline) {
  Folder folder;
  const std::string open = folder.File("open");
  const UniqueFd listening = Listening(open, 16);
  const std::string full = folder.File("full");
  const FullQueue queue(full);
  struct Case {
    desktop::LocalName socket;
    bool connects;
    const char* error;  // found in the reason
  };
  const std::vector<Case> cases = {
      {{open}, true, ""},
      {{full}, false, "did not take the connection"},
      {{folder.File("absent")}, false, "No such file"},
      {{std::string(200, 'x')}, false, "no usable socket name"},
      {{"tarnwick-test-no-such-abstract-socket", true}, false, "refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.socket.Name);
    std::string error;
    const UniqueFd fd =
        desktop::ConnectLocal(c.socket, Clock::now() + std::chrono::milliseconds(300), error);
    EXPECT_EQ(fd.Valid(), c.connects);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

}  // namespace
