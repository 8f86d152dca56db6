// A scriptable in-memory mixer service: devices, destinations, sources and controls
// as a test lays them out, failures injected per call and per line or control, and a
// log of every call with its arguments.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/winmm/mixer_service.h"

namespace fake {

struct Control {
  DWORD id = 0;
  DWORD type = MIXERCONTROL_CONTROLTYPE_VOLUME;
  DWORD flags = 0;
  DWORD items = 0;            // cMultipleItems of a list control
  std::vector<DWORD> values;  // channel-major; sized on first use when empty
  std::string name;
};

struct Line {
  DWORD id = 0;
  DWORD channels = 2;
  std::string name;
  DWORD componentType = 0;
  std::vector<Control> controls;
  DWORD target = 0;  // Target.dwType: MIXERLINE_TARGETTYPE_WAVEIN for a recording line
};

struct Destination {
  Line line;
  std::vector<Line> sources;
};

struct Device {
  std::string name = "Fake Mixer";
  std::vector<Destination> destinations;
};

enum class Call {
  GetNumDevs,
  Open,
  Close,
  GetDevCaps,
  GetLineInfo,
  GetLineControls,
  GetControlDetails,
  SetControlDetails
};

// A call fails with `result` when every field given matches it.
struct Failure {
  Call call = Call::GetNumDevs;
  std::optional<UINT> device = std::nullopt;
  std::optional<DWORD> dest = std::nullopt;
  std::optional<DWORD> source =
      std::nullopt;  // line queries: the source number (absent = destination)
  std::optional<DWORD> lineId = std::nullopt;
  std::optional<DWORD> controlId = std::nullopt;
  MMRESULT result = MMSYSERR_ERROR;
};

// Volume control with `channels` levels, mute control, list control: small builders.
Control Volume(DWORD id, std::vector<DWORD> values, DWORD flags = 0);
Control Mute(DWORD id, DWORD value, DWORD flags = 0);
Control MixerList(DWORD id, std::vector<DWORD> items,
                  DWORD flags = MIXERCONTROL_CONTROLF_MULTIPLE | MIXERCONTROL_CONTROLF_UNIFORM);

// A device laid out like an ordinary card: destination 0 (speakers) with volume and mute
// and five stereo sources (line-in, wave, microphone, CD, MIDI), each with volume and
// mute, all at level 0 and unmuted. Line ids 1..6, control ids 101.., see the .cpp.
Device StandardDevice();

class FakeMixerService final : public winmm::MixerService {
 public:
  explicit FakeMixerService(std::vector<Device> devices = {});

  std::vector<Device> devices;
  std::vector<std::string> log;
  bool logging = true;

  void Inject(const Failure& failure) { failures_.push_back(failure); }
  void ClearFailures() { failures_.clear(); }

  // Finds a control anywhere on a device; nullptr when there is none.
  Control* FindControl(UINT device, DWORD controlId);
  Line* FindLine(UINT device, DWORD lineId);
  HMIXER HandleOf(UINT device) const;
  bool IsOpen(UINT device) const;

  // Posts a change message to the window that opened the device, as the service does.
  bool PostLineChange(UINT device, DWORD lineId);
  bool PostControlChange(UINT device, DWORD controlId);

  UINT GetNumDevs() override;
  MMRESULT Open(HMIXER* phmx, UINT uMxId, DWORD_PTR dwCallback, DWORD_PTR dwInstance,
                DWORD fdwOpen) override;
  MMRESULT Close(HMIXER hmx) override;
  MMRESULT GetDevCaps(UINT_PTR uMxId, MIXERCAPSA* pmxcaps, UINT cbmxcaps) override;
  MMRESULT GetLineInfo(HMIXER hmx, MIXERLINEA* pmxl, DWORD fdwInfo) override;
  MMRESULT GetLineControls(HMIXER hmx, MIXERLINECONTROLSA* pmxlc, DWORD fdwControls) override;
  MMRESULT GetControlDetails(HMIXER hmx, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) override;
  MMRESULT SetControlDetails(HMIXER hmx, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) override;

 private:
  struct Opened {
    bool open = false;
    HWND callback = nullptr;
  };
  std::optional<MMRESULT> Injected(Call call, std::optional<UINT> device, std::optional<DWORD> dest,
                                   std::optional<DWORD> source, std::optional<DWORD> lineId,
                                   std::optional<DWORD> controlId) const;
  std::optional<UINT> DeviceOf(HMIXER hmx) const;
  Control* Locate(UINT device, DWORD controlId, Line*& owner);
  void Log(std::string entry);
  std::vector<Opened> opened_;
  std::vector<Failure> failures_;
};

}  // namespace fake
