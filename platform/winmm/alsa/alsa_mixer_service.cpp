#include "platform/winmm/alsa/alsa_mixer_service.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/vcl/messages.h"
#include "platform/winmm/alsa/alsa_ctl.h"
#include "platform/winmm/alsa/change_watcher.h"
#include "platform/winmm/alsa/event_timer.h"
#include "platform/winmm/alsa/open_device.h"

namespace winmm {
namespace {

using alsa::CandidateCards;
using alsa::CardEntry;
using alsa::CardNameOf;
using alsa::ChangeWatcher;
using alsa::Ctl;
using alsa::EventTimer;
using alsa::OpenDevice;

class AlsaMixerService final : public MixerService {
 public:
  explicit AlsaMixerService(std::vector<std::string> named)
      : named_(std::move(named)), release_([this] { kept_.clear(); }) {}

  // Cards come and go (USB), so the list is read again whenever devices are counted
  // or one is opened; capabilities answer for the list as last read.
  UINT GetNumDevs() override {
    List();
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
    List();
    if (uMxId >= cards_.size()) return MMSYSERR_BADDEVICEID;
    CardEntry& card = cards_[uMxId];
    auto ctl = Take(card.ctlName);
    if (!ctl || ctl->LoadElements() < 0) return MMSYSERR_NODRIVER;
    if (card.cardName.empty()) card.cardName = ctl->CardName();
    // Handles stay small numbers and are never reused, so a stale one is refused.
    const HMIXER handle = reinterpret_cast<HMIXER>(nextHandle_++);
    devices_.push_back(std::make_unique<OpenDevice>(std::move(ctl), handle, window, uMxId,
                                                    card.ctlName, card.cardName));
    // ALSA would keep its parsed configuration for the whole run; an open that comes
    // later (another device chosen, devices changed) reads it again.
    snd_config_update_free_global();
    *phmx = handle;
    return MMSYSERR_NOERROR;
  }

  // The card's handle is kept a moment: an open that follows at once (a device
  // selected again) takes it instead of opening the card again.
  MMRESULT Close(HMIXER hmx) override {
    const auto it = std::find_if(devices_.begin(), devices_.end(),
                                 [hmx](const auto& device) { return device->Handle() == hmx; });
    if (it == devices_.end()) return MMSYSERR_INVALHANDLE;
    const std::string name = (*it)->CtlName();
    Keep(name, (*it)->Release());
    devices_.erase(it);
    return MMSYSERR_NOERROR;
  }

  MMRESULT GetDevCaps(UINT_PTR uMxId, MIXERCAPSA* pmxcaps, UINT cbmxcaps) override {
    if (!pmxcaps || cbmxcaps < sizeof(MIXERCAPSA)) return MMSYSERR_INVALPARAM;
    if (!listed_) List();
    if (uMxId >= cards_.size()) return MMSYSERR_BADDEVICEID;
    CardEntry& card = cards_[uMxId];
    if (card.cardName.empty()) card.cardName = CardNameOf(card.card);
    MIXERCAPSA caps{};
    caps.vDriverVersion = 0x0100;
    const std::string& name = card.cardName;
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

  [[gnu::hot]] MMRESULT GetControlDetails(HMIXER hmx, MIXERCONTROLDETAILS* pmxcd,
                                          DWORD fdwDetails) override {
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
  [[gnu::hot]] OpenDevice* Find(HMIXER hmx) const {
    for (const auto& device : devices_)
      if (device->Handle() == hmx) return device.get();
    return nullptr;
  }

  // Reads the device list again. A card from ALSA's card list is listed as it stands
  // (ALSA lists only cards whose control device opens); a named device is listed when
  // it opens now. No device is opened twice for this: a handle already open or kept
  // is asked instead, and one opened here is kept for the open that usually follows.
  void List() {
    cards_.clear();
    for (CardEntry& card : CandidateCards(named_)) {
      if (card.card >= 0 || Opens(card)) cards_.push_back(std::move(card));
    }
    alsa::DropCardsBehindDefault(cards_);
    listed_ = true;
  }

  bool Opens(CardEntry& card) {
    for (const auto& device : devices_) {
      if (device->CtlName() != card.ctlName || !device->Answers()) continue;
      card.cardName = device->CardName();
      card.cardBehind = device->CardIndex();
      return true;
    }
    const auto kept = kept_.find(card.ctlName);
    if (kept != kept_.end()) {
      if (!kept->second->Gone()) {
        card.cardName = kept->second->CardName();
        card.cardBehind = kept->second->CardIndex();
        return true;
      }
      kept_.erase(kept);
    }
    auto ctl = Ctl::Open(card.ctlName);
    if (!ctl) return false;
    card.cardName = ctl->CardName();
    card.cardBehind = ctl->CardIndex();
    Keep(card.ctlName, std::move(ctl));
    return true;
  }

  std::unique_ptr<Ctl> Take(const std::string& name) {
    const auto kept = kept_.find(name);
    if (kept == kept_.end()) return Ctl::Open(name);
    auto ctl = std::move(kept->second);
    kept_.erase(kept);
    return ctl;
  }

  // Kept handles go when the event loop next runs: a sound server's plugin holds a
  // connection for each.
  void Keep(const std::string& name, std::unique_ptr<Ctl> ctl) {
    if (!ctl) return;
    kept_[name] = std::move(ctl);
    if (ChangeWatcher::Available() && !release_.Active())
      release_.Start(std::chrono::milliseconds(0), false);
  }

  const std::vector<std::string> named_;  // the command line's device, if any
  std::vector<CardEntry> cards_;
  bool listed_ = false;
  std::vector<std::unique_ptr<OpenDevice>> devices_;
  std::map<std::string, std::unique_ptr<Ctl>> kept_;
  EventTimer release_;
  std::uintptr_t nextHandle_ = 1;
};

}  // namespace

namespace {
// The library's own complaints (a device that does not open, say) would reach the
// user's terminal on every device listing; the program says what matters itself.
void Quiet(const char*, int, const char*, int, const char*, ...) {}
}  // namespace

std::unique_ptr<MixerService> CreateAlsaMixerService(std::vector<std::string> Devices) {
  snd_lib_error_set_handler(&Quiet);
  return std::make_unique<AlsaMixerService>(std::move(Devices));
}

}  // namespace winmm
