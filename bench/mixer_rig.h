// A mixer component over a given mixer service, installed for one benchmark.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "mixer/AMixer.h"
#include "platform/winmm/mixer_service.h"

namespace bench {

// The strips' connections on destination 0, in the order the polling tick reads them.
inline constexpr std::array<int, 6> kStripConnections = {-1, 1, 0, 2, 3, 4};

// What one poll of the six strips reads: the last strip's values and whether any
// strip lacked a level or a mute state.
struct StripReading {
  std::int32_t left = -1, right = -1, mute = -1;
  bool volumeUnavailable = false, muteUnavailable = false;
  bool anyUnavailable = false;
};

// One poll as the main window's tick makes it: ReadVolume for each strip in turn.
inline void PollSixStrips(TAudioMixer& mixer, StripReading& r) {
  r.anyUnavailable = false;
  for (const int connection : kStripConnections) {
    mixer.ReadVolume(0, connection, r.left, r.right, r.mute, r.volumeUnavailable,
                     r.muteUnavailable);
    r.anyUnavailable = r.anyUnavailable || r.volumeUnavailable || r.muteUnavailable;
  }
}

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
