// Watches a set of descriptors on the GUI thread's event loop (every one of them,
// not just the first) and calls back when any becomes readable or fails.
#pragma once

#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace winmm::alsa {

class ChangeWatcher {
 public:
  ChangeWatcher(const std::vector<int>& fds, std::function<void()> onReady);
  ~ChangeWatcher();
  ChangeWatcher(const ChangeWatcher&) = delete;
  ChangeWatcher& operator=(const ChangeWatcher&) = delete;

  // Stops watching; safe from inside the callback, before the descriptors close.
  void Stop();

  // Watching needs the application's event loop.
  static bool Available();

 private:
  std::vector<std::unique_ptr<QSocketNotifier>> notifiers_;
  std::function<void()> onReady_;
};

}  // namespace winmm::alsa
