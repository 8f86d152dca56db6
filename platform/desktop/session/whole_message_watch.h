// A peer's socket watched on the GUI thread, its messages handed on only once each has
// arrived whole, so handling one never waits on a read. A message still incomplete at
// the deadline (counted from its first byte), a malformed one, the end of the stream or
// a failed read drops the peer.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/desktop/session/ice_frame.h"

class QObject;
class QSocketNotifier;
class QTimer;

namespace desktop {

class WholeMessageWatch {
 public:
  using Examine = std::function<IceFrame(std::span<const unsigned char> Buffered)>;
  // Reads and handles the one whole message waiting; false when the connection is lost.
  using Process = std::function<bool()>;
  // The peer is lost. The watch may be destroyed inside this call.
  using Drop = std::function<void()>;

  WholeMessageWatch(int Socket, Examine AExamine, Process AProcess, Drop ADrop,
                    std::chrono::milliseconds Deadline);
  ~WholeMessageWatch();
  WholeMessageWatch(const WholeMessageWatch&) = delete;
  WholeMessageWatch& operator=(const WholeMessageWatch&) = delete;

 private:
  void Look();
  void AwaitRest();

  int socket_;
  Examine examine_;
  Process process_;
  Drop drop_;
  std::chrono::milliseconds deadline_;
  std::optional<std::chrono::steady_clock::time_point> firstByte_;
  std::vector<unsigned char> buffer_;
  // Owns the notifier and the timer; freed later, since the watch may end inside one of
  // their signals.
  QObject* context_;
  QSocketNotifier* notifier_;
  QTimer* poll_;
};

}  // namespace desktop
