/*
 * Wraps one QTimer whose timeouts call the given function, once or repeatedly.
 */
#include "platform/winmm/alsa/event_timer.h"

#include <QTimer>

namespace winmm::alsa {

EventTimer::EventTimer(std::function<void()> onTimeout)
    : timer_(std::make_unique<QTimer>()), onTimeout_(std::move(onTimeout)) {
  QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] { onTimeout_(); });
}

// Defined here because unique_ptr needs the complete QTimer to delete it, and the header only
// declares it.
EventTimer::~EventTimer() = default;

void EventTimer::Start(std::chrono::milliseconds interval, bool repeat) {
  timer_->setSingleShot(!repeat);
  timer_->start(interval);
}

void EventTimer::Stop() {
  timer_->stop();
}

bool EventTimer::Active() const {
  return timer_->isActive();
}

}  // namespace winmm::alsa
