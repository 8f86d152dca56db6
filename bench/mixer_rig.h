// A mixer component over a given mixer service, installed for one benchmark.
#pragma once

#include <array>
#include <memory>

#include "mixer/AMixer.h"
#include "platform/winmm/mixer_service.h"

namespace bench {

// The strips' connections on destination 0, in the order the polling tick reads them.
inline constexpr std::array<int, 6> kStripConnections = {-1, 1, 0, 2, 3, 4};

struct MixerRig {
  explicit MixerRig(std::unique_ptr<winmm::MixerService> service)
      : previous(winmm::InstallMixerService(std::move(service))),
        mixer(std::make_unique<TAudioMixer>(nullptr)) {}
  ~MixerRig() {
    mixer.reset();
    winmm::InstallMixerService(std::move(previous));
  }
  std::unique_ptr<winmm::MixerService> previous;
  std::unique_ptr<TAudioMixer> mixer;
};

}  // namespace bench
