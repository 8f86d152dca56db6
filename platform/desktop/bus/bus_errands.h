// Errands on the message buses run one after the other on a thread of their own, so
// that the GUI thread never waits on a bus.
#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace desktop {

class BusErrands {
 public:
  BusErrands() = default;
  // An errand under way is left to finish by its deadline on its own; the ones not
  // begun are dropped.
  ~BusErrands();
  BusErrands(const BusErrands&) = delete;
  BusErrands& operator=(const BusErrands&) = delete;

  void Post(std::function<void()> Errand);

  struct Queue;

 private:
  std::shared_ptr<Queue> queue_;
  std::thread thread_;
};

}  // namespace desktop
