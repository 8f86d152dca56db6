// The mixer service over ALSA: the devices are ALSA's default device (a sound
// server's plugin where the desktop runs one) and then the cards that are not the
// same device (hw:0, hw:1, ...); the control names in TARNWICK_ALSA_DEVICES, or the
// ones given here, replace that list. Each is mapped onto the destination/source/
// control model.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/winmm/mixer_service.h"

namespace winmm {

// Install once at start-up: InstallMixerService(CreateAlsaMixerService()).
std::unique_ptr<MixerService> CreateAlsaMixerService(std::vector<std::string> Devices = {});

}  // namespace winmm
