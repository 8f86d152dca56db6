// The mixer service over ALSA: device i is the i-th card (hw:i, or the i-th control
// name in TARNWICK_ALSA_DEVICES), mapped onto the destination/source/control model.
#pragma once

#include <memory>

#include "platform/winmm/mixer_service.h"

namespace winmm {

// Install once at start-up: InstallMixerService(CreateAlsaMixerService()).
std::unique_ptr<MixerService> CreateAlsaMixerService();

}  // namespace winmm
