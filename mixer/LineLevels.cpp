// Level and mute access to one line of the open device. Neither operation allocates:
// the details record and its value buffer live on the stack for one call.
#include <array>

#include "mixer/AMixer.h"

namespace {

// Values one exchange can carry; a control that needs more is passed over.
constexpr DWORD kDetailValues = 31;
using DetailBuffer = std::array<DWORD, kDetailValues>;

// A borrowed view of one line: both pointers lead into the tree that FTopology owns, so they hold
// only until the device is closed or another is selected. It is used within one call and not kept.
struct Line {
  const MIXERLINEA* info;
  const TMixerControls* controls;
};

bool IsVolume(const MIXERCONTROLA& c) {
  return c.dwControlType == MIXERCONTROL_CONTROLTYPE_VOLUME;
}
bool IsMute(const MIXERCONTROLA& c) {
  return c.dwControlType == MIXERCONTROL_CONTROLTYPE_MUTE;
}
bool IsMixerList(const MIXERCONTROLA& c) {
  // Unlike the equality tests above, this asks that all bits of the mixer type be set, so a type
  // with further bits set passes too.
  return (c.dwControlType & MIXERCONTROL_CONTROLTYPE_MIXER) == MIXERCONTROL_CONTROLTYPE_MIXER;
}
bool HasFlag(const MIXERCONTROLA& c, DWORD flag) {
  return (c.fdwControl & flag) != 0;
}

// Fills the details record for one control of a line. Answers the number of values
// the exchange carries, or 0 when it would not fit the buffer (or carries nothing).
[[gnu::hot]] DWORD Prepare(MIXERCONTROLDETAILS& details, const MIXERCONTROLA& control,
                           const MIXERLINEA& line, bool listForm, DetailBuffer& buffer) {
  details = MIXERCONTROLDETAILS{};
  details.cbStruct = sizeof(MIXERCONTROLDETAILS);
  details.dwControlID = control.dwControlID;
  // A uniform control has one value for all channels, so it is exchanged as a single channel
  // whatever the line's channel count.
  details.cChannels = HasFlag(control, MIXERCONTROL_CONTROLF_UNIFORM) ? 1 : line.cChannels;
  details.cMultipleItems =
      listForm && HasFlag(control, MIXERCONTROL_CONTROLF_MULTIPLE) ? control.cMultipleItems : 0;
  details.cbDetails = sizeof(DWORD);
  details.paDetails = buffer.data();
  // Counted in 64 bits, because 65536 channels times 65536 items would wrap to 0 in a DWORD. Two
  // channels of 15 items give 30 values and fit; two of 16 give 32, above the limit of 31, and the
  // answer is 0.
  const std::uint64_t items = details.cMultipleItems > 0 ? details.cMultipleItems : 1;
  const std::uint64_t values = static_cast<std::uint64_t>(details.cChannels) * items;
  return values > kDetailValues ? 0 : static_cast<DWORD>(values);
}

// Finds the line at (DestIndex, ConnIndex) in the tree; false when there is none.
[[gnu::hot]] bool FindLine(const TMixerDestinations* topology, std::int32_t DestIndex,
                           std::int32_t ConnIndex, Line& found,
                           const TMixerDestination*& destination) {
  // No tree means no open device. Each index is checked before Items is called, since Items raises
  // an error for a bad one; apart from -1 for the destination itself, a negative ConnIndex is
  // refused.
  if (!topology) return false;
  if (DestIndex < 0 || DestIndex >= topology->Count()) return false;
  destination = topology->Items(DestIndex);
  if (ConnIndex == -1) {
    found = {&destination->LineInfo(), &destination->Controls()};
    return true;
  }
  const TMixerConnections& connections = destination->Connections();
  if (ConnIndex < 0 || ConnIndex >= connections.Count()) return false;
  const TMixerConnection* connection = connections.Items(ConnIndex);
  found = {&connection->LineInfo(), &connection->Controls()};
  return true;
}

}  // namespace

[[gnu::hot]] bool TAudioMixer::ReadVolume(std::int32_t DestIndex, std::int32_t ConnIndex,
                                          std::int32_t& Left, std::int32_t& Right,
                                          std::int32_t& Mute, bool& VolumeUnavailable,
                                          bool& MuteUnavailable) {
  Line line{};
  const TMixerDestination* destination = nullptr;
  if (!FindLine(FTopology.get(), DestIndex, ConnIndex, line, destination)) return false;
  // The results are reset only once the line is found: when the address names none, the caller's
  // variables and FReadFailed keep their earlier values.
  Left = Right = Mute = -1;
  FReadFailed = false;

  DetailBuffer buffer{};
  MIXERCONTROLDETAILS details{};
  // Stops as soon as both a level and a mute state are in hand. Right is not part of the test,
  // since a line with one channel leaves it at -1.
  for (int i = 0; (Left == -1 || Mute == -1) && i < line.controls->Count(); ++i) {
    const MIXERCONTROLA& control = *line.controls->Items(i);
    if (!IsVolume(control) && !IsMute(control)) continue;
    if (HasFlag(control, MIXERCONTROL_CONTROLF_MULTIPLE)) continue;
    if (Prepare(details, control, *line.info, false, buffer) == 0) continue;
    if (mixerGetControlDetailsA(FDeviceHandle, &details, MIXER_GETCONTROLDETAILSF_VALUE) !=
        MMSYSERR_NOERROR) {
      // A failed read does not end the search: a later control of the same kind may still supply
      // the value, and the flag stays set even then.
      FReadFailed = true;
      continue;
    }
    const bool disabled = HasFlag(control, MIXERCONTROL_CONTROLF_DISABLED);
    // The first enabled control of each kind wins. A disabled one leaves the value at -1, so a
    // later enabled one can still fill it and clear the unavailable flag.
    if (IsVolume(control) && Left == -1) {
      VolumeUnavailable = disabled;
      if (!disabled) {
        Left = static_cast<std::int32_t>(buffer[0]);
        if (details.cChannels > 1) Right = static_cast<std::int32_t>(buffer[1]);
      }
    } else if (IsMute(control) && Mute == -1) {
      MuteUnavailable = disabled;
      if (!disabled) Mute = buffer[0] != 0 ? 1 : 0;
    }
  }

  // A source line without a mute control of its own: its item in the destination's
  // mixer list stands in for it (item k is taken to be connection k).
  if (Mute == -1 && ConnIndex != -1) {
    const TMixerControls& destControls = destination->Controls();
    for (int i = 0; Mute == -1 && i < destControls.Count(); ++i) {
      const MIXERCONTROLA& control = *destControls.Items(i);
      if (!IsMixerList(control)) continue;
      // The list belongs to the destination, so its channel count comes from the destination's
      // line and not from the source's. With a uniform list of 6 items, connection 3 reads
      // buffer[3], while connection 6 finds no item and Mute stays -1.
      const DWORD values = Prepare(details, control, destination->LineInfo(), true, buffer);
      if (values == 0) continue;
      if (mixerGetControlDetailsA(FDeviceHandle, &details, MIXER_GETCONTROLDETAILSF_VALUE) !=
          MMSYSERR_NOERROR)
        FReadFailed = true;
      else if (static_cast<DWORD>(ConnIndex) < values)
        Mute = static_cast<std::int32_t>(buffer[static_cast<std::size_t>(ConnIndex)]);
    }
  }

  if (Left == -1) VolumeUnavailable = true;
  if (Mute == -1) MuteUnavailable = true;
  return true;
}

// True means that the address named a line, not that a value was written: the results of the set
// calls are not passed on.
bool TAudioMixer::WriteVolume(std::int32_t DestIndex, std::int32_t ConnIndex, std::int32_t Left,
                              std::int32_t Right, std::int32_t Mute) {
  Line line{};
  const TMixerDestination* destination = nullptr;
  if (!FindLine(FTopology.get(), DestIndex, ConnIndex, line, destination)) return false;
  // A value of -1 counts as already done, so that part of the line is left alone. With Left at -1,
  // Right is ignored as well.
  bool volumeDone = Left == -1;
  bool muteDone = Mute == -1;

  DetailBuffer buffer{};
  MIXERCONTROLDETAILS details{};
  for (int i = 0; (!volumeDone || !muteDone) && i < line.controls->Count(); ++i) {
    const MIXERCONTROLA& control = *line.controls->Items(i);
    if (!IsVolume(control) && !IsMute(control)) continue;
    if (HasFlag(control, MIXERCONTROL_CONTROLF_MULTIPLE)) continue;
    const DWORD values = Prepare(details, control, *line.info, false, buffer);
    if (values == 0) continue;
    if (IsVolume(control) && !volumeDone) {
      // Channels past the second have no value of their own: they follow the first.
      const auto left = static_cast<DWORD>(Left);
      // On three channels, Left 100 and Right 50 are sent as 100, 50, 100; with Right at -1 all
      // three get 100.
      for (DWORD c = 0; c < values; ++c) buffer[c] = left;
      if (values > 1) buffer[1] = static_cast<DWORD>(Right == -1 ? Left : Right);
      // Marked done whatever the call returns, so only the first fitting volume control is
      // written; mute works the same way below.
      volumeDone = true;
      mixerSetControlDetails(FDeviceHandle, &details, MIXER_SETCONTROLDETAILSF_VALUE);
    } else if (IsMute(control) && !muteDone) {
      for (DWORD c = 0; c < values; ++c) buffer[c] = static_cast<DWORD>(Mute);
      muteDone = true;
      mixerSetControlDetails(FDeviceHandle, &details, MIXER_SETCONTROLDETAILSF_VALUE);
    }
  }
  if (muteDone || ConnIndex == -1) return true;

  // Only the destination's first mixer list is tried, whatever the outcome.
  const TMixerControls& destControls = destination->Controls();
  for (int i = 0; i < destControls.Count(); ++i) {
    const MIXERCONTROLA& control = *destControls.Items(i);
    if (!IsMixerList(control)) continue;
    const DWORD values = Prepare(details, control, destination->LineInfo(), true, buffer);
    // The whole list is exchanged at once, so its present values are read first and one item is
    // changed. Without that read, the other sources' items would be overwritten with whatever the
    // buffer held.
    if (values != 0 &&
        mixerGetControlDetailsA(FDeviceHandle, &details, MIXER_GETCONTROLDETAILSF_VALUE) ==
            MMSYSERR_NOERROR &&
        static_cast<DWORD>(ConnIndex) < values) {
      buffer[static_cast<std::size_t>(ConnIndex)] = static_cast<DWORD>(Mute);
      mixerSetControlDetails(FDeviceHandle, &details, MIXER_SETCONTROLDETAILSF_VALUE);
    }
    break;
  }
  return true;
}

bool TAudioMixer::IsCaptureLine(std::int32_t DestIndex, std::int32_t ConnIndex) const {
  Line line{};
  const TMixerDestination* destination = nullptr;
  // The order matters: line.info is null until FindLine succeeds, and the short circuit keeps it
  // from being followed before that.
  return FindLine(FTopology.get(), DestIndex, ConnIndex, line, destination) &&
         line.info->Target.dwType == MIXERLINE_TARGETTYPE_WAVEIN;
}
