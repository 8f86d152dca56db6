/*
 * Turns the elements of an ALSA card into numbered mixer lines and controls and answers line,
 * control and value requests from them. The constructor lays out destinations, sources and
 * controls in one fixed order, since identifiers and positions are computed from it; the tables do
 * not grow afterwards. Line and control queries copy stored records, while values are read from
 * and written to the card. Once the card goes away, ctl_ is null, requests answer
 * MMSYSERR_NODRIVER, and a timer may look for the card until it is back.
 */
#include "platform/winmm/alsa/open_device.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/vcl/messages.h"
#include "platform/winmm/alsa/level_scale.h"

namespace winmm::alsa {
namespace {

// ALSA holds at most this many values in one element.
constexpr unsigned kMaxValues = 128;
// The low four bits choose the kind of query; a bit outside them, other than the handle flag
// below, is refused as an invalid flag.
constexpr DWORD kQueryMask = 0x0000000F;
constexpr DWORD kObjectHmixer = 0x80000000;  // "the handle is a mixer handle": ours always is
// Marks a destination line where a source index is expected, so a real source index must stay
// below it.
constexpr DWORD kNoSource = 0xFFFF;

// The destination goes in the high half and the source plus one in the low half, so that 0 there
// can mean the destination itself: destination 1, source 2 gives 0x00010003, destination 1 alone
// 0x00010000.
DWORD LineId(DWORD destination, DWORD source) {
  return (destination << 16) | (source == kNoSource ? 0 : source + 1);
}

template <std::size_t N>
void CopyName(CHAR (&target)[N], const std::string& name) {
  // One byte is held back for the terminator, so a name of N or more characters is cut to N - 1.
  const std::size_t length = std::min(name.size(), N - 1);
  std::memcpy(target, name.data(), length);
  std::memset(target + length, 0, N - length);
}

// Detail values are 4-byte records (unsigned or boolean); the caller's buffer is raw.
DWORD Get(const void* values, std::size_t i) {
  DWORD value;
  std::memcpy(&value, static_cast<const char*>(values) + i * sizeof(DWORD), sizeof value);
  return value;
}

void Put(void* values, std::size_t i, DWORD value) {
  std::memcpy(static_cast<char*>(values) + i * sizeof(DWORD), &value, sizeof value);
}

// A read of events that fails but leaves the descriptor readable waits this long,
// doubling up to the limit while it keeps failing.
constexpr std::chrono::milliseconds kFirstBackOff{100};
constexpr std::chrono::milliseconds kLastBackOff{3200};
// How often a card that vanished is looked for.
constexpr std::chrono::milliseconds kRetryInterval{1000};

RawRange RangeOf(const ElementInfo& element) {
  return {element.min, element.max, element.step};
}

// Channels of a switch may differ; one that is on makes the whole switch count as on. No values
// count as off.
[[gnu::hot]] bool AnyOn(const long* values, unsigned count) {
  return std::any_of(values, values + count, [](long v) { return v != 0; });
}

}  // namespace

// Members initialise in declaration order, so ctl_ must stay declared before elements_, which is
// loaded through it.
OpenDevice::OpenDevice(std::unique_ptr<Ctl> ctl, HMIXER handle, HWND callback, UINT deviceIndex,
                       const std::string& ctlName, const std::string& cardName)
    : ctl_(std::move(ctl)),
      ctlName_(ctlName),
      cardName_(cardName),
      elements_(ctl_->Elements()),
      handle_(handle),
      callback_(callback),
      backOff_(kFirstBackOff) {
  // AddControl indexes this table by element, so it needs its full size before the first line is
  // added.
  elementControls_.resize(elements_.size());
  const CardLayout layout = BuildCardLayout(elements_);
  for (DWORD d = 0; d < layout.destinations.size(); ++d)
    AddDestination(d, layout.destinations[d], cardName, deviceIndex);
  // Watching starts last because OnCardReady uses the finished tables. If subscribing fails,
  // watcher_ stays null and the device works without change messages.
  if (ChangeWatcher::Available() && ctl_->Subscribe() == 0)
    watcher_ = std::make_unique<ChangeWatcher>(ctl_->PollDescriptors(), [this] { OnCardReady(); });
}

// Members go in reverse order of declaration, so the timer and the watcher are destroyed before
// the card handle they depend on.
OpenDevice::~OpenDevice() = default;

bool OpenDevice::Answers() {
  if (ctl_ && ctl_->Gone()) Vanish();
  return ctl_ != nullptr;
}

std::unique_ptr<Ctl> OpenDevice::Release() {
  // The watcher and the timer go first: their callbacks use ctl_ and back_, which are about to be
  // handed away.
  watcher_.reset();
  retry_.reset();
  if (!ctl_) return std::move(back_);
  ctl_->Unsubscribe();
  return std::move(ctl_);
}

void OpenDevice::AddDestination(DWORD destination, const DestinationLayout& layout,
                                const std::string& cardName, UINT deviceIndex) {
  // The destination is stored first and its sources directly behind it; FindLine and ReadListText
  // reach a source by adding to the destination's position. destinationLine_ has two entries, so
  // destination must be 0 or 1.
  destinationLine_[destination] =
      AddLine(layout.line, destination, kNoSource, static_cast<DWORD>(layout.sources.size()),
              cardName, deviceIndex);
  for (DWORD s = 0; s < layout.sources.size(); ++s)
    AddLine(layout.sources[s], destination, s, 0, cardName, deviceIndex);
}

int OpenDevice::AddLine(const LineLayout& layout, DWORD destination, DWORD source,
                        DWORD connections, const std::string& cardName, UINT deviceIndex) {
  const int position = static_cast<int>(lines_.size());
  // This reference stays valid to the end because AddControl grows controls_ and the line's own
  // list, but not lines_.
  Line& line = lines_.emplace_back();
  MIXERLINEA& record = line.record;
  record = {};
  record.cbStruct = sizeof(MIXERLINEA);
  record.dwDestination = destination;
  // A destination and its first source both carry 0 here; the source flag and the line identifier
  // tell them apart.
  record.dwSource = source == kNoSource ? 0 : source;
  record.dwLineID = LineId(destination, source);
  record.fdwLine = layout.present ? MIXERLINE_LINEF_ACTIVE : MIXERLINE_LINEF_DISCONNECTED;
  if (source != kNoSource) record.fdwLine |= MIXERLINE_LINEF_SOURCE;
  record.dwComponentType = layout.componentType;
  record.cChannels = layout.channels;
  record.cConnections = connections;
  record.cControls = static_cast<DWORD>(layout.controls.size());
  CopyName(record.szShortName, layout.name);
  CopyName(record.szName, layout.name);
  // A playback source made of capture elements records: its target is the wave input.
  record.Target.dwType = destination == kPlayback && !layout.capture ? MIXERLINE_TARGETTYPE_WAVEOUT
                                                                     : MIXERLINE_TARGETTYPE_WAVEIN;
  record.Target.dwDeviceID = deviceIndex;
  CopyName(record.Target.szPname, cardName);
  // Controls come after the record is filled, since AddControl takes the channel count from it.
  for (const ControlLayout& control : layout.controls) AddControl(position, control);
  return position;
}

void OpenDevice::AddControl(int line, const ControlLayout& layout) {
  const int position = static_cast<int>(controls_.size());
  Control& control = controls_.emplace_back();
  // The first element stands for the whole control in its count, range and active state, so the
  // layout must name at least one element.
  const ElementInfo& first = elements_[layout.elements.front()];
  control.kind = layout.kind;
  control.line = line;
  control.element = layout.elements.front();
  control.count = first.count;
  control.channels = lines_[line].record.cChannels;
  control.range = RangeOf(first);
  control.elements = layout.elements;
  MIXERCONTROLA& record = control.record;
  // Clearing the record gives the fields not set below, such as a mute's lower bound, the value 0.
  record = {};
  record.cbStruct = sizeof(MIXERCONTROLA);
  // Identifiers start at 1, which leaves 0 free to mean no control.
  record.dwControlID = static_cast<DWORD>(position + 1);
  CopyName(record.szShortName, layout.name);
  CopyName(record.szName, layout.name);
  switch (layout.kind) {
    case ControlKind::Volume:
      record.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
      // With a single value there is nothing to set per channel, so the control is declared
      // uniform.
      if (first.count <= 1) record.fdwControl = MIXERCONTROL_CONTROLF_UNIFORM;
      record.Bounds.dwMinimum = 0;
      record.Bounds.dwMaximum = kLevelMax;
      // The step count is 64 bits wide and is capped at 4294967295 instead of wrapping to a small
      // number.
      record.Metrics.cSteps = static_cast<DWORD>(
          std::min<std::uint64_t>(RangeOf(first).Steps(), std::numeric_limits<DWORD>::max()));
      break;
    case ControlKind::Mute:
      record.dwControlType = MIXERCONTROL_CONTROLTYPE_MUTE;
      record.fdwControl = MIXERCONTROL_CONTROLF_UNIFORM;
      record.Bounds.dwMaximum = 1;
      break;
    // Both list kinds exchange one on/off record per item. They differ in the type reported:
    // several items of a MIXER may be on together, while a MUX has one selection.
    case ControlKind::SwitchList:
    case ControlKind::SourceEnum:
      record.dwControlType = layout.kind == ControlKind::SwitchList ? MIXERCONTROL_CONTROLTYPE_MIXER
                                                                    : MIXERCONTROL_CONTROLTYPE_MUX;
      record.fdwControl = MIXERCONTROL_CONTROLF_UNIFORM | MIXERCONTROL_CONTROLF_MULTIPLE;
      record.cMultipleItems = layout.items;
      record.Bounds.dwMaximum = 1;
      control.listItems = layout.items;
      break;
  }
  // This is the state at opening; later changes are announced as line changes and leave the record
  // as it is.
  if (!first.active) record.fdwControl |= MIXERCONTROL_CONTROLF_DISABLED;
  lines_[line].controls.push_back(position);
  // This reverse index lets OnCardReady go from a changed element to its controls. Positions are
  // appended in ascending order, so controls of one line lie next to each other.
  for (const int element : layout.elements) elementControls_[element].push_back(position);
}

// Undoes LineId: 0x00010003 splits into destination 1 and low half 3, which is the third line
// behind that destination, its source 2.
const OpenDevice::Line* OpenDevice::FindLine(DWORD lineId) const {
  const DWORD destination = lineId >> 16;
  const DWORD source = lineId & 0xFFFF;
  if (destination >= destinationLine_.size()) return nullptr;
  const Line& line = lines_[destinationLine_[destination]];
  // cConnections is the number of sources, so the low half may equal it. Anything larger would run
  // into the next destination's lines or past the end.
  if (source > line.record.cConnections) return nullptr;
  return &lines_[destinationLine_[destination] + source];
}

[[gnu::hot]] const OpenDevice::Control* OpenDevice::FindControl(DWORD controlId) const {
  // Zero is refused before the subtraction below could wrap. The pointer returned stays good
  // because controls_ does not grow after construction.
  if (controlId == 0 || controlId > controls_.size()) return nullptr;
  return &controls_[controlId - 1];
}

MMRESULT OpenDevice::GetLineInfo(MIXERLINEA& line, DWORD query) {
  if (!ctl_) return MMSYSERR_NODRIVER;
  // A larger structure is accepted; the part known here is filled in.
  if (line.cbStruct < sizeof(MIXERLINEA)) return MMSYSERR_INVALPARAM;
  if ((query & ~(kQueryMask | kObjectHmixer)) != 0) return MMSYSERR_INVALFLAG;
  const Line* found = nullptr;
  switch (query & kQueryMask) {
    case MIXER_GETLINEINFOF_DESTINATION:
      if (line.dwDestination < destinationLine_.size())
        found = &lines_[destinationLine_[line.dwDestination]];
      break;
    case MIXER_GETLINEINFOF_SOURCE:
      // A larger source index would spill into the destination half: 0x10000 with destination 0
      // would become 0x00010001, which is source 0 of destination 1. The value 0xFFFF would answer
      // the destination itself.
      if (line.dwDestination < destinationLine_.size() && line.dwSource < kNoSource)
        found = FindLine(LineId(line.dwDestination, line.dwSource));
      break;
    case MIXER_GETLINEINFOF_LINEID:
      found = FindLine(line.dwLineID);
      break;
    case MIXER_GETLINEINFOF_COMPONENTTYPE:
      // Several lines may share a component type; the first in stored order wins, so a destination
      // comes before its own sources.
      for (const Line& candidate : lines_)
        if (!found && candidate.record.dwComponentType == line.dwComponentType) found = &candidate;
      break;
    default:
      return MMSYSERR_INVALFLAG;
  }
  if (!found) return MIXERR_INVALLINE;
  // The copy overwrites the whole record, so the caller's own structure size is kept aside and put
  // back.
  const DWORD cbStruct = line.cbStruct;
  line = found->record;
  line.cbStruct = cbStruct;
  return MMSYSERR_NOERROR;
}

MMRESULT OpenDevice::GetLineControls(MIXERLINECONTROLSA& request, DWORD query) {
  if (!ctl_) return MMSYSERR_NODRIVER;
  // cbmxctrl is the distance between the caller's records, so it may exceed the record size but
  // not fall below it, or records would overlap.
  if (request.cbStruct < sizeof(MIXERLINECONTROLSA) || request.cbmxctrl < sizeof(MIXERCONTROLA))
    return MMSYSERR_INVALPARAM;
  if ((query & ~(kQueryMask | kObjectHmixer)) != 0) return MMSYSERR_INVALFLAG;
  // Records go out with the caller's stride; each one is a whole MIXERCONTROLA.
  auto put = [&](std::size_t i, const Control& control) {
    std::memcpy(reinterpret_cast<char*>(request.pamxctrl) + i * request.cbmxctrl, &control.record,
                sizeof(MIXERCONTROLA));
  };
  switch (query & kQueryMask) {
    case MIXER_GETLINECONTROLSF_ALL: {
      const Line* line = FindLine(request.dwLineID);
      if (!line) return MIXERR_INVALLINE;
      // The count must match exactly, as GetLineInfo reports it in cControls. A line without
      // controls succeeds with a count of 0 and needs no buffer.
      if (request.cControls != line->controls.size()) return MMSYSERR_INVALPARAM;
      if (request.cControls > 0 && !request.pamxctrl) return MMSYSERR_INVALPARAM;
      for (std::size_t i = 0; i < line->controls.size(); ++i) put(i, controls_[line->controls[i]]);
      return MMSYSERR_NOERROR;
    }
    case MIXER_GETLINECONTROLSF_ONEBYID: {
      const Control* control = FindControl(request.dwControlID);
      if (!control) return MIXERR_INVALCONTROL;
      if (!request.pamxctrl) return MMSYSERR_INVALPARAM;
      put(0, *control);
      // The caller knew just the control, so the line it belongs to is reported back.
      request.dwLineID = lines_[control->line].record.dwLineID;
      return MMSYSERR_NOERROR;
    }
    case MIXER_GETLINECONTROLSF_ONEBYTYPE: {
      const Line* line = FindLine(request.dwLineID);
      if (!line) return MIXERR_INVALLINE;
      if (!request.pamxctrl) return MMSYSERR_INVALPARAM;
      // When a line has several controls of one type, the first in its list is answered.
      for (const int position : line->controls) {
        if (controls_[position].record.dwControlType != request.dwControlType) continue;
        put(0, controls_[position]);
        return MMSYSERR_NOERROR;
      }
      return MIXERR_INVALCONTROL;
    }
    default:
      return MMSYSERR_INVALFLAG;
  }
}

// The caller's buffer holds cChannels x max(1, cMultipleItems) records; nothing is
// ever written past that, so the shape must be the control's.
[[gnu::hot]] MMRESULT OpenDevice::CheckValueShape(const Control& control,
                                                  const MIXERCONTROLDETAILS& details) const {
  if (!details.paDetails) return MMSYSERR_INVALPARAM;
  // Volume and mute have listItems 0 and so demand 0 here; a list demands its full number of
  // items.
  if (details.cMultipleItems != control.listItems) return MMSYSERR_INVALPARAM;
  // Fewer channels than the line has are allowed: a stereo control accepts 1 or 2, and refuses 0
  // and 3.
  if (details.cChannels < 1 || details.cChannels > control.channels) return MMSYSERR_INVALPARAM;
  return MMSYSERR_NOERROR;
}

// The shape is checked before the query kind is looked at, so both branches can rely on the
// channel and item counts.
[[gnu::hot]] MMRESULT OpenDevice::GetControlDetails(MIXERCONTROLDETAILS& details, DWORD query) {
  if (!ctl_) return MMSYSERR_NODRIVER;
  if (details.cbStruct < sizeof(MIXERCONTROLDETAILS)) return MMSYSERR_INVALPARAM;
  if ((query & ~(kQueryMask | kObjectHmixer)) != 0) return MMSYSERR_INVALFLAG;
  const Control* control = FindControl(details.dwControlID);
  if (!control) return MIXERR_INVALCONTROL;
  if (const MMRESULT shape = CheckValueShape(*control, details); shape != MMSYSERR_NOERROR)
    return shape;
  switch (query & kQueryMask) {
    case MIXER_GETCONTROLDETAILSF_VALUE:
      // Put writes at a fixed 4-byte stride, so another record size would misplace the values.
      if (details.cbDetails != sizeof(MIXERCONTROLDETAILS_UNSIGNED)) return MMSYSERR_INVALPARAM;
      return ReadValues(*control, details);
    case MIXER_GETCONTROLDETAILSF_LISTTEXT:
      // Volume and mute pass the shape check with 0 items, and are refused here because they have
      // no item names.
      if (details.cbDetails != sizeof(MIXERCONTROLDETAILS_LISTTEXTA) || details.cMultipleItems == 0)
        return MMSYSERR_INVALPARAM;
      return ReadListText(*control, details);
    default:
      return MMSYSERR_INVALFLAG;
  }
}

// Fills values, whose callers provide room for kMaxValues, so a larger element is refused before
// the card is asked. An ordinary error leaves the device open; one that means the card is gone
// ends it.
[[gnu::hot]] MMRESULT OpenDevice::Read(int element, unsigned count, long* values) {
  if (!ctl_) return MMSYSERR_NODRIVER;
  if (count > kMaxValues) return MMSYSERR_ERROR;
  const int err = ctl_->Read(element, values);
  if (err == 0) return MMSYSERR_NOERROR;
  if (!CardGone(err)) return MMSYSERR_ERROR;
  Vanish();
  return MMSYSERR_NODRIVER;
}

// No count is passed, so values must cover the whole element. SetControlDetails reads the same
// element first, and that read has already checked its size.
MMRESULT OpenDevice::Write(int element, const long* values) {
  if (!ctl_) return MMSYSERR_NODRIVER;
  const int err = ctl_->Write(element, values);
  if (err == 0) return MMSYSERR_NOERROR;
  if (!CardGone(err)) return MMSYSERR_ERROR;
  Vanish();
  return MMSYSERR_NODRIVER;
}

// Records are grouped by channel, then by item: with 4 items, item 2 of channel 1 is record 1 * 4
// + 2 = 6. A failed read returns at once, and items stored before it stay in the buffer.
[[gnu::hot]] MMRESULT OpenDevice::ReadValues(const Control& control,
                                             const MIXERCONTROLDETAILS& details) {
  long raw[kMaxValues];
  const DWORD channels = details.cChannels;
  const DWORD items = std::max<DWORD>(1, details.cMultipleItems);
  void* out = details.paDetails;
  switch (control.kind) {
    case ControlKind::Volume: {
      if (const MMRESULT err = Read(control.element, control.count, raw)) return err;
      // Channels beyond the element's values repeat the last one: a single value answers both
      // channels of a stereo line.
      for (DWORD c = 0; c < channels; ++c)
        Put(out, c, ToLevel(raw[std::min<DWORD>(c, control.count - 1)], control.range));
      return MMSYSERR_NOERROR;
    }
    case ControlKind::Mute: {
      if (const MMRESULT err = Read(control.element, control.count, raw)) return err;
      // An ALSA switch that is on lets sound through, so mute is its opposite. Values 1 and 0 for
      // left and right count as not muted.
      const DWORD muted = AnyOn(raw, control.count) ? 0 : 1;
      for (DWORD c = 0; c < channels; ++c) Put(out, c, muted);
      return MMSYSERR_NOERROR;
    }
    case ControlKind::SwitchList:
      // Each item is a switch of its own, so items must not exceed the elements of the control.
      for (DWORD k = 0; k < items; ++k) {
        const int element = control.elements[k];
        const unsigned count = elements_[element].count;
        if (const MMRESULT err = Read(element, count, raw)) return err;
        const DWORD on = AnyOn(raw, count) ? 1 : 0;
        for (DWORD c = 0; c < channels; ++c) Put(out, c * items + k, on);
      }
      return MMSYSERR_NOERROR;
    case ControlKind::SourceEnum: {
      if (const MMRESULT err = Read(control.element, control.count, raw)) return err;
      // The first value decides the selection for all channels. If it lies outside the items, no
      // item is reported on.
      for (DWORD c = 0; c < channels; ++c)
        for (DWORD k = 0; k < items; ++k) Put(out, c * items + k, raw[0] == long(k) ? 1 : 0);
      return MMSYSERR_NOERROR;
    }
  }
  return MMSYSERR_ERROR;
}

MMRESULT OpenDevice::ReadListText(const Control& control,
                                  const MIXERCONTROLDETAILS& details) const {
  // Names come from stored source records, so the card is not read. The control has to sit on a
  // destination line with at least this many sources behind it.
  const DWORD items = details.cMultipleItems;
  auto* out = static_cast<MIXERCONTROLDETAILS_LISTTEXTA*>(details.paDetails);
  for (DWORD c = 0; c < details.cChannels; ++c) {
    for (DWORD k = 0; k < items; ++k) {
      // Item k of a selection list is source k of its destination.
      const MIXERLINEA& source = lines_[control.line + 1 + k].record;
      MIXERCONTROLDETAILS_LISTTEXTA& text = out[c * items + k];
      text.dwParam1 = source.dwLineID;
      text.dwParam2 = source.dwComponentType;
      std::memcpy(text.szName, source.szName, sizeof text.szName);
    }
  }
  return MMSYSERR_NOERROR;
}

// Each kind reads the present values first and writes when something differs, so repeating a
// setting causes no write to the card.
MMRESULT OpenDevice::SetControlDetails(const MIXERCONTROLDETAILS& details) {
  if (!ctl_) return MMSYSERR_NODRIVER;
  if (details.cbStruct < sizeof(MIXERCONTROLDETAILS) ||
      details.cbDetails != sizeof(MIXERCONTROLDETAILS_UNSIGNED))
    return MMSYSERR_INVALPARAM;
  const Control* control = FindControl(details.dwControlID);
  if (!control) return MIXERR_INVALCONTROL;
  if (const MMRESULT shape = CheckValueShape(*control, details); shape != MMSYSERR_NOERROR)
    return shape;

  long current[kMaxValues];
  long next[kMaxValues];
  const void* in = details.paDetails;
  const DWORD channels = details.cChannels;
  const DWORD items = std::max<DWORD>(1, details.cMultipleItems);
  switch (control->kind) {
    case ControlKind::Volume: {
      const unsigned count = control->count;
      if (const MMRESULT err = Read(control->element, count, current)) return err;
      // This runs over the element's values, not the caller's channels. With 2 values and 1
      // channel given, both are computed from record 0, so both sides follow the one setting.
      for (unsigned c = 0; c < count; ++c)
        next[c] =
            RawForWrite(Get(in, std::min<DWORD>(c, channels - 1)), current[c], control->range);
      if (std::equal(next, next + count, current)) return MMSYSERR_NOERROR;
      return Write(control->element, next);
    }
    case ControlKind::Mute: {
      const unsigned count = control->count;
      if (const MMRESULT err = Read(control->element, count, current)) return err;
      // The first record decides for all channels, turned round because a mute of 1 means a switch
      // of 0.
      std::fill(next, next + count, Get(in, 0) != 0 ? 0 : 1);
      if (std::equal(next, next + count, current)) return MMSYSERR_NOERROR;
      return Write(control->element, next);
    }
    case ControlKind::SwitchList:
      // Items are taken from the first channel's records. They are written one by one, so an error
      // at a later item leaves the earlier ones changed.
      for (DWORD k = 0; k < items; ++k) {
        const int element = control->elements[k];
        const unsigned count = elements_[element].count;
        if (const MMRESULT err = Read(element, count, current)) return err;
        const bool wanted = Get(in, k) != 0;
        // A switch with values 1 and 0 already counts as on; asking for on keeps that difference
        // between its channels.
        if (AnyOn(current, count) == wanted) continue;
        std::fill(next, next + count, wanted ? 1 : 0);
        if (const MMRESULT err = Write(element, next)) return err;
      }
      return MMSYSERR_NOERROR;
    case ControlKind::SourceEnum: {
      if (const MMRESULT err = Read(control->element, control->count, current)) return err;
      // Single select: the item newly set wins; an unchanged selection writes nothing.
      long chosen = -1;
      bool anySet = false;
      for (DWORD k = 0; k < items; ++k) {
        if (Get(in, k) == 0) continue;
        anySet = true;
        // With item 1 selected and flags 1, 1, 0, item 0 is chosen; with flags 0, 1, 0 nothing is.
        // Among several new items the lowest wins.
        if (long(k) != current[0] && chosen < 0) chosen = long(k);
      }
      // A selection cannot be empty, so clearing all items is an error.
      if (!anySet) return MIXERR_INVALVALUE;
      if (chosen < 0) return MMSYSERR_NOERROR;
      // All values of the element get the same item, which fits ReadValues looking at the first
      // one alone.
      std::fill(next, next + control->count, chosen);
      return Write(control->element, next);
    }
  }
  return MMSYSERR_ERROR;
}

// Runs as the watcher's callback and reads events until none is left. Leaving the loop on an error
// either ends the device or pauses the watcher, so a descriptor that stays readable cannot spin.
void OpenDevice::OnCardReady() {
  if (!ctl_) return;
  const unsigned short revents = ctl_->PendingEvents();
  if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
    Vanish();
    return;
  }
  if (!(revents & POLLIN)) {
    // Woken with nothing to read: the descriptor would wake us again at once.
    BackOff();
    return;
  }
  ElementEvent event;
  for (;;) {
    const int got = ctl_->ReadEvent(event);
    // An empty queue is the normal way out.
    if (got == -EAGAIN) return;
    if (got < 0) {
      if (CardGone(got))
        Vanish();
      else
        BackOff();
      return;
    }
    // One good read ends a run of failures, so the next failure waits the short time again.
    backOff_ = kFirstBackOff;
    // The remove mask has all bits set, so it is compared as a whole; testing single bits would
    // find every kind of change in it.
    const bool structural = event.mask == SND_CTL_EVENT_MASK_REMOVE ||
                            (event.mask & (SND_CTL_EVENT_MASK_ADD | SND_CTL_EVENT_MASK_INFO |
                                           SND_CTL_EVENT_MASK_TLV)) != 0;
    if (event.element < 0) {
      // An element the open device does not know: its destination's line changed.
      if (structural)
        Post(MM_MIXM_LINE_CHANGE,
             lines_[destinationLine_[event.capture ? kCapture : kPlayback]].record.dwLineID);
      continue;
    }
    const std::vector<int>& controls = elementControls_[event.element];
    if (structural) {
      // Remembering the last line is enough to post one message per line, since the positions are
      // grouped by line.
      int lastLine = -1;
      for (const int position : controls) {
        if (controls_[position].line == lastLine) continue;
        lastLine = controls_[position].line;
        Post(MM_MIXM_LINE_CHANGE, lines_[lastLine].record.dwLineID);
      }
    }
    // Removal also contains the value bit and must be kept out. An event with both info and value
    // bits posts the line change first, then the control changes.
    if (event.mask != SND_CTL_EVENT_MASK_REMOVE && (event.mask & SND_CTL_EVENT_MASK_VALUE))
      for (const int position : controls)
        Post(MM_MIXM_CONTROL_CHANGE, controls_[position].record.dwControlID);
  }
}

// The window gets the mixer handle in the first parameter and the line or control identifier in
// the second.
void OpenDevice::Post(UINT message, DWORD id) const {
  if (!callback_) return;
  vcl::PostMessage(callback_, message, reinterpret_cast<WPARAM>(handle_), static_cast<LPARAM>(id));
}

// The events could not be read (not because the card went): events wait a while.
void OpenDevice::BackOff() {
  if (!watcher_) return;
  // The present wait is used before it is doubled: 100, 200, 400, 800, 1600, then 3200 ms for as
  // long as reads keep failing.
  watcher_->PauseFor(backOff_);
  backOff_ = std::min(backOff_ * 2, kLastBackOff);
}

// The card is gone (unplugged): stop watching before its descriptors close, let go of
// it, and tell the window that both destinations changed. Calls answer errors from now;
// meanwhile the card is looked for once a second.
void OpenDevice::Vanish() {
  // A second call does nothing, so the loss is announced once.
  if (!ctl_) return;
  // The watcher is stopped but not destroyed, because this may be running inside its own callback.
  if (watcher_) watcher_->Stop();
  // The lines and controls stay, since callers up the stack may still hold references to them and
  // the messages below need the line identifiers.
  ctl_.reset();
  for (const int line : destinationLine_) Post(MM_MIXM_LINE_CHANGE, lines_[line].record.dwLineID);
  // Without a window nobody could be told of the card's return, so it is not looked for.
  if (callback_ && ChangeWatcher::Available()) {
    retry_ = std::make_unique<EventTimer>([this] { LookForCard(); });
    retry_->Start(kRetryInterval, true);
  }
}

// The card is there again: the handle that found it is kept for the next open, and the
// window hears that devices changed, so its owner can open the device again.
void OpenDevice::LookForCard() {
  // A failed attempt changes nothing, and the next tick tries again.
  auto ctl = Ctl::Open(ctlName_);
  if (!ctl || ctl->Gone()) return;
  // It does not become ctl_, because the records describe the elements found at opening. This
  // device stays vanished, and Release hands the new handle on.
  back_ = std::move(ctl);
  retry_->Stop();
  // The window needs no null check: Vanish starts the timer just when there is one.
  vcl::PostMessage(callback_, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
}

}  // namespace winmm::alsa
