// The ALSA mixer service on the virtual card: the topology it reports, the checks on
// callers' records, and values exchanged with amixer running as another program.
#include <algorithm>
#include <cstring>

#include "alsa_backend.h"
#include "platform/winmm/alsa/level_scale.h"

namespace alsa_test {
namespace {

using winmm::alsa::RawRange;
using winmm::alsa::ToLevel;

struct ExpectedSource {
  const char* name;
  DWORD componentType;
  DWORD channels;
  DWORD volumeFlags;
  DWORD steps;
};

// Fixes the order and the control layout that the other tests lean on: they address playback
// sources by number (0 Line, 1 PCM, 2 Mic) and take control 0 as the volume and control 1 as the
// mute.
TEST_F(ServiceTest, TheVirtualCardsPlaybackLinesStandInTheFixedOrder) {
  const HMIXER mixer = Open();
  const MIXERLINEA master = Line(mixer, 0);
  EXPECT_STREQ(master.szName, "Master");
  EXPECT_EQ(master.dwComponentType, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS);
  EXPECT_EQ(master.cChannels, 2u);
  EXPECT_EQ(master.cConnections, 6u);
  const std::vector<MIXERCONTROLA> masterControls = Controls(mixer, master);
  ASSERT_EQ(masterControls.size(), 2u);
  EXPECT_EQ(masterControls[0].dwControlType, MIXERCONTROL_CONTROLTYPE_VOLUME);
  EXPECT_EQ(masterControls[0].fdwControl, 0u);
  EXPECT_EQ(masterControls[0].Bounds.dwMinimum, 0u);
  EXPECT_EQ(masterControls[0].Bounds.dwMaximum, 65535u);
  // The steps are the width of the element's raw range, 0 to 87 for Master, while the bounds a
  // caller sees stay 0 to 65535.
  EXPECT_EQ(masterControls[0].Metrics.cSteps, 87u);
  EXPECT_EQ(masterControls[1].dwControlType, MIXERCONTROL_CONTROLTYPE_MUTE);
  EXPECT_EQ(masterControls[1].fdwControl, MIXERCONTROL_CONTROLF_UNIFORM);

  // Mic is mono, so its volume is marked uniform: with one channel there is nothing to set apart.
  // Headphone comes after the five standard sources, as an extra element of this card.
  const ExpectedSource expected[] = {
      {"Line", MIXERLINE_COMPONENTTYPE_SRC_LINE, 2, 0, 31},
      {"PCM", MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 2, 0, 255},
      {"Mic", MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, 1, MIXERCONTROL_CONTROLF_UNIFORM, 31},
      {"CD", MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC, 2, 0, 31},
      {"Synth", MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER, 2, 0, 127},
      {"Headphone", MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED, 2, 0, 63},
  };
  // Starts with the destination's identifier, so a source that reused it would fail too: a query
  // by identifier has no other field to tell the lines apart.
  std::vector<DWORD> seenIds = {master.dwLineID};
  for (int s = 0; s < 6; ++s) {
    SCOPED_TRACE(expected[s].name);
    const MIXERLINEA line = Line(mixer, 0, s);
    EXPECT_STREQ(line.szName, expected[s].name);
    EXPECT_EQ(line.dwComponentType, expected[s].componentType);
    EXPECT_EQ(line.cChannels, expected[s].channels);
    EXPECT_EQ(line.fdwLine, MIXERLINE_LINEF_SOURCE | MIXERLINE_LINEF_ACTIVE);
    EXPECT_EQ(line.dwDestination, 0u);
    EXPECT_EQ(line.dwSource, DWORD(s));
    EXPECT_STREQ(line.Target.szPname, "Virtual Card");
    const std::vector<MIXERCONTROLA> controls = Controls(mixer, line);
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[0].dwControlType, MIXERCONTROL_CONTROLTYPE_VOLUME);
    EXPECT_EQ(controls[0].fdwControl, expected[s].volumeFlags);
    EXPECT_EQ(controls[0].Metrics.cSteps, expected[s].steps);
    EXPECT_EQ(controls[1].dwControlType, MIXERCONTROL_CONTROLTYPE_MUTE);
    EXPECT_EQ(std::find(seenIds.begin(), seenIds.end(), line.dwLineID), seenIds.end());
    seenIds.push_back(line.dwLineID);
  }
}

// The sources of the capture line come from the items of the card's Capture Source enumeration, so
// source k, item k of the MUX control and the k-th name below have to stay in step.
TEST_F(ServiceTest, TheCaptureDestinationListsTheSourceEnumerationsItems) {
  const HMIXER mixer = Open();
  const MIXERLINEA capture = Line(mixer, 1);
  EXPECT_STREQ(capture.szName, "Capture");
  EXPECT_EQ(capture.dwComponentType, MIXERLINE_COMPONENTTYPE_DST_WAVEIN);
  EXPECT_EQ(capture.cChannels, 2u);
  ASSERT_EQ(capture.cConnections, 4u);
  const std::vector<MIXERCONTROLA> controls = Controls(mixer, capture);
  ASSERT_EQ(controls.size(), 3u);
  EXPECT_EQ(controls[0].dwControlType, MIXERCONTROL_CONTROLTYPE_VOLUME);
  EXPECT_EQ(controls[0].Metrics.cSteps, 63u);
  EXPECT_EQ(controls[1].dwControlType, MIXERCONTROL_CONTROLTYPE_MUTE);
  EXPECT_EQ(controls[2].dwControlType, MIXERCONTROL_CONTROLTYPE_MUX);
  // MULTIPLE because the list has four values, UNIFORM because both channels share one selection;
  // a caller therefore passes one channel and four values, though the line is stereo.
  EXPECT_EQ(controls[2].fdwControl, MIXERCONTROL_CONTROLF_MULTIPLE | MIXERCONTROL_CONTROLF_UNIFORM);
  EXPECT_EQ(controls[2].cMultipleItems, 4u);
  const char* names[] = {"Mic", "CD", "Line", "Mix"};
  for (int s = 0; s < 4; ++s) EXPECT_STREQ(Line(mixer, 1, s).szName, names[s]);

  // The items' texts name the source lines they stand for.
  std::vector<MIXERCONTROLDETAILS_LISTTEXTA> texts(4);
  // Built by hand because the Details helper assumes 4-byte values, while a list text takes 72
  // bytes (4 + 4 + 64).
  MIXERCONTROLDETAILS details{};
  details.cbStruct = sizeof details;
  details.dwControlID = controls[2].dwControlID;
  details.cChannels = 1;
  details.cMultipleItems = 4;
  details.cbDetails = sizeof(MIXERCONTROLDETAILS_LISTTEXTA);
  details.paDetails = texts.data();
  ASSERT_EQ(service_->GetControlDetails(mixer, &details, MIXER_GETCONTROLDETAILSF_LISTTEXT),
            MMSYSERR_NOERROR);
  for (int k = 0; k < 4; ++k) {
    EXPECT_STREQ(texts[k].szName, names[k]);
    EXPECT_EQ(texts[k].dwParam1, Line(mixer, 1, k).dwLineID);
  }
}

// An element the card lacks still holds its place, so PCM stays source 1 and Mic source 2 on a
// card without Line. The empty line gets a longer name, no controls, and the DISCONNECTED flag in
// place of ACTIVE.
TEST_F(ServiceTest, ACardLackingLineAndCdStillListsThemWithoutControls) {
  const HMIXER mixer = Open(vcard::kBareCard);
  const MIXERLINEA master = Line(mixer, 0);
  ASSERT_EQ(master.cConnections, 6u);  // the five standard ones and Headphone
  const struct {
    const char* name;
    DWORD controls;
    DWORD flags;
  } expected[] = {
      {"Line In", 0, MIXERLINE_LINEF_SOURCE | MIXERLINE_LINEF_DISCONNECTED},
      {"PCM", 2, MIXERLINE_LINEF_SOURCE | MIXERLINE_LINEF_ACTIVE},
      {"Mic", 2, MIXERLINE_LINEF_SOURCE | MIXERLINE_LINEF_ACTIVE},
      {"CD Audio", 0, MIXERLINE_LINEF_SOURCE | MIXERLINE_LINEF_DISCONNECTED},
      {"Synth", 2, MIXERLINE_LINEF_SOURCE | MIXERLINE_LINEF_ACTIVE},
      {"Headphone", 2, MIXERLINE_LINEF_SOURCE | MIXERLINE_LINEF_ACTIVE},
  };
  for (int s = 0; s < 6; ++s) {
    const MIXERLINEA line = Line(mixer, 0, s);
    EXPECT_STREQ(line.szName, expected[s].name);
    EXPECT_EQ(line.cControls, expected[s].controls) << expected[s].name;
    EXPECT_EQ(line.fdwLine, expected[s].flags) << expected[s].name;
  }
  // An empty line answers an empty control query.
  MIXERLINECONTROLSA request{};
  // cControls and pamxctrl stay zero: that matches the line's count of 0, so the query succeeds
  // without a buffer.
  request.cbStruct = sizeof request;
  request.dwLineID = Line(mixer, 0, 0).dwLineID;
  request.cbmxctrl = sizeof(MIXERCONTROLA);
  EXPECT_EQ(service_->GetLineControls(mixer, &request, MIXER_GETLINECONTROLSF_ALL),
            MMSYSERR_NOERROR);
}

// Headphone moves up to be the destination and must not appear twice, so the six sources of a full
// card become five. The 63 steps show that the line takes its range from the Headphone element and
// not just its name.
TEST_F(ServiceTest, WithoutMasterTheHeadphoneElementCarriesThePlaybackLine) {
  const HMIXER mixer = Open(vcard::kNoMasterCard);
  const MIXERLINEA line = Line(mixer, 0);
  EXPECT_STREQ(line.szName, "Headphone");
  EXPECT_EQ(Controls(mixer, line)[0].Metrics.cSteps, 63u);
  EXPECT_EQ(line.cConnections, 5u);  // the five standard sources, Headphone not again
}

// Device numbers run over the cards that open, not over the list's entries: no_such_card is
// skipped, so vcard, third in the list, is device 1 and there is no device 2.
TEST_F(ServiceTest, DevicesAreTheListedCardsThatOpenInListOrder) {
  vcard::Environment::UseDevices("vcard_second, no_such_card ,vcard");
  EXPECT_EQ(service_->GetNumDevs(), 2u);
  MIXERCAPSA caps{};
  ASSERT_EQ(service_->GetDevCaps(0, &caps, sizeof caps), MMSYSERR_NOERROR);
  EXPECT_STREQ(caps.szPname, "Second Card");
  EXPECT_EQ(caps.cDestinations, 2u);
  ASSERT_EQ(service_->GetDevCaps(1, &caps, sizeof caps), MMSYSERR_NOERROR);
  EXPECT_STREQ(caps.szPname, "Virtual Card");
  EXPECT_EQ(service_->GetDevCaps(2, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(service_->GetDevCaps(0, &caps, 40), MMSYSERR_INVALPARAM);

  vcard::Environment::UseDevices("");
  EXPECT_EQ(service_->GetNumDevs(), 0u);
  HMIXER handle = nullptr;
  EXPECT_EQ(service_->Open(&handle, 0, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
}

// Two handles on the same card are independent: closing the first leaves the second working, and
// the closed value is refused both by a second Close and by a query.
TEST_F(ServiceTest, HandlesStaySmallAndAClosedOneIsRefused) {
  const HMIXER first = Open();
  const HMIXER second = Open();
  EXPECT_NE(first, second);
  // The mixer component's events pass the handle on as a 32-bit integer, so it has to be a small
  // number rather than a heap address.
  EXPECT_LT(reinterpret_cast<std::uintptr_t>(second), 0x10000u);
  EXPECT_EQ(service_->Close(first), MMSYSERR_NOERROR);
  EXPECT_EQ(service_->Close(first), MMSYSERR_INVALHANDLE);
  MIXERLINEA line{};
  line.cbStruct = sizeof line;
  EXPECT_EQ(service_->GetLineInfo(first, &line, MIXER_GETLINEINFOF_DESTINATION),
            MMSYSERR_INVALHANDLE);
  EXPECT_EQ(service_->GetLineInfo(second, &line, MIXER_GETLINEINFOF_DESTINATION), MMSYSERR_NOERROR);
}

TEST_F(ServiceTest, LinesAndControlsAreFoundAgainByTheirIdentifiers) {
  const HMIXER mixer = Open();
  const MIXERLINEA pcm = Line(mixer, 0, 1);
  MIXERLINEA byId{};
  byId.cbStruct = sizeof byId;
  byId.dwLineID = pcm.dwLineID;
  ASSERT_EQ(service_->GetLineInfo(mixer, &byId, MIXER_GETLINEINFOF_LINEID), MMSYSERR_NOERROR);
  // Compares whole records, bytes after the names' terminators included. This works because both
  // start zeroed and MIXERLINEA has no padding, and it demands the same answer from both kinds of
  // query.
  EXPECT_EQ(std::memcmp(&byId, &pcm, sizeof pcm), 0);

  const MIXERCONTROLA mute = Controls(mixer, pcm)[1];
  MIXERCONTROLA found{};
  MIXERLINECONTROLSA request{};
  request.cbStruct = sizeof request;
  // dwLineID stays 0 in the request: the control's identifier is enough, and the service fills in
  // the line that owns it.
  request.dwControlID = mute.dwControlID;
  request.cControls = 1;
  request.cbmxctrl = sizeof found;
  request.pamxctrl = &found;
  ASSERT_EQ(service_->GetLineControls(mixer, &request, MIXER_GETLINECONTROLSF_ONEBYID),
            MMSYSERR_NOERROR);
  EXPECT_EQ(std::memcmp(&found, &mute, sizeof mute), 0);
  EXPECT_EQ(request.dwLineID, pcm.dwLineID);
}

// Each case in the table starts from a valid request and spoils one field, so the result points at
// that field alone. Reads and writes get the same record, as both have to apply the same checks.
TEST_F(ServiceTest, MalformedRequestsAreRefused) {
  const HMIXER mixer = Open();
  const MIXERCONTROLA volume = Control(mixer, 0, 1, MIXERCONTROL_CONTROLTYPE_VOLUME);
  const MIXERCONTROLA mux = Control(mixer, 1, -1, MIXERCONTROL_CONTROLTYPE_MUX);
  std::vector<DWORD> values(8);
  struct Case {
    const char* what;
    MIXERCONTROLA control;
    std::function<void(MIXERCONTROLDETAILS&)> spoil;
    MMRESULT expected;
  } const cases[] = {
      {"short record", volume, [](auto& d) { d.cbStruct = 24; }, MMSYSERR_INVALPARAM},
      {"value size", volume, [](auto& d) { d.cbDetails = 2; }, MMSYSERR_INVALPARAM},
      {"no channel", volume, [](auto& d) { d.cChannels = 0; }, MMSYSERR_INVALPARAM},
      {"more channels than the line", volume, [](auto& d) { d.cChannels = 3; },
       MMSYSERR_INVALPARAM},
      {"items on a volume", volume, [](auto& d) { d.cMultipleItems = 1; }, MMSYSERR_INVALPARAM},
      {"too few items", mux, [](auto& d) { d.cMultipleItems = 3; }, MMSYSERR_INVALPARAM},
      {"no buffer", volume, [](auto& d) { d.paDetails = nullptr; }, MMSYSERR_INVALPARAM},
      {"no such control", volume, [](auto& d) { d.dwControlID = 999; }, MIXERR_INVALCONTROL},
  };
  for (const Case& c : cases) {
    MIXERCONTROLDETAILS details = Details(c.control, 2, values);
    // Details was asked for two channels, which suits the stereo volume. The MUX is uniform, so it
    // drops to one; otherwise the channel count could be what is refused, and the case would not
    // test its item count.
    if (c.control.cMultipleItems) details.cChannels = 1;
    c.spoil(details);
    EXPECT_EQ(service_->GetControlDetails(mixer, &details, MIXER_GETCONTROLDETAILSF_VALUE),
              c.expected)
        << c.what;
    EXPECT_EQ(service_->SetControlDetails(mixer, &details, MIXER_SETCONTROLDETAILSF_VALUE),
              c.expected)
        << c.what;
  }
  MIXERCONTROLDETAILS details = Details(volume, 2, values);
  EXPECT_EQ(service_->GetControlDetails(mixer, &details, 0x7), MMSYSERR_INVALFLAG);

  MIXERLINEA line{};
  line.cbStruct = 100;
  EXPECT_EQ(service_->GetLineInfo(mixer, &line, MIXER_GETLINEINFOF_DESTINATION),
            MMSYSERR_INVALPARAM);
  line.cbStruct = sizeof line;
  line.dwDestination = 2;
  EXPECT_EQ(service_->GetLineInfo(mixer, &line, MIXER_GETLINEINFOF_DESTINATION), MIXERR_INVALLINE);
  line.dwDestination = 0;
  line.dwSource = 6;
  EXPECT_EQ(service_->GetLineInfo(mixer, &line, MIXER_GETLINEINFOF_SOURCE), MIXERR_INVALLINE);

  // Three records, so the buffer has room for the count asked; what is refused is a count other
  // than the line's two.
  MIXERCONTROLA records[3];
  MIXERLINECONTROLSA request{};
  request.cbStruct = sizeof request;
  request.dwLineID = Line(mixer, 0).dwLineID;
  request.cControls = 3;  // the line has two
  request.cbmxctrl = sizeof(MIXERCONTROLA);
  request.pamxctrl = records;
  EXPECT_EQ(service_->GetLineControls(mixer, &request, MIXER_GETLINECONTROLSF_ALL),
            MMSYSERR_INVALPARAM);
  request.cControls = 2;
  request.cbmxctrl = 100;
  EXPECT_EQ(service_->GetLineControls(mixer, &request, MIXER_GETLINECONTROLSF_ALL),
            MMSYSERR_INVALPARAM);
}

// Walks the lines of both destinations and reads each control into a buffer four values longer
// than needed; the tail must keep its filler, and the values before it must all be overwritten.
TEST_F(ServiceTest, ReadsNeverWritePastTheValuesTheCallerAskedFor) {
  const HMIXER mixer = Open();
  // Larger than 65535, the top level, and neither 0 nor 1, so no level, switch or list value can
  // be taken for it.
  constexpr DWORD kCanary = 0xC0FFEE;
  for (DWORD d = 0; d < 2; ++d) {
    const MIXERLINEA destination = Line(mixer, d);
    // -1 stands for the destination itself. The cast keeps the comparison signed: against an
    // unsigned count -1 would turn into a huge number and the loop would not run.
    for (int s = -1; s < int(destination.cConnections); ++s) {
      const MIXERLINEA line = Line(mixer, d, s);
      for (const MIXERCONTROLA& control : Controls(mixer, line)) {
        SCOPED_TRACE(control.szName);
        const bool uniform = control.fdwControl & MIXERCONTROL_CONTROLF_UNIFORM;
        const DWORD channels = uniform ? 1 : line.cChannels;
        const DWORD count = channels * std::max<DWORD>(1, control.cMultipleItems);
        std::vector<DWORD> values(count + 4, kCanary);
        MIXERCONTROLDETAILS details = Details(control, channels, values);
        ASSERT_EQ(service_->GetControlDetails(mixer, &details, MIXER_GETCONTROLDETAILSF_VALUE),
                  MMSYSERR_NOERROR);
        for (DWORD i = 0; i < count; ++i) EXPECT_NE(values[i], kCanary);
        for (DWORD i = count; i < count + 4; ++i) EXPECT_EQ(values[i], kCanary);
      }
    }
  }
}

TEST_F(ServiceTest, LevelsWrittenReachTheCardAsAmixerShowsThem) {
  const HMIXER mixer = Open();
  struct Case {
    int source;
    const char* element;
    std::vector<DWORD> levels;  // one value: written to every channel
    // The card's own steps, rounded to the nearest: PCM has 255 steps of 257 levels, so 32768 /
    // 257 is just over 127.5 and gives 128. Headphone has 63 steps of about 1040.2 levels, so
    // 21845 gives exactly 21 and 43690 gives 42.
    std::vector<long> raw;
  } const cases[] = {
      {-1, "Master", {65535, 0}, {87, 0}},
      {1, "PCM", {32768}, {128, 128}},
      {2, "Mic", {65535}, {31}},
      {4, "Synth", {0, 65535}, {0, 127}},
      {5, "Headphone", {21845, 43690}, {21, 42}},
  };
  for (const Case& c : cases) {
    const MIXERCONTROLA volume = Control(mixer, 0, c.source, MIXERCONTROL_CONTROLTYPE_VOLUME);
    EXPECT_EQ(Set(mixer, volume, c.levels, DWORD(c.levels.size())), MMSYSERR_NOERROR);
    EXPECT_EQ(vcard::Sget(vcard::kCard, c.element).raw, c.raw) << c.element;
  }
}

TEST_F(ServiceTest, AChangeMadeByAmixerIsReadAtOnce) {
  const HMIXER mixer = Open();
  const MIXERCONTROLA volume = Control(mixer, 0, 0, MIXERCONTROL_CONTROLTYPE_VOLUME);
  const RawRange line{0, 31, 1};
  ASSERT_EQ(vcard::Amixer(vcard::kCard, "sset Line 10,20").status, 0);
  // Levels between the ends are computed with ToLevel, so the test does not repeat the scale's
  // rounding; the ends are written out below, since full and silent have to be exactly 65535 and
  // 0.
  EXPECT_EQ(Get(mixer, volume, 2), (std::vector<DWORD>{ToLevel(10, line), ToLevel(20, line)}));
  ASSERT_EQ(vcard::Amixer(vcard::kCard, "sset Line 31,0").status, 0);
  EXPECT_EQ(Get(mixer, volume, 2), (std::vector<DWORD>{65535, 0}));
  // A uniform read gives the first channel.
  EXPECT_EQ(Get(mixer, volume, 1), (std::vector<DWORD>{65535}));

  // A handle that keeps reading, as a poll does, is told of changes another way by the
  // card (without a system call per read); a change still shows at the next read.
  for (int i = 0; i < 100; ++i) Get(mixer, volume, 2);
  const struct { long left, right; } changes[] = {{5, 6}, {31, 31}, {0, 1}};
  for (const auto& c : changes) {
    const std::string args = "sset Line " + std::to_string(c.left) + "," + std::to_string(c.right);
    ASSERT_EQ(vcard::Amixer(vcard::kCard, args).status, 0);
    EXPECT_EQ(Get(mixer, volume, 2),
              (std::vector<DWORD>{ToLevel(c.left, line), ToLevel(c.right, line)}))
        << args;
  }
}

TEST_F(ServiceTest, MuteIsTheInverseOfTheCardsSwitch) {
  const HMIXER mixer = Open();
  const MIXERCONTROLA micMute = Control(mixer, 0, 2, MIXERCONTROL_CONTROLTYPE_MUTE);
  const MIXERCONTROLA pcmMute = Control(mixer, 0, 1, MIXERCONTROL_CONTROLTYPE_MUTE);
  EXPECT_EQ(Get(mixer, micMute), std::vector<DWORD>{1});  // the card starts with Mic off
  EXPECT_EQ(Get(mixer, pcmMute), std::vector<DWORD>{0});
  ASSERT_EQ(vcard::Amixer(vcard::kCard, "sset Mic unmute").status, 0);
  EXPECT_EQ(Get(mixer, micMute), std::vector<DWORD>{0});

  EXPECT_EQ(Set(mixer, pcmMute, {1}), MMSYSERR_NOERROR);
  EXPECT_EQ(vcard::Sget(vcard::kCard, "PCM").on, (std::vector<bool>{false, false}));
  EXPECT_EQ(Set(mixer, pcmMute, {0}), MMSYSERR_NOERROR);
  EXPECT_EQ(vcard::Sget(vcard::kCard, "PCM").on, (std::vector<bool>{true, true}));
  // One channel still on is not muted.
  ASSERT_EQ(vcard::Amixer(vcard::kCard, "sset PCM mute").status, 0);
  // Setting the switch by its control name gives the two channels different states. The mute reads
  // 0 as long as one channel is on, and 1 only with both off.
  ASSERT_EQ(vcard::Amixer(vcard::kCard, "cset name='PCM Playback Switch' off,on").status, 0);
  EXPECT_EQ(Get(mixer, pcmMute), std::vector<DWORD>{0});
}

TEST_F(ServiceTest, TheCaptureSourceEnumerationIsASingleSelectList) {
  const HMIXER mixer = Open();
  const MIXERCONTROLA mux = Control(mixer, 1, -1, MIXERCONTROL_CONTROLTYPE_MUX);
  // One value per item in the order Mic, CD, Line, Mix, so a 1 in front means Mic is recorded and,
  // below, a 1 in third place means Line.
  EXPECT_EQ(Get(mixer, mux), (std::vector<DWORD>{1, 0, 0, 0}));
  ASSERT_EQ(vcard::Amixer(vcard::kCard, "cset name='Capture Source' Line").status, 0);
  EXPECT_EQ(Get(mixer, mux), (std::vector<DWORD>{0, 0, 1, 0}));
  // Setting another item moves the selection there, even with the old one still set.
  EXPECT_EQ(Set(mixer, mux, {0, 1, 1, 0}), MMSYSERR_NOERROR);
  // Item 1 is CD: of the two items set, Line (2) was already selected, so the new one wins. The
  // card reports the item's number here, not its name.
  EXPECT_EQ(vcard::Cget(vcard::kCard, "Capture Source"), "1");
  // A single-select list needs an item set, so all zeros are refused and the card keeps CD, as the
  // next read confirms.
  EXPECT_EQ(Set(mixer, mux, {0, 0, 0, 0}), MIXERR_INVALVALUE);
  EXPECT_EQ(vcard::Cget(vcard::kCard, "Capture Source"), "1");
}

// This card has a capture switch for each source, so several can record at once and the list is a
// MIXER control rather than a MUX.
TEST_F(ServiceTest, CaptureSwitchesAreAMultipleSelectList) {
  const HMIXER mixer = Open(vcard::kSwitchesCard);
  const MIXERCONTROLA list = Control(mixer, 1, -1, MIXERCONTROL_CONTROLTYPE_MIXER);
  EXPECT_EQ(list.fdwControl, MIXERCONTROL_CONTROLF_MULTIPLE | MIXERCONTROL_CONTROLF_UNIFORM);
  ASSERT_EQ(list.cMultipleItems, 3u);
  const char* sources[] = {"Line", "Mic", "CD"};
  for (int k = 0; k < 3; ++k) EXPECT_STREQ(Line(mixer, 1, k).szName, sources[k]);

  EXPECT_EQ(Get(mixer, list), (std::vector<DWORD>{0, 1, 0}));
  ASSERT_EQ(vcard::Amixer(vcard::kSwitchesCard, "sset Line cap").status, 0);
  EXPECT_EQ(Get(mixer, list), (std::vector<DWORD>{1, 1, 0}));
  // A write states the whole set: Mic, still on from before, is turned off because its value is 0.
  // One value covers both channels of the stereo Line and CD switches.
  EXPECT_EQ(Set(mixer, list, {1, 0, 1}), MMSYSERR_NOERROR);
  EXPECT_EQ(vcard::Cget(vcard::kSwitchesCard, "Line Capture Switch"), "on,on");
  EXPECT_EQ(vcard::Cget(vcard::kSwitchesCard, "Mic Capture Switch"), "off");
  EXPECT_EQ(vcard::Cget(vcard::kSwitchesCard, "CD Capture Switch"), "on,on");
}

}  // namespace
}  // namespace alsa_test
