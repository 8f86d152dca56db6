/*
 * Hands posted errands to one worker thread, started by the first Post, through a locked queue
 * that owner and worker hold jointly, so the worker can still use it once the owner is gone.
 */
#include "platform/desktop/bus/bus_errands.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace desktop {

// Shared with the thread, which may outlive the object that started it.
struct BusErrands::Queue {
  std::mutex Lock;
  std::condition_variable Wake;
  std::deque<std::function<void()>> Errands;
  bool Stop = false;
};

namespace {

void Run(const std::shared_ptr<BusErrands::Queue>& Queue) {
  for (;;) {
    std::function<void()> errand;
    {
      std::unique_lock lock(Queue->Lock);
      Queue->Wake.wait(lock, [&] { return Queue->Stop || !Queue->Errands.empty(); });
      if (Queue->Stop) return;
      errand = std::move(Queue->Errands.front());
      Queue->Errands.pop_front();
    }
    // Called with the lock released, so a slow errand holds up neither Post nor the destructor.
    errand();
  }
}

}  // namespace

BusErrands::~BusErrands() {
  if (!queue_) return;
  {
    const std::lock_guard lock(queue_->Lock);
    queue_->Stop = true;
    queue_->Errands.clear();
  }
  queue_->Wake.notify_all();
  // Joining would wait for the errand under way.
  thread_.detach();
}

void BusErrands::Post(std::function<void()> Errand) {
  // Tested without a lock, so calls to Post must not overlap.
  if (!queue_) {
    queue_ = std::make_shared<Queue>();
    thread_ = std::thread([queue = queue_] { Run(queue); });
  }
  {
    const std::lock_guard lock(queue_->Lock);
    queue_->Errands.push_back(std::move(Errand));
  }
  queue_->Wake.notify_one();
}

}  // namespace desktop
