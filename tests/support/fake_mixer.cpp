/*
 * Answers the mixer calls from the public devices tree, which a test can edit between calls. Open
 * marks a device in opened_ and hands out a handle computed from its index; calls that take a
 * handle turn it back through DeviceOf, so they need a successful Open first. Each mixer call is
 * logged before it can return an error, and apart from GetNumDevs it asks Injected for a planned
 * failure before it reads or changes the tree's contents for its answer. Control values live in
 * the tree, so what SetControlDetails stores is what GetControlDetails and FindControl show next.
 */
#include "support/fake_mixer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/vcl/messages.h"

namespace fake {
namespace {

// Handles are this base plus the device index, so device 0 gets 0x100 and not a null handle.
constexpr std::uintptr_t kHandleBase = 0x100;

std::string Hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// Clearing the target and copying at most size - 1 characters keeps a terminator in the last byte;
// a longer name is cut. The size must be at least 1.
void CopyName(char* target, std::size_t size, const std::string& name) {
  std::memset(target, 0, size);
  std::strncpy(target, name.c_str(), size - 1);
}

// Values a control holds: one per channel (one when uniform) times its items.
std::size_t NaturalCount(const Control& control, const Line& line) {
  // Zero channels or zero items count as one, so the result is at least 1. A stereo volume gives 2
  // x 1 = 2, a uniform mute 1 x 1 = 1, and a uniform list of six items 1 x 6 = 6.
  const std::size_t channels =
      (control.flags & MIXERCONTROL_CONTROLF_UNIFORM) ? 1 : std::max<DWORD>(line.channels, 1);
  return channels * std::max<DWORD>(control.items, 1);
}

// Sets every field but cbStruct, which GetLineInfo has checked by then. A destination reports its
// number of sources as connections, a source reports 0.
void FillLine(MIXERLINEA& record, const Line& line, DWORD dest, DWORD source, DWORD connections,
              bool isSource) {
  record.dwDestination = dest;
  record.dwSource = isSource ? source : 0;
  record.dwLineID = line.id;
  record.fdwLine = MIXERLINE_LINEF_ACTIVE | (isSource ? MIXERLINE_LINEF_SOURCE : 0);
  record.dwUser = 0;
  record.dwComponentType = line.componentType;
  record.cChannels = line.channels;
  record.cConnections = connections;
  record.cControls = static_cast<DWORD>(line.controls.size());
  CopyName(record.szShortName, sizeof record.szShortName, line.name);
  CopyName(record.szName, sizeof record.szName, line.name);
  std::memset(&record.Target, 0, sizeof record.Target);
  record.Target.dwType = line.target;
}

}  // namespace

Control Volume(DWORD id, std::vector<DWORD> values, DWORD flags) {
  // Zero items marks a control that is not a list; Exchange then accepts no cMultipleItems but 0.
  return Control{id, MIXERCONTROL_CONTROLTYPE_VOLUME, flags, 0, std::move(values), "Volume"};
}

Control Mute(DWORD id, DWORD value, DWORD flags) {
  return Control{id, MIXERCONTROL_CONTROLTYPE_MUTE, flags, 0, {value}, "Mute"};
}

Control MixerList(DWORD id, std::vector<DWORD> items, DWORD flags) {
  // The size is taken while the vector still holds its items, as the next statement moves them
  // into the control.
  const auto count = static_cast<DWORD>(items.size());
  return Control{id, MIXERCONTROL_CONTROLTYPE_MIXER, flags, count, std::move(items), "Select"};
}

Device StandardDevice() {
  auto stereo = [](DWORD lineId, const char* name, DWORD componentType) {
    Line line{lineId, 2, name, componentType, {}};
    line.controls = {Volume(100 + lineId * 2 - 1, {0, 0}),
                     Mute(100 + lineId * 2, 0, MIXERCONTROL_CONTROLF_UNIFORM)};
    return line;
  };
  Destination speakers{stereo(1, "Master", MIXERLINE_COMPONENTTYPE_DST_SPEAKERS), {}};
  // The order here fixes the source numbers that GetLineInfo takes: Line In is source 0 with line
  // id 2, MIDI is source 4 with line id 6.
  speakers.sources = {stereo(2, "Line In", MIXERLINE_COMPONENTTYPE_SRC_LINE),
                      stereo(3, "Wave", MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT),
                      stereo(4, "Microphone", MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE),
                      stereo(5, "CD Audio", MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC),
                      stereo(6, "MIDI", MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER)};
  Device device;
  device.destinations = {speakers};
  return device;
}

FakeMixerService::FakeMixerService(std::vector<Device> initial) : devices(std::move(initial)) {}

void FakeMixerService::Log(std::string entry) {
  log.push_back(std::move(entry));
}

std::optional<MMRESULT> FakeMixerService::Injected(Call call, std::optional<UINT> device,
                                                   std::optional<DWORD> dest,
                                                   std::optional<DWORD> source,
                                                   std::optional<DWORD> lineId,
                                                   std::optional<DWORD> controlId) const {
  // Failures are tried in the order they were injected and the first match wins. A field the
  // failure leaves empty matches anything, but one it gives never matches an argument the caller
  // passed as {}: a failure with a lineId cannot hit Open. A match is not used up; it holds until
  // ClearFailures.
  for (const Failure& f : failures_) {
    if (f.call != call) continue;
    if (f.device && f.device != device) continue;
    if (f.dest && f.dest != dest) continue;
    if (f.source && f.source != source) continue;
    if (f.lineId && f.lineId != lineId) continue;
    if (f.controlId && f.controlId != controlId) continue;
    return f.result;
  }
  return std::nullopt;
}

// Reverses HandleOf: 0x102 gives index 2 if that device is open. The test against the base comes
// before the subtraction, which would wrap round for a smaller value. Null, unknown and closed
// handles all give nullopt, which the calls report as MMSYSERR_INVALHANDLE.
std::optional<UINT> FakeMixerService::DeviceOf(HMIXER hmx) const {
  const auto raw = reinterpret_cast<std::uintptr_t>(hmx);
  if (raw < kHandleBase) return std::nullopt;
  const auto index = static_cast<UINT>(raw - kHandleBase);
  if (index >= opened_.size() || !opened_[index].open) return std::nullopt;
  return index;
}

// Plain arithmetic that gives a value for closed or absent devices too; IsOpen tells whether the
// handle works.
HMIXER FakeMixerService::HandleOf(UINT device) const {
  return reinterpret_cast<HMIXER>(kHandleBase + device);
}

bool FakeMixerService::IsOpen(UINT device) const {
  // opened_ is empty until an Open gets past its checks, hence the size test first.
  return device < opened_.size() && opened_[device].open;
}

// The pointer leads into devices itself, so a change made through it shows in later calls. It
// holds only until the vectors around the line are resized or replaced. With duplicate ids the
// first one wins, a destination coming before its own sources.
Line* FakeMixerService::FindLine(UINT device, DWORD lineId) {
  if (device >= devices.size()) return nullptr;
  for (Destination& d : devices[device].destinations) {
    if (d.line.id == lineId) return &d.line;
    for (Line& s : d.sources)
      if (s.id == lineId) return &s;
  }
  return nullptr;
}

// Hands back the line along with the control because the line's channel count decides how many
// values the control has. The owner is null whenever the result is null.
Control* FakeMixerService::Locate(UINT device, DWORD controlId, Line*& owner) {
  owner = nullptr;
  if (device >= devices.size()) return nullptr;
  auto inLine = [&](Line& line) -> Control* {
    for (Control& c : line.controls) {
      if (c.id != controlId) continue;
      owner = &line;
      return &c;
    }
    return nullptr;
  };
  for (Destination& d : devices[device].destinations) {
    if (Control* c = inLine(d.line)) return c;
    for (Line& s : d.sources)
      if (Control* c = inLine(s)) return c;
  }
  return nullptr;
}

Control* FakeMixerService::FindControl(UINT device, DWORD controlId) {
  Line* owner = nullptr;
  return Locate(device, controlId, owner);
}

bool FakeMixerService::PostLineChange(UINT device, DWORD lineId) {
  // Only an Open with CALLBACK_WINDOW and a window leaves a callback to post to. The line id is
  // not looked up, so a test can announce a line the device does not have.
  if (!IsOpen(device) || !opened_[device].callback) return false;
  return vcl::PostMessage(opened_[device].callback, MM_MIXM_LINE_CHANGE,
                          reinterpret_cast<WPARAM>(HandleOf(device)), static_cast<LPARAM>(lineId));
}

// Works under the same conditions as PostLineChange, with the control's id in place of the line's.
bool FakeMixerService::PostControlChange(UINT device, DWORD controlId) {
  if (!IsOpen(device) || !opened_[device].callback) return false;
  return vcl::PostMessage(opened_[device].callback, MM_MIXM_CONTROL_CHANGE,
                          reinterpret_cast<WPARAM>(HandleOf(device)),
                          static_cast<LPARAM>(controlId));
}

UINT FakeMixerService::GetNumDevs() {
  if (logging) Log("GetNumDevs");
  return static_cast<UINT>(devices.size());
}

MMRESULT FakeMixerService::Open(HMIXER* phmx, UINT uMxId, DWORD_PTR dwCallback,
                                DWORD_PTR dwInstance, DWORD fdwOpen) {
  if (logging)
    Log("Open(dev=" + std::to_string(uMxId) + ", callback=" + (dwCallback ? "window" : "none") +
        ", instance=" + std::to_string(dwInstance) + ", flags=" + Hex(fdwOpen) + ")");
  // Asked before the range check, so a failure can also be planned for a device number that does
  // not exist.
  if (auto r = Injected(Call::Open, uMxId, {}, {}, {}, {})) return *r;
  if (uMxId >= devices.size()) return MMSYSERR_BADDEVICEID;
  // This only ever grows the table, so devices already open stay open when a test has added more.
  if (opened_.size() < devices.size()) opened_.resize(devices.size());
  // There is one entry per device: opening it again gives the same handle and replaces the
  // callback, and a single Close ends it.
  opened_[uMxId] =
      Opened{true, (fdwOpen & CALLBACK_WINDOW) ? reinterpret_cast<HWND>(dwCallback) : nullptr};
  *phmx = HandleOf(uMxId);
  return MMSYSERR_NOERROR;
}

MMRESULT FakeMixerService::Close(HMIXER hmx) {
  const auto device = DeviceOf(hmx);
  if (logging) Log("Close(dev=" + (device ? std::to_string(*device) : std::string("?")) + ")");
  if (!device) return MMSYSERR_INVALHANDLE;
  // An injected failure returns before the entry is reset, so the device stays open and its handle
  // goes on working.
  if (auto r = Injected(Call::Close, device, {}, {}, {}, {})) return *r;
  opened_[*device] = Opened{};
  return MMSYSERR_NOERROR;
}

MMRESULT FakeMixerService::GetDevCaps(UINT_PTR uMxId, MIXERCAPSA* pmxcaps, UINT cbmxcaps) {
  if (logging)
    Log("GetDevCaps(dev=" + std::to_string(uMxId) + ", size=" + std::to_string(cbmxcaps) + ")");
  // The caller names a device by number here, so no Open is needed. The range check below uses the
  // full uMxId, not this narrowed copy.
  const auto device = static_cast<UINT>(uMxId);
  if (auto r = Injected(Call::GetDevCaps, device, {}, {}, {}, {})) return *r;
  if (uMxId >= devices.size()) return MMSYSERR_BADDEVICEID;
  if (cbmxcaps != sizeof(MIXERCAPSA)) return MMSYSERR_INVALPARAM;
  MIXERCAPSA caps{};
  caps.wMid = 1;
  caps.wPid = 1;
  CopyName(caps.szPname, sizeof caps.szPname, devices[device].name);
  caps.cDestinations = static_cast<DWORD>(devices[device].destinations.size());
  *pmxcaps = caps;
  return MMSYSERR_NOERROR;
}

MMRESULT FakeMixerService::GetLineInfo(HMIXER hmx, MIXERLINEA* pmxl, DWORD fdwInfo) {
  const auto device = DeviceOf(hmx);
  const bool source = fdwInfo == MIXER_GETLINEINFOF_SOURCE;
  if (logging)
    Log("GetLineInfo(dev=" + (device ? std::to_string(*device) : std::string("?")) +
        ", dest=" + std::to_string(pmxl->dwDestination) +
        (source ? ", src=" + std::to_string(pmxl->dwSource) + ", SOURCE)" : ", DESTINATION)"));
  if (!device) return MMSYSERR_INVALHANDLE;
  if (pmxl->cbStruct != sizeof(MIXERLINEA)) return MMSYSERR_INVALPARAM;
  if (fdwInfo != MIXER_GETLINEINFOF_SOURCE && fdwInfo != MIXER_GETLINEINFOF_DESTINATION)
    return MMSYSERR_INVALFLAG;
  // A destination query leaves the source empty, so a failure that names a source hits source
  // queries only, while one that names just a destination hits both kinds.
  const std::optional<DWORD> src = source ? std::optional<DWORD>(pmxl->dwSource) : std::nullopt;
  if (auto r = Injected(Call::GetLineInfo, device, pmxl->dwDestination, src, {}, {})) return *r;
  auto& destinations = devices[*device].destinations;
  // dwDestination and dwSource are positions in the vectors, counted from 0, and not line ids.
  if (pmxl->dwDestination >= destinations.size()) return MIXERR_INVALLINE;
  const Destination& d = destinations[pmxl->dwDestination];
  if (!source) {
    FillLine(*pmxl, d.line, pmxl->dwDestination, 0, static_cast<DWORD>(d.sources.size()), false);
  } else {
    if (pmxl->dwSource >= d.sources.size()) return MIXERR_INVALLINE;
    FillLine(*pmxl, d.sources[pmxl->dwSource], pmxl->dwDestination, pmxl->dwSource, 0, true);
  }
  return MMSYSERR_NOERROR;
}

MMRESULT FakeMixerService::GetLineControls(HMIXER hmx, MIXERLINECONTROLSA* pmxlc,
                                           DWORD fdwControls) {
  const auto device = DeviceOf(hmx);
  if (logging)
    Log("GetLineControls(dev=" + (device ? std::to_string(*device) : std::string("?")) + ", line=" +
        std::to_string(pmxlc->dwLineID) + ", count=" + std::to_string(pmxlc->cControls) +
        ", size=" + std::to_string(pmxlc->cbmxctrl) + ")");
  if (!device) return MMSYSERR_INVALHANDLE;
  if (pmxlc->cbStruct != sizeof(MIXERLINECONTROLSA) || pmxlc->cbmxctrl != sizeof(MIXERCONTROLA))
    return MMSYSERR_INVALPARAM;
  if (fdwControls != MIXER_GETLINECONTROLSF_ALL) return MMSYSERR_INVALFLAG;
  if (auto r = Injected(Call::GetLineControls, device, {}, {}, pmxlc->dwLineID, {})) return *r;
  const Line* line = FindLine(*device, pmxlc->dwLineID);
  if (!line) return MIXERR_INVALLINE;
  // The loop writes one record per control into the caller's array, so the count must match
  // exactly: asking for 1 of 2 controls is refused.
  if (pmxlc->cControls != line->controls.size()) return MMSYSERR_INVALPARAM;
  for (std::size_t i = 0; i < line->controls.size(); ++i) {
    const Control& c = line->controls[i];
    MIXERCONTROLA record{};
    record.cbStruct = sizeof(MIXERCONTROLA);
    record.dwControlID = c.id;
    record.dwControlType = c.type;
    record.fdwControl = c.flags;
    record.cMultipleItems = c.items;
    CopyName(record.szShortName, sizeof record.szShortName, c.name);
    CopyName(record.szName, sizeof record.szName, c.name);
    record.Bounds.dwMinimum = 0;
    // These bounds are only reported; SetControlDetails stores values without comparing them to
    // the range.
    record.Bounds.dwMaximum = c.type == MIXERCONTROL_CONTROLTYPE_VOLUME ? 65535 : 1;
    pmxlc->pamxctrl[i] = record;
  }
  return MMSYSERR_NOERROR;
}

namespace {

// Checks a details record against the control and answers how many values it carries.
std::optional<std::size_t> Exchange(const MIXERCONTROLDETAILS& d, const Control& c,
                                    const Line& line) {
  if (d.cbStruct != sizeof(MIXERCONTROLDETAILS) || d.cbDetails != sizeof(DWORD)) return {};
  if (d.cChannels != 1 && d.cChannels != line.channels) return {};
  if (d.cMultipleItems != 0 && d.cMultipleItems != c.items) return {};
  // Channels times items, with zero items counting as one: 1 channel of a six-item list gives 6, 2
  // channels of a plain volume give 2.
  return static_cast<std::size_t>(d.cChannels) * std::max<DWORD>(d.cMultipleItems, 1);
}

// With a count of 0 the pointer is never read and the text is "[]", which is what
// SetControlDetails logs for a record it rejects.
std::string Values(const DWORD* values, std::size_t count) {
  // Appended piece by piece: "," + std::to_string(...) trips GCC 12's -Wrestrict at -O3.
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i) text += ',';
    text += std::to_string(values[i]);
  }
  text += ']';
  return text;
}

}  // namespace

MMRESULT FakeMixerService::GetControlDetails(HMIXER hmx, MIXERCONTROLDETAILS* pmxcd,
                                             DWORD fdwDetails) {
  const auto device = DeviceOf(hmx);
  if (logging)
    Log("GetControlDetails(dev=" + (device ? std::to_string(*device) : std::string("?")) +
        ", control=" + std::to_string(pmxcd->dwControlID) +
        ", channels=" + std::to_string(pmxcd->cChannels) +
        ", items=" + std::to_string(pmxcd->cMultipleItems) + ")");
  if (!device) return MMSYSERR_INVALHANDLE;
  if (fdwDetails != MIXER_GETCONTROLDETAILSF_VALUE) return MMSYSERR_INVALFLAG;
  // Asked before the lookup, so a failure can name a control id the device does not have.
  if (auto r = Injected(Call::GetControlDetails, device, {}, {}, {}, pmxcd->dwControlID)) return *r;
  Line* owner = nullptr;
  Control* control = Locate(*device, pmxcd->dwControlID, owner);
  if (!control) return MIXERR_INVALCONTROL;
  const Line& line = *owner;
  const auto count = Exchange(*pmxcd, *control, line);
  if (!count) return MMSYSERR_INVALPARAM;
  // Fills in values a test left out: an empty stereo volume becomes {0, 0}. Taking the larger size
  // keeps a longer list from being cut.
  control->values.resize(std::max(control->values.size(), NaturalCount(*control, line)));
  auto* out = static_cast<DWORD*>(pmxcd->paDetails);
  // Values go out from the front in stored order, so a one-channel request on a stereo volume
  // holding {10, 30} gets 10, with no averaging.
  for (std::size_t i = 0; i < *count; ++i) out[i] = control->values[i];
  return MMSYSERR_NOERROR;
}

MMRESULT FakeMixerService::SetControlDetails(HMIXER hmx, MIXERCONTROLDETAILS* pmxcd,
                                             DWORD fdwDetails) {
  const auto device = DeviceOf(hmx);
  Line* line = nullptr;
  Control* control = device ? Locate(*device, pmxcd->dwControlID, line) : nullptr;
  // Worked out ahead of the log entry because the entry prints the values, and the count says how
  // many to read from paDetails. The errors found here are returned only after the logging, with
  // the handle, flag and injected ones first.
  const auto count = control ? Exchange(*pmxcd, *control, *line) : std::nullopt;
  if (logging)
    Log("SetControlDetails(dev=" + (device ? std::to_string(*device) : std::string("?")) +
        ", control=" + std::to_string(pmxcd->dwControlID) + ", channels=" +
        std::to_string(pmxcd->cChannels) + ", items=" + std::to_string(pmxcd->cMultipleItems) +
        ", values=" + Values(static_cast<const DWORD*>(pmxcd->paDetails), count.value_or(0)) + ")");
  if (!device) return MMSYSERR_INVALHANDLE;
  if (fdwDetails != MIXER_SETCONTROLDETAILSF_VALUE) return MMSYSERR_INVALFLAG;
  if (auto r = Injected(Call::SetControlDetails, device, {}, {}, {}, pmxcd->dwControlID)) return *r;
  if (!control) return MIXERR_INVALCONTROL;
  if (!count) return MMSYSERR_INVALPARAM;
  control->values.resize(std::max(control->values.size(), NaturalCount(*control, *line)));
  const auto* in = static_cast<const DWORD*>(pmxcd->paDetails);
  // Storing 500 this way turns {0, 0} into {500, 500}. A list with several items is kept out,
  // since its values belong to separate items and one value must not spread over them.
  if (*count == 1 && control->values.size() > 1 && control->items <= 1) {
    // One value for a multi-channel control sets every channel.
    std::fill(control->values.begin(), control->values.end(), in[0]);
  } else {
    // Entries past the count keep their old values: a one-channel write to a stereo list of three
    // items changes the first three of its six.
    for (std::size_t i = 0; i < *count; ++i) control->values[i] = in[i];
  }
  // No message is posted for the new value; a test that wants the window told calls
  // PostControlChange.
  return MMSYSERR_NOERROR;
}

}  // namespace fake
