// Watches a set of descriptors on the GUI thread's event loop (every one of them,
// not just the first) and calls back when any becomes readable or fails.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "platform/winmm/alsa/event_timer.h"

class QSocketNotifier;

namespace winmm::alsa {

class ChangeWatcher {
 public:
  ChangeWatcher(const std::vector<int>& fds, std::function<void()> onReady);
  ~ChangeWatcher();
  ChangeWatcher(const ChangeWatcher&) = delete;
  ChangeWatcher& operator=(const ChangeWatcher&) = delete;

  // Stops watching for good; safe from inside the callback, before the descriptors close.
  void Stop();
  // Stops watching for a while: a descriptor that stays readable after a failed read
  // would otherwise call back at once, again and again.
  void PauseFor(std::chrono::milliseconds pause);

  // Watching needs the application's event loop.
  static bool Available();

 private:
  void Enable(bool on);

  std::vector<std::unique_ptr<QSocketNotifier>> notifiers_;
  std::function<void()> onReady_;
  EventTimer resume_;
};

}  // namespace winmm::alsa
