#include "platform/desktop/session/shutdown_delay.h"

#include <fcntl.h>

#include <memory>

#include "platform/desktop/bus/bus_connection.h"
#include "platform/desktop/bus/bus_names.h"
#include "platform/desktop/bus/local_socket.h"
#include "platform/desktop/session/session_end.h"

namespace desktop {
namespace {

constexpr std::chrono::milliseconds kAnswerTimeout{5000};

class ShutdownDelay {
 public:
  ShutdownDelay()
      : bus_(BusConnection::System()),
        owner_(bus_.WatchOwner(names::kLogin1,
                               [this](const std::string& Owner) { OwnerChanged(Owner); })),
        prepare_(bus_.WatchSignal(
            {names::kLogin1, names::kLogin1Path, names::kLogin1Manager, "PrepareForShutdown", {}},
            [this](const BusMessage& Signal) { PrepareForShutdown(Signal); })) {}

 private:
  // A logind that comes (again) is asked for a lock of its own; one that went took its
  // lock along.
  void OwnerChanged(const std::string& Owner) {
    logind_ = Owner;
    // Unknown while the bus is away: a lock keeps holding through its descriptor.
    if (Owner.empty()) return;
    if (Owner != lockedBy_) lock_ = UniqueFd();
    Take();
  }

  void PrepareForShutdown(const BusMessage& Signal) {
    // Only logind's own signal counts, whoever else sends one.
    if (logind_.empty() || Signal.Sender != logind_ || Signal.Signature != "b") return;
    if (!Signal.Arguments.front().AsBool()) {
      Take();  // the shut-down was cancelled: hold it up again next time
      return;
    }
    // Ends the process when every window agrees; the lock goes with the process. Here
    // a window refused: the shut-down is not held up for it.
    EndSession();
    lock_ = UniqueFd();
  }

  void Take() {
    if (lock_.Valid() || asking_.Active()) return;
    asking_ =
        bus_.Call({names::kLogin1,
                   names::kLogin1Path,
                   names::kLogin1Manager,
                   "Inhibit",
                   {BusValue::String("shutdown"), BusValue::String("Tarnwick"),
                    BusValue::String("puts the startup levels back"), BusValue::String("delay")},
                   false,
                   true,
                   kAnswerTimeout},
                  [this](const BusReply& Reply) {
                    // No logind (or it said no): nothing is held, nothing is shown.
                    if (!Reply.Ok() || Reply.Values.empty() || lock_.Valid()) return;
                    const int fd = Reply.Values.front().AsFd();
                    if (fd < 0) return;
                    lock_ = UniqueFd(fcntl(fd, F_DUPFD_CLOEXEC, 3));
                    lockedBy_ = logind_;
                  });
  }

  BusConnection& bus_;
  std::string logind_;    // logind's unique name, while it runs
  std::string lockedBy_;  // the logind that gave the lock
  UniqueFd lock_;
  BusSlot asking_;
  BusSlot owner_;
  BusSlot prepare_;
};

}  // namespace

void HoldShutdownDelay() {
  // Lives as long as the process: the lock is let go when the process ends.
  static ShutdownDelay delay;
}

}  // namespace desktop
