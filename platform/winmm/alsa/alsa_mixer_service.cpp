#include "platform/winmm/alsa/alsa_mixer_service.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/vcl/messages.h"
#include "platform/winmm/alsa/alsa_ctl.h"
#include "platform/winmm/alsa/open_device.h"

namespace winmm {
namespace {

using alsa::CardEntry;
using alsa::OpenDevice;

class AlsaMixerService final : public MixerService {
 public:
  // Cards come and go (USB), so the list is read again whenever devices are counted
  // or one is opened; capabilities answer for the list as last read.
  UINT GetNumDevs() override {
    cards_ = alsa::ListCards();
    listed_ = true;
    return static_cast<UINT>(cards_.size());
  }

  MMRESULT Open(HMIXER* phmx, UINT uMxId, DWORD_PTR dwCallback, DWORD_PTR, DWORD fdwOpen) override {
    if (!phmx) return MMSYSERR_INVALPARAM;
    if ((fdwOpen & ~CALLBACK_WINDOW) != 0) return MMSYSERR_INVALFLAG;
    HWND window = nullptr;
    if (fdwOpen & CALLBACK_WINDOW) {
      window = reinterpret_cast<HWND>(dwCallback);
      if (window && !vcl::IsWindow(window)) return MMSYSERR_INVALPARAM;
    }
    GetNumDevs();
    if (uMxId >= cards_.size()) return MMSYSERR_BADDEVICEID;
    auto ctl = alsa::Ctl::Open(cards_[uMxId].ctlName);
    if (!ctl) return MMSYSERR_NODRIVER;
    // Handles stay small numbers and are never reused, so a stale one is refused.
    const HMIXER handle = reinterpret_cast<HMIXER>(nextHandle_++);
    devices_.push_back(std::make_unique<OpenDevice>(std::move(ctl), handle, window, uMxId,
                                                    cards_[uMxId].cardName));
    *phmx = handle;
    return MMSYSERR_NOERROR;
  }

  MMRESULT Close(HMIXER hmx) override {
    const auto it = std::find_if(devices_.begin(), devices_.end(),
                                 [hmx](const auto& device) { return device->Handle() == hmx; });
    if (it == devices_.end()) return MMSYSERR_INVALHANDLE;
    devices_.erase(it);
    return MMSYSERR_NOERROR;
  }

  MMRESULT GetDevCaps(UINT_PTR uMxId, MIXERCAPSA* pmxcaps, UINT cbmxcaps) override {
    if (!pmxcaps || cbmxcaps < sizeof(MIXERCAPSA)) return MMSYSERR_INVALPARAM;
    if (!listed_) GetNumDevs();
    if (uMxId >= cards_.size()) return MMSYSERR_BADDEVICEID;
    MIXERCAPSA caps{};
    caps.vDriverVersion = 0x0100;
    const std::string& name = cards_[uMxId].cardName;
    std::memcpy(caps.szPname, name.data(), std::min(name.size(), sizeof caps.szPname - 1));
    caps.cDestinations = 2;
    *pmxcaps = caps;
    return MMSYSERR_NOERROR;
  }

  MMRESULT GetLineInfo(HMIXER hmx, MIXERLINEA* pmxl, DWORD fdwInfo) override {
    OpenDevice* device = Find(hmx);
    if (!device) return MMSYSERR_INVALHANDLE;
    if (!pmxl) return MMSYSERR_INVALPARAM;
    return device->GetLineInfo(*pmxl, fdwInfo);
  }

  MMRESULT GetLineControls(HMIXER hmx, MIXERLINECONTROLSA* pmxlc, DWORD fdwControls) override {
    OpenDevice* device = Find(hmx);
    if (!device) return MMSYSERR_INVALHANDLE;
    if (!pmxlc) return MMSYSERR_INVALPARAM;
    return device->GetLineControls(*pmxlc, fdwControls);
  }

  MMRESULT GetControlDetails(HMIXER hmx, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) override {
    OpenDevice* device = Find(hmx);
    if (!device) return MMSYSERR_INVALHANDLE;
    if (!pmxcd) return MMSYSERR_INVALPARAM;
    return device->GetControlDetails(*pmxcd, fdwDetails);
  }

  MMRESULT SetControlDetails(HMIXER hmx, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) override {
    OpenDevice* device = Find(hmx);
    if (!device) return MMSYSERR_INVALHANDLE;
    if (!pmxcd) return MMSYSERR_INVALPARAM;
    if ((fdwDetails & 0x7FFFFFFF) != MIXER_SETCONTROLDETAILSF_VALUE) return MMSYSERR_INVALFLAG;
    return device->SetControlDetails(*pmxcd);
  }

 private:
  OpenDevice* Find(HMIXER hmx) const {
    for (const auto& device : devices_)
      if (device->Handle() == hmx) return device.get();
    return nullptr;
  }

  std::vector<CardEntry> cards_;
  bool listed_ = false;
  std::vector<std::unique_ptr<OpenDevice>> devices_;
  std::uintptr_t nextHandle_ = 1;
};

}  // namespace

std::unique_ptr<MixerService> CreateAlsaMixerService() {
  return std::make_unique<AlsaMixerService>();
}

}  // namespace winmm
