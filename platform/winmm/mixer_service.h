// The mixer service as an interface: one real backend (ALSA) and test doubles stand
// behind the mixer entry points of mmsystem.h. The service is chosen once at start-up.
#pragma once

#include <memory>

#include "platform/winmm/mmsystem.h"

namespace winmm {

class MixerService {
 public:
  virtual ~MixerService() = default;

  virtual UINT GetNumDevs() = 0;
  // dwCallback is the window (HWND) that receives MM_MIXM_* messages when fdwOpen
  // holds CALLBACK_WINDOW.
  virtual MMRESULT Open(HMIXER* phmx, UINT uMxId, DWORD_PTR dwCallback, DWORD_PTR dwInstance,
                        DWORD fdwOpen) = 0;
  virtual MMRESULT Close(HMIXER hmx) = 0;
  virtual MMRESULT GetDevCaps(UINT_PTR uMxId, MIXERCAPSA* pmxcaps, UINT cbmxcaps) = 0;
  virtual MMRESULT GetLineInfo(HMIXER hmx, MIXERLINEA* pmxl, DWORD fdwInfo) = 0;
  virtual MMRESULT GetLineControls(HMIXER hmx, MIXERLINECONTROLSA* pmxlc, DWORD fdwControls) = 0;
  virtual MMRESULT GetControlDetails(HMIXER hmx, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) = 0;
  virtual MMRESULT SetControlDetails(HMIXER hmx, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) = 0;
};

// Installs the service the entry points use and answers the one it replaces.
// Passing nothing restores the empty service (no devices).
std::unique_ptr<MixerService> InstallMixerService(std::unique_ptr<MixerService> service);

// The service in use.
MixerService& CurrentMixerService();

}  // namespace winmm
