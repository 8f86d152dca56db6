/*
 * Routes the global mixer functions to one replaceable service object shared by the whole process.
 * Each function fetches the current service and passes its arguments and result through unchanged,
 * so checking them is left to the service. Until one is installed, an empty service answers as a
 * machine without devices.
 */
#include "platform/winmm/mixer_service.h"

#include <utility>

namespace winmm {
namespace {

// Stands in when no backend is installed: a machine without mixer devices.
class EmptyMixerService final : public MixerService {
 public:
  UINT GetNumDevs() override { return 0; }
  // Nothing is stored through the handle pointer. Calls that take a device number report a bad
  // device, and those that take a handle report an invalid one, since none is handed out here.
  MMRESULT Open(HMIXER*, UINT, DWORD_PTR, DWORD_PTR, DWORD) override {
    return MMSYSERR_BADDEVICEID;
  }
  MMRESULT Close(HMIXER) override { return MMSYSERR_INVALHANDLE; }
  MMRESULT GetDevCaps(UINT_PTR, MIXERCAPSA*, UINT) override { return MMSYSERR_BADDEVICEID; }
  MMRESULT GetLineInfo(HMIXER, MIXERLINEA*, DWORD) override { return MMSYSERR_INVALHANDLE; }
  MMRESULT GetLineControls(HMIXER, MIXERLINECONTROLSA*, DWORD) override {
    return MMSYSERR_INVALHANDLE;
  }
  MMRESULT GetControlDetails(HMIXER, MIXERCONTROLDETAILS*, DWORD) override {
    return MMSYSERR_INVALHANDLE;
  }
  MMRESULT SetControlDetails(HMIXER, MIXERCONTROLDETAILS*, DWORD) override {
    return MMSYSERR_INVALHANDLE;
  }
};

// The static is built on first use, so it is ready even for a call made during start-up. It is
// returned by reference so that it can be replaced in place.
[[gnu::hot]] std::unique_ptr<MixerService>& Installed() {
  static std::unique_ptr<MixerService> service = std::make_unique<EmptyMixerService>();
  return service;
}

}  // namespace

// Null is replaced before the exchange, which keeps the installed pointer non-null. The caller
// owns the old service; handles it gave out would now reach the new one.
std::unique_ptr<MixerService> InstallMixerService(std::unique_ptr<MixerService> service) {
  if (!service) service = std::make_unique<EmptyMixerService>();
  return std::exchange(Installed(), std::move(service));
}

// Dereferences without a check, relying on that rule. The reference lasts as long as the service
// object, so it should not be kept across an installation.
[[gnu::hot]] MixerService& CurrentMixerService() {
  return *Installed();
}

}  // namespace winmm

UINT mixerGetNumDevs() {
  return winmm::CurrentMixerService().GetNumDevs();
}

MMRESULT mixerOpen(HMIXER* phmx, UINT uMxId, DWORD_PTR dwCallback, DWORD_PTR dwInstance,
                   DWORD fdwOpen) {
  return winmm::CurrentMixerService().Open(phmx, uMxId, dwCallback, dwInstance, fdwOpen);
}

MMRESULT mixerClose(HMIXER hmx) {
  return winmm::CurrentMixerService().Close(hmx);
}

MMRESULT mixerGetDevCapsA(UINT_PTR uMxId, MIXERCAPSA* pmxcaps, UINT cbmxcaps) {
  return winmm::CurrentMixerService().GetDevCaps(uMxId, pmxcaps, cbmxcaps);
}

MMRESULT mixerGetLineInfoA(HMIXER hmxobj, MIXERLINEA* pmxl, DWORD fdwInfo) {
  return winmm::CurrentMixerService().GetLineInfo(hmxobj, pmxl, fdwInfo);
}

MMRESULT mixerGetLineControlsA(HMIXER hmxobj, MIXERLINECONTROLSA* pmxlc, DWORD fdwControls) {
  return winmm::CurrentMixerService().GetLineControls(hmxobj, pmxlc, fdwControls);
}

[[gnu::hot]] MMRESULT mixerGetControlDetailsA(HMIXER hmxobj, MIXERCONTROLDETAILS* pmxcd,
                                              DWORD fdwDetails) {
  return winmm::CurrentMixerService().GetControlDetails(hmxobj, pmxcd, fdwDetails);
}

MMRESULT mixerSetControlDetails(HMIXER hmxobj, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) {
  return winmm::CurrentMixerService().SetControlDetails(hmxobj, pmxcd, fdwDetails);
}
