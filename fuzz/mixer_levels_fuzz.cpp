// ReadVolume and WriteVolume of the mixer component against an in-memory device laid
// out by the input: any number of lines and controls, any types, flags, channel and
// item counts, any values, and calls that fail. The device fills exactly what each
// request asks for, so an exchange larger than the component's 31-value buffer
// overruns it; and every value that reaches the device or comes back to the caller
// must be one that was given, never the buffer's leftovers.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "mixer/AMixer.h"
#include "platform/winmm/mixer_service.h"

namespace {

// Capacity of the component's value buffer, in DWORDs. Exchanged() refuses any larger exchange
// before a value is copied.
constexpr DWORD kDetailValues = 31;

[[noreturn]] void Fail() {
  std::abort();
}

void Check(bool holds) {
  if (!holds) Fail();
}

struct Control {
  MIXERCONTROLA record{};
};

// A control's position in the vector is part of its ID, so the order must not change once the line
// is made.
struct Line {
  MIXERLINEA record{};
  std::vector<Control> controls;
};

struct Destination {
  Line line;
  std::vector<Line> sources;
};

// Four draws in six give a volume or mute control, so that most lines have something the component
// looks for; the rest give list controls or any type at all.
DWORD PickType(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 5)) {
    case 0:
    case 1:
      return MIXERCONTROL_CONTROLTYPE_VOLUME;
    case 2:
    case 3:
      return MIXERCONTROL_CONTROLTYPE_MUTE;
    case 4:
      return in.ConsumeBool() ? MIXERCONTROL_CONTROLTYPE_MIXER : MIXERCONTROL_CONTROLTYPE_MUX;
    default:
      return in.ConsumeIntegral<DWORD>();
  }
}

DWORD PickCount(FuzzedDataProvider& in) {
  // Mostly small, now and then anything a DWORD holds.
  return in.ConsumeBool() ? in.ConsumeIntegralInRange<DWORD>(0, 40) : in.ConsumeIntegral<DWORD>();
}

// The ID must be unique across the whole device, because FindLine returns the first match.
Line MakeLine(FuzzedDataProvider& in, DWORD id) {
  Line line;
  line.record.cbStruct = sizeof(MIXERLINEA);
  line.record.dwLineID = id;
  line.record.cChannels = PickCount(in);
  const int controls = in.ConsumeIntegralInRange(0, 5);
  for (int i = 0; i < controls; ++i) {
    Control c;
    c.record.cbStruct = sizeof(MIXERCONTROLA);
    c.record.dwControlID = id * 16 + static_cast<DWORD>(i);
    c.record.dwControlType = PickType(in);
    c.record.fdwControl =
        in.ConsumeBool() ? in.ConsumeIntegral<DWORD>() : in.ConsumeIntegralInRange<DWORD>(0, 3);
    c.record.cMultipleItems = PickCount(in);
    line.controls.push_back(c);
  }
  line.record.cControls = static_cast<DWORD>(line.controls.size());
  return line;
}

// What the current operation gave the caller or expects to see sent.
struct Expectation {
  // Only a write operation sets this, so a set that arrives during a read, a device selection or
  // the component's construction aborts.
  bool writing = false;
  // For the two levels and the mute state, -1 means "leave it alone", and nothing may then be sent
  // for it.
  std::int32_t left = -1, right = -1, mute = -1, conn = -1;
  // One write may send the volume once and the mute state once; a second send of either aborts.
  bool volumeSent = false, muteSent = false;
  std::vector<std::int64_t> returned;  // every value a get handed out
  DWORD lastListId = 0;
  std::vector<DWORD> lastList;  // the values of the last list read
};

// The device draws its layout, values and failures from the same input as the operations, and
// checks each request against the shared Expectation. It keeps references to both, so they must
// outlive it.
class FuzzMixerService final : public winmm::MixerService {
 public:
  FuzzMixerService(FuzzedDataProvider& in, Expectation& expect) : in_(in), expect_(expect) {
    const int destinations = in.ConsumeIntegralInRange(0, 3);
    // Line IDs start at 1, so control IDs start at 16 and the initial lastListId of 0 matches no
    // control.
    DWORD id = 1;
    for (int d = 0; d < destinations; ++d) {
      Destination destination{MakeLine(in, id++), {}};
      const int sources = in.ConsumeIntegralInRange(0, 6);
      for (int s = 0; s < sources; ++s) destination.sources.push_back(MakeLine(in, id++));
      destination.line.record.cConnections = static_cast<DWORD>(destination.sources.size());
      destinations_.push_back(std::move(destination));
    }
    // The capabilities may claim more destinations than answer.
    cDestinations_ = static_cast<DWORD>(destinations) + in.ConsumeIntegralInRange<DWORD>(0, 2);
  }

  UINT GetNumDevs() override { return 1; }
  MMRESULT Open(HMIXER* phmx, UINT uMxId, DWORD_PTR, DWORD_PTR, DWORD) override {
    // A refused open leaves the caller's handle unwritten and the device as it was.
    if (uMxId != 0 || Fails()) return MMSYSERR_BADDEVICEID;
    *phmx = Handle();
    open_ = true;
    return MMSYSERR_NOERROR;
  }
  MMRESULT Close(HMIXER hmx) override {
    if (!Valid(hmx)) return MMSYSERR_INVALHANDLE;
    open_ = false;
    return MMSYSERR_NOERROR;
  }
  MMRESULT GetDevCaps(UINT_PTR uMxId, MIXERCAPSA* caps, UINT size) override {
    Check(size == sizeof(MIXERCAPSA));
    if (uMxId != 0 || Fails()) return MMSYSERR_BADDEVICEID;
    *caps = MIXERCAPSA{};
    caps->cDestinations = cDestinations_;
    return MMSYSERR_NOERROR;
  }
  MMRESULT GetLineInfo(HMIXER hmx, MIXERLINEA* line, DWORD query) override {
    // Malformed requests and stale handles abort, as they are the component's mistakes; only a bad
    // index or a drawn failure returns an error.
    Check(Valid(hmx) && line->cbStruct == sizeof(MIXERLINEA));
    // With two destinations, index 2 is refused even if the capabilities claimed four. A negative
    // destination arrives as a huge DWORD and is refused here too.
    if (Fails() || line->dwDestination >= destinations_.size()) return MIXERR_INVALLINE;
    const Destination& d = destinations_[line->dwDestination];
    // Kept aside because copying the stored record overwrites the request, and that record has no
    // destination number of its own.
    const DWORD destination = line->dwDestination;
    if (query == MIXER_GETLINEINFOF_DESTINATION) {
      *line = d.line.record;
    } else {
      Check(query == MIXER_GETLINEINFOF_SOURCE);
      if (line->dwSource >= d.sources.size()) return MIXERR_INVALLINE;
      *line = d.sources[line->dwSource].record;
    }
    line->dwDestination = destination;
    return MMSYSERR_NOERROR;
  }
  MMRESULT GetLineControls(HMIXER hmx, MIXERLINECONTROLSA* request, DWORD) override {
    Check(Valid(hmx) && request->cbmxctrl == sizeof(MIXERCONTROLA));
    const Line* line = FindLine(request->dwLineID);
    if (!line || Fails()) return MIXERR_INVALLINE;
    // The array was sized by the caller, so the count must match before the loop below fills it.
    Check(request->cControls == line->controls.size());
    for (std::size_t i = 0; i < line->controls.size(); ++i)
      request->pamxctrl[i] = line->controls[i].record;
    return MMSYSERR_NOERROR;
  }

  MMRESULT GetControlDetails(HMIXER hmx, MIXERCONTROLDETAILS* details, DWORD) override {
    // Checked before the failure is drawn, so even a call that is going to fail must be well
    // formed.
    const DWORD count = Exchanged(hmx, *details);
    // A failed get writes nothing and records nothing, so whatever the buffer held before does not
    // count as given.
    if (Fails()) return MMSYSERR_ERROR;
    auto* values = static_cast<DWORD*>(details->paDetails);
    std::vector<DWORD> given;
    for (DWORD i = 0; i < count; ++i) {
      values[i] = in_.ConsumeIntegral<DWORD>();
      given.push_back(values[i]);
      // Stored as signed, the form in which the component returns it: 0xFFFFFFFF is kept as -1.
      expect_.returned.push_back(static_cast<std::int32_t>(values[i]));
    }
    // Every successful get is remembered, whatever the control's type, since the list fallback
    // must write back the list read last.
    expect_.lastListId = details->dwControlID;
    expect_.lastList = std::move(given);
    return MMSYSERR_NOERROR;
  }

  MMRESULT SetControlDetails(HMIXER hmx, MIXERCONTROLDETAILS* details, DWORD) override {
    const DWORD count = Exchanged(hmx, *details);
    Check(expect_.writing);
    const MIXERCONTROLA& control = FindControl(details->dwControlID);
    const auto* values = static_cast<const DWORD*>(details->paDetails);
    const auto as = [](std::int32_t v) { return static_cast<DWORD>(v); };
    if (control.dwControlType == MIXERCONTROL_CONTROLTYPE_VOLUME) {
      Check(expect_.left != -1 && !expect_.volumeSent);
      expect_.volumeSent = true;
      for (DWORD c = 0; c < count; ++c) {
        // The second value is the right level, or the left one if no right was asked for; all
        // others take the left. Over three channels, left 100 and right 200 must arrive as 100,
        // 200, 100, and left 100 with right -1 as 100 three times.
        const std::int32_t wanted =
            c == 1 ? (expect_.right == -1 ? expect_.left : expect_.right) : expect_.left;
        Check(values[c] == as(wanted));
      }
    } else if (control.dwControlType == MIXERCONTROL_CONTROLTYPE_MUTE) {
      Check(expect_.mute != -1 && !expect_.muteSent);
      expect_.muteSent = true;
      for (DWORD c = 0; c < count; ++c) Check(values[c] == as(expect_.mute));
    } else {
      // The list fallback: the values just read, with the line's item changed.
      Check(expect_.mute != -1 && details->dwControlID == expect_.lastListId);
      Check(count == expect_.lastList.size());
      // If 5, 6, 7 was read and connection 1 is to get mute 1, then 5, 1, 7 must arrive. A
      // negative connection becomes a huge DWORD and matches no item, so the list must come back
      // unchanged.
      for (DWORD c = 0; c < count; ++c)
        Check(values[c] ==
              (c == static_cast<DWORD>(expect_.conn) ? as(expect_.mute) : expect_.lastList[c]));
    }
    // The failure is drawn last, so the values are checked even when the caller is told that the
    // set failed.
    return Fails() ? MMSYSERR_ERROR : MMSYSERR_NOERROR;
  }

 private:
  // An arbitrary non-null token that is compared and never dereferenced.
  static HMIXER Handle() { return reinterpret_cast<HMIXER>(std::uintptr_t{0x51}); }
  bool Valid(HMIXER hmx) const { return open_ && hmx == Handle(); }
  // One call in sixteen fails while input lasts. Once it is spent the provider returns the lowest
  // value, 0, so every later call fails.
  bool Fails() { return in_.ConsumeIntegralInRange(0, 15) == 0; }

  const Line* FindLine(DWORD id) const {
    for (const Destination& d : destinations_) {
      if (d.line.record.dwLineID == id) return &d.line;
      for (const Line& s : d.sources)
        if (s.record.dwLineID == id) return &s;
    }
    return nullptr;
  }

  const MIXERCONTROLA& FindControl(DWORD id) const {
    const Line* line = FindLine(id / 16);
    Check(line != nullptr && id % 16 < line->controls.size());
    return line->controls[id % 16].record;
  }

  // The values one exchange carries; it must fit the caller's buffer.
  DWORD Exchanged(HMIXER hmx, const MIXERCONTROLDETAILS& details) const {
    Check(Valid(hmx));
    Check(details.cbStruct == sizeof(MIXERCONTROLDETAILS) && details.cbDetails == sizeof(DWORD));
    Check(details.paDetails != nullptr);
    const MIXERCONTROLA& control = FindControl(details.dwControlID);
    const bool uniform = (control.fdwControl & MIXERCONTROL_CONTROLF_UNIFORM) != 0;
    // One channel for a uniform control, else those of the line the control belongs to.
    Check(details.cChannels >= 1);
    Check(details.cChannels ==
          (uniform ? 1 : FindLine(details.dwControlID / 16)->record.cChannels));
    // Multiplied in 64 bits, because 65536 channels of 65536 items would wrap to 0 in a DWORD and
    // pass the limit. An item count of 0 means a plain control and counts as 1.
    const std::uint64_t count =
        std::uint64_t{details.cChannels} * std::max<std::uint64_t>(1, details.cMultipleItems);
    Check(count <= kDetailValues);
    return static_cast<DWORD>(count);
  }

  FuzzedDataProvider& in_;
  Expectation& expect_;
  std::vector<Destination> destinations_;
  DWORD cDestinations_ = 0;
  bool open_ = false;
};

std::int32_t PickLevel(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      return -1;
    case 1:
      return in.ConsumeIntegral<std::int32_t>();
    default:
      return in.ConsumeIntegralInRange<std::int32_t>(0, 65535);
  }
}

// A value of -1 passes without a matching get, as it is how a read reports that it found nothing.
bool Given(const Expectation& expect, std::int32_t value) {
  return value == -1 ||
         std::find(expect.returned.begin(), expect.returned.end(), value) != expect.returned.end();
}

// Makes one call on the component. The indexes reach past both ends of what the device can hold,
// and the expectation is cleared first so that values from an earlier operation cannot excuse a
// wrong one now.
void Operate(FuzzedDataProvider& in, TAudioMixer& mixer, Expectation& expect) {
  const auto dest = in.ConsumeIntegralInRange<std::int32_t>(-2, 3);
  const auto conn = in.ConsumeIntegralInRange<std::int32_t>(-2, 7);
  expect = Expectation{};
  expect.conn = conn;
  switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0:
      mixer.SetMixerID(in.ConsumeIntegralInRange(-1, 1));
      return;
    case 1:
    case 2: {
      // A marker that shows whether a refused read touched its outputs.
      constexpr std::int32_t kUntouched = -7;
      std::int32_t left = kUntouched, right = kUntouched, mute = kUntouched;
      // Both flags start from a drawn value, so a refused read that sets them to either state can
      // be noticed.
      const bool before = in.ConsumeBool();
      bool volumeUnavailable = before, muteUnavailable = before;
      if (!mixer.ReadVolume(dest, conn, left, right, mute, volumeUnavailable, muteUnavailable)) {
        Check(left == kUntouched && right == kUntouched && mute == kUntouched);
        Check(volumeUnavailable == before && muteUnavailable == before);
        return;
      }
      Check(Given(expect, left) && Given(expect, right));
      Check(mute == -1 || mute == 0 || mute == 1 || Given(expect, mute));
      Check(volumeUnavailable == (left == -1));
      // A level 0xFFFFFFFF reads as -1, "no level", and the search goes on: only then may
      // a right channel stand without a left one.
      const bool allOnesRead =
          std::find(expect.returned.begin(), expect.returned.end(), -1) != expect.returned.end();
      if (left == -1 && !allOnesRead) Check(right == -1);
      return;
    }
    default:
      expect.writing = true;
      // These must be in place before WriteVolume runs, since the device compares against them
      // during the call.
      expect.left = PickLevel(in);
      expect.right = PickLevel(in);
      expect.mute = in.ConsumeIntegralInRange(-1, 1);
      mixer.WriteVolume(dest, conn, expect.left, expect.right, expect.mute);
      return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  Expectation expect;
  auto service = std::make_unique<FuzzMixerService>(in, expect);
  auto previous = winmm::InstallMixerService(std::move(service));
  {
    // The inner scope destroys the component while the fuzzed service is still installed, so any
    // call made on the way out still reaches it.
    TAudioMixer mixer(nullptr);
    // The cap bounds the time one input can take; an operation that starts on the last bytes
    // finishes on the provider's lowest values.
    for (int op = 0; op < 64 && in.remaining_bytes() > 0; ++op) Operate(in, mixer, expect);
  }
  winmm::InstallMixerService(std::move(previous));
  return 0;
}
