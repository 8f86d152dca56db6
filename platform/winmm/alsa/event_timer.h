// A timer on the GUI thread's event loop for the ALSA backend: a pause before the card's
// events are watched again, or a retry while a card is gone.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

class QTimer;

namespace winmm::alsa {

class EventTimer {
 public:
  explicit EventTimer(std::function<void()> onTimeout);
  ~EventTimer();
  EventTimer(const EventTimer&) = delete;
  EventTimer& operator=(const EventTimer&) = delete;

  // Restarts the timer; repeating until Stop when repeat is set.
  void Start(std::chrono::milliseconds interval, bool repeat);
  void Stop();
  bool Active() const;

 private:
  std::unique_ptr<QTimer> timer_;
  std::function<void()> onTimeout_;
};

}  // namespace winmm::alsa
