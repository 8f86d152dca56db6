#include "platform/desktop/x11/sway_placement.h"

#include <sys/socket.h>

#include <QByteArray>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <utility>

#include "platform/desktop/bus/local_socket.h"

namespace desktop {
namespace {

constexpr char kMagic[] = "i3-ipc";
constexpr std::size_t kMagicSize = sizeof kMagic - 1;
constexpr std::size_t kHeaderSize = kMagicSize + 8;
constexpr uint32_t kRunCommand = 0;
// A window is placed again until sway shows it: 40 tries, 50 ms apart.
constexpr int kTries = 40;
constexpr int kRetryMs = 50;
// sway's answers to our commands are a few dozen bytes: a longer one is no answer of
// sway's, and is not buffered.
constexpr uint32_t kMaxReply = 1 << 20;
// A command socket that does not take the connection by then is not used.
constexpr auto kConnectDeadline = std::chrono::milliseconds(500);

class SwayIpcPlacement final : public SwayPlacement {
 public:
  explicit SwayIpcPlacement(UniqueFd Socket)
      : socket_(std::move(Socket)), notifier_(socket_.Get(), QSocketNotifier::Read) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { Read(); });
  }

  void Place(unsigned long XWindow, int X, int Y) override {
    latest_[XWindow] = {X, Y};
    Send({XWindow, X, Y, kTries});
  }

 private:
  struct Placing {
    unsigned long window;
    int x;
    int y;
    int triesLeft;
  };

  void Send(const Placing& P) {
    const std::string command = "[id=" + std::to_string(P.window) + "] move absolute position " +
                                std::to_string(P.x) + " " + std::to_string(P.y);
    QByteArray message(kMagic, kMagicSize);
    const auto size = static_cast<uint32_t>(command.size());
    message.append(reinterpret_cast<const char*>(&size), 4);
    message.append(reinterpret_cast<const char*>(&kRunCommand), 4);
    message.append(command.data(), static_cast<qsizetype>(command.size()));
    if (!socket_.Valid()) return;
    // A few dozen bytes on a local socket: a full buffer means sway has stopped reading.
    if (::send(socket_.Get(), message.constData(), static_cast<size_t>(message.size()),
               MSG_DONTWAIT | MSG_NOSIGNAL) == message.size())
      sent_.push_back(P);
  }

  void Read() {
    char buffer[4096];
    const ssize_t got = ::recv(socket_.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (got <= 0) {
      if (got == 0 || (errno != EAGAIN && errno != EINTR)) Close();
      return;
    }
    in_.append(buffer, static_cast<qsizetype>(got));
    while (static_cast<std::size_t>(in_.size()) >= kHeaderSize) {
      uint32_t length = 0;
      std::memcpy(&length, in_.constData() + kMagicSize, 4);
      if (length > kMaxReply) {
        std::fprintf(stderr, "tarnwick: sway's socket announced a %u-byte reply: not used\n",
                     length);
        Close();
        return;
      }
      if (static_cast<std::size_t>(in_.size()) < kHeaderSize + length) break;
      const QByteArray reply = in_.mid(kHeaderSize, length);
      in_.remove(0, static_cast<qsizetype>(kHeaderSize + length));
      if (!sent_.empty()) Answered(reply);
    }
  }

  void Close() {
    notifier_.setEnabled(false);
    socket_ = UniqueFd();
    in_.clear();
    sent_.clear();
  }

  // sway answers each command in turn; one that matched no window yet is sent again
  // unless a newer place was asked for since.
  void Answered(const QByteArray& Reply) {
    Placing placing = sent_.front();
    sent_.pop_front();
    if (Reply.contains("\"success\": true") || Reply.contains("\"success\":true")) return;
    if (--placing.triesLeft <= 0 || latest_[placing.window] != std::pair{placing.x, placing.y})
      return;
    QTimer::singleShot(kRetryMs, &notifier_, [this, placing] {
      if (latest_[placing.window] == std::pair{placing.x, placing.y}) Send(placing);
    });
  }

  UniqueFd socket_;
  QSocketNotifier notifier_;
  QByteArray in_;
  std::deque<Placing> sent_;
  std::map<unsigned long, std::pair<int, int>> latest_;
};

}  // namespace

std::unique_ptr<SwayPlacement> ConnectSwayPlacement() {
  const QByteArray path = qgetenv("SWAYSOCK");
  if (path.isEmpty()) return nullptr;
  std::string error;
  UniqueFd socket = ConnectLocal({path.toStdString()},
                                 std::chrono::steady_clock::now() + kConnectDeadline, error);
  if (!socket.Valid()) {
    std::fprintf(stderr, "tarnwick: cannot reach sway's socket (%s): windows are placed by X\n",
                 error.c_str());
    return nullptr;
  }
  return std::make_unique<SwayIpcPlacement>(std::move(socket));
}

}  // namespace desktop
