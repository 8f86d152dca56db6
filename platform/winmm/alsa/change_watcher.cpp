/*
 * Gives each descriptor its own Qt socket notifier, all leading to one callback. A pause disables
 * every notifier and leaves a single-shot timer to enable them again.
 */
#include "platform/winmm/alsa/change_watcher.h"

#include <QCoreApplication>
#include <QSocketNotifier>

namespace winmm::alsa {

ChangeWatcher::ChangeWatcher(const std::vector<int>& fds, std::function<void()> onReady)
    : onReady_(std::move(onReady)), resume_([this] { Enable(true); }) {
  for (const int fd : fds) {
    auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(),
                     [this] { onReady_(); });
    notifiers_.push_back(std::move(notifier));
  }
}

ChangeWatcher::~ChangeWatcher() = default;

bool ChangeWatcher::Available() {
  return QCoreApplication::instance() != nullptr;
}

void ChangeWatcher::Enable(bool on) {
  for (auto& notifier : notifiers_) notifier->setEnabled(on);
}

void ChangeWatcher::Stop() {
  // A pause still running would otherwise enable the notifiers again after the stop.
  resume_.Stop();
  Enable(false);
}

void ChangeWatcher::PauseFor(std::chrono::milliseconds pause) {
  Enable(false);
  resume_.Start(pause, false);
}

}  // namespace winmm::alsa
