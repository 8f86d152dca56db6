// How element lists of ordinary cards become lines: the fixed playback source order,
// the master fallback, and the capture destination's selection list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/winmm/alsa/card_layout.h"
#include "platform/winmm/mmsystem.h"

namespace winmm::alsa {
namespace {

// Builds small element lists by hand, passes them to BuildCardLayout and checks the playback and
// capture lines that come back. Volume, Switch and Enumeration fill in just the fields that tell
// the element kinds apart, and SourceNames reduces a destination to its line names so that order
// can be compared in one step. A control refers to its elements by their position in the input
// list, so the numbers expected in the tests are indexes into that test's own list. Inserting or
// reordering an element therefore means renumbering the expectations below it.
ElementInfo Volume(const std::string& name, unsigned count = 2, unsigned index = 0) {
  ElementInfo e;
  e.name = name;
  e.index = index;
  e.type = ElementType::Integer;
  e.count = count;
  e.max = 31;
  return e;
}

ElementInfo Switch(const std::string& name, unsigned count = 2) {
  ElementInfo e;
  e.name = name;
  e.type = ElementType::Boolean;
  e.count = count;
  e.max = 1;
  return e;
}

ElementInfo Enumeration(const std::string& name, std::vector<std::string> items) {
  ElementInfo e;
  e.name = name;
  e.type = ElementType::Enumerated;
  e.items = std::move(items);
  // Counts e.items because the parameter has just been moved from. The maximum is the last valid
  // item index: three items give 2.
  e.max = static_cast<long>(e.items.size()) - 1;
  return e;
}

std::vector<std::string> SourceNames(const DestinationLayout& destination) {
  std::vector<std::string> names;
  for (const LineLayout& line : destination.sources) names.push_back(line.name);
  return names;
}

// The list is deliberately shuffled. Master becomes the destination line and so is no source; Aux,
// Wave, Rear Mic and FM take their fixed places, and the rest (positions 0, 1, 8 and 9) follow in
// list order. The PCM element has index 1, which shows up in its line name as "PCM 1".
TEST(CardLayout, PlaybackSourcesStandInTheFixedOrderThenTheRestInCardOrder) {
  const std::vector<ElementInfo> elements = {
      Volume("Front Playback Volume"),       Volume("Beep Playback Volume"),
      Volume("FM Playback Volume"),          Volume("Rear Mic Playback Volume", 1),
      Switch("Rear Mic Playback Switch", 1), Volume("Aux Playback Volume"),
      Volume("Wave Playback Volume"),        Volume("Master Playback Volume"),
      Volume("PCM Playback Volume", 2, 1),   Volume("Mic Boost Volume"),
  };
  const CardLayout card = BuildCardLayout(elements);
  const DestinationLayout& playback = card.destinations[kPlayback];
  EXPECT_EQ(playback.line.name, "Master");
  EXPECT_EQ(SourceNames(playback),
            (std::vector<std::string>{"Aux", "Wave", "Rear Mic", "CD Audio", "FM", "Front", "Beep",
                                      "PCM 1", "Mic Boost"}));
  const DWORD types[] = {MIXERLINE_COMPONENTTYPE_SRC_LINE, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT,
                         MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE,
                         MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC,
                         MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER};
  // Component types belong to the slot, not to the element found, so slot 3 has its type too
  // although this card has no CD element.
  for (int s = 0; s < kStandardSources; ++s)
    EXPECT_EQ(playback.sources[s].componentType, types[s]) << s;
  // The missing CD line keeps its slot as an absent entry. Without it FM would move from source 4
  // to source 3.
  EXPECT_FALSE(playback.sources[3].present);
  EXPECT_TRUE(playback.sources[3].controls.empty());

  const LineLayout& mic = playback.sources[2];
  EXPECT_EQ(mic.channels, 1u);
  // Stops the test here if the count is wrong, as the lines below index into the list.
  ASSERT_EQ(mic.controls.size(), 2u);
  EXPECT_EQ(mic.controls[0].kind, ControlKind::Volume);
  // The braces make a list holding the single position 3, the Rear Mic volume; its switch is
  // position 4.
  EXPECT_EQ(mic.controls[0].elements, std::vector<int>{3});
  EXPECT_EQ(mic.controls[1].kind, ControlKind::Mute);
  EXPECT_EQ(mic.controls[1].elements, std::vector<int>{4});
}

// Each row lists its elements in an order that differs from the preference order where it can, so
// a layout that simply took the first element would fail. In the first row PCM comes first, yet
// Speaker wins and PCM is left to be source 1.
TEST(CardLayout, WithoutMasterTheFirstOfSpeakerHeadphoneFrontPcmCarriesTheLevel) {
  struct Case {
    std::vector<std::string> bases;
    std::string master;
    std::string wave;  // what stands at source 1 then
  } const cases[] = {
      {{"PCM", "Headphone", "Speaker"}, "Speaker", "PCM"},
      {{"Front", "Headphone"}, "Headphone", "Wave"},
      {{"PCM", "Front"}, "Front", "PCM"},
      {{"PCM"}, "PCM", "Wave"},  // one element never drives two lines
      {{"Line"}, "Master", "Wave"},
  };
  for (const Case& c : cases) {
    std::vector<ElementInfo> elements;
    for (const std::string& base : c.bases) elements.push_back(Volume(base + " Playback Volume"));
    const CardLayout card = BuildCardLayout(elements);
    EXPECT_EQ(card.destinations[kPlayback].line.name, c.master) << c.bases.front();
    EXPECT_EQ(card.destinations[kPlayback].sources[1].name, c.wave) << c.bases.front();
  }
}

// The enumeration's items come first and in item order, so that an item number is also a source
// number. Aux has a capture volume but is no item, so it is appended as source 3.
TEST(CardLayout, ACaptureSourceEnumerationListsItsItemsAsTheCaptureSources) {
  const std::vector<ElementInfo> elements = {
      Volume("Capture Volume"),
      Switch("Capture Switch"),
      Volume("Mic Playback Volume"),
      Volume("Line Capture Volume"),
      Enumeration("Capture Source", {"Mic", "Line", "Mix"}),
      Volume("Aux Capture Volume"),
  };
  const CardLayout card = BuildCardLayout(elements);
  const DestinationLayout& capture = card.destinations[kCapture];
  EXPECT_EQ(capture.line.componentType, MIXERLINE_COMPONENTTYPE_DST_WAVEIN);
  ASSERT_EQ(capture.line.controls.size(), 3u);
  EXPECT_EQ(capture.line.controls[0].kind, ControlKind::Volume);
  EXPECT_EQ(capture.line.controls[1].kind, ControlKind::Mute);
  EXPECT_EQ(capture.line.controls[2].kind, ControlKind::SourceEnum);
  EXPECT_EQ(capture.line.controls[2].items, 3u);
  EXPECT_EQ(SourceNames(capture), (std::vector<std::string>{"Mic", "Line", "Mix", "Aux"}));
  // Mic has only a playback volume on this card, which must not turn up on the capture side.
  EXPECT_TRUE(capture.sources[0].controls.empty());
  ASSERT_EQ(capture.sources[1].controls.size(), 1u);
  // Line is matched by name to "Line Capture Volume", position 3.
  EXPECT_EQ(capture.sources[1].controls[0].elements, std::vector<int>{3});
}

// With no enumeration, the sources with a capture switch come first, in switch order: Line
// (position 1) is item 0 and Mic (position 3) is item 1. Aux has no switch, so it follows after
// them and is not an item.
TEST(CardLayout, CaptureSwitchesBecomeOneListWhoseItemKIsSourceK) {
  const std::vector<ElementInfo> elements = {
      Volume("Line Playback Volume"),  Switch("Line Capture Switch"),
      Volume("Mic Capture Volume", 1), Switch("Mic Capture Switch", 1),
      Volume("Capture Volume"),        Volume("Aux Capture Volume"),
  };
  const CardLayout card = BuildCardLayout(elements);
  const DestinationLayout& capture = card.destinations[kCapture];
  EXPECT_EQ(SourceNames(capture), (std::vector<std::string>{"Line", "Mic", "Aux"}));
  // Just the volume and the list: this card has no "Capture Switch", so no mute stands between
  // them.
  ASSERT_EQ(capture.line.controls.size(), 2u);
  const ControlLayout& list = capture.line.controls[1];
  EXPECT_EQ(list.kind, ControlKind::SwitchList);
  EXPECT_EQ(list.items, 2u);
  EXPECT_EQ(list.elements, (std::vector<int>{1, 3}));
  // A listed source keeps only its volume: the list carries its switch.
  ASSERT_EQ(capture.sources[1].controls.size(), 1u);
  EXPECT_EQ(capture.sources[1].controls[0].kind, ControlKind::Volume);
  EXPECT_EQ(capture.sources[1].channels, 1u);
}

// The only element is an enumeration that is not a capture source, so it yields no control. The
// playback side still has its fixed slots, while capture sources exist only when elements call for
// them.
TEST(CardLayout, ACardWithoutMixerElementsStillHasBothDestinationsAndTheFiveSources) {
  const CardLayout card = BuildCardLayout({Enumeration("Mic Boost", {"0dB", "20dB"})});
  EXPECT_TRUE(card.destinations[kPlayback].line.controls.empty());
  EXPECT_EQ(card.destinations[kPlayback].sources.size(), std::size_t(kStandardSources));
  EXPECT_TRUE(card.destinations[kCapture].line.controls.empty());
  EXPECT_TRUE(card.destinations[kCapture].sources.empty());
}

// The microphone strip's line (playback source 2): a playback microphone when the card
// has one, else the default source of a sound server's device ("Capture" with a volume
// and a switch; the switch on is sound on, so a mute like any playback switch).
TEST(CardLayout, TheMicrophoneIsAPlaybackMicElseTheCaptureVolumeAndSwitch) {
  struct Case {
    const char* what;
    std::vector<ElementInfo> elements;
    const char* name;  // the microphone line's name; nullptr: absent
    int volume;        // element positions; -1: no such control
    int mute;
  };
  const Case cases[] = {
      {"a sound server's device",
       {Volume("Master Playback Volume"), Switch("Master Playback Switch"),
        Volume("Capture Volume"), Switch("Capture Switch")},
       "Capture",
       2,
       3},
      {"a playback Mic wins over Capture",
       {Volume("Master Playback Volume"), Volume("Capture Volume"), Switch("Capture Switch"),
        Volume("Mic Playback Volume", 1), Switch("Mic Playback Switch", 1)},
       "Mic",
       3,
       4},
      {"a capture-only Mic is no playback line",
       {Volume("Mic Capture Volume"), Switch("Mic Capture Switch"), Volume("Capture Volume"),
        Switch("Capture Switch")},
       "Capture",
       2,
       3},
      {"a Capture volume alone",
       {Volume("Master Volume"), Volume("Capture Volume")},
       nullptr,
       -1,
       -1},
      {"a Capture switch alone",
       {Volume("Master Volume"), Switch("Capture Switch")},
       nullptr,
       -1,
       -1},
  };
  // The fallback needs both halves: a row with only the Capture volume or only its switch must
  // leave the line absent.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CardLayout card = BuildCardLayout(c.elements);
    const LineLayout& mic = card.destinations[kPlayback].sources[2];
    EXPECT_EQ(mic.componentType, DWORD(MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE));
    EXPECT_EQ(mic.present, c.name != nullptr);
    // An absent line is checked for having no controls, and the rest of the row is skipped because
    // there is no name or position to compare.
    if (!c.name) {
      EXPECT_TRUE(mic.controls.empty());
      continue;
    }
    EXPECT_EQ(mic.name, c.name);
    ASSERT_EQ(mic.controls.size(), 2u);
    EXPECT_EQ(mic.controls[0].kind, ControlKind::Volume);
    EXPECT_EQ(mic.controls[0].elements, std::vector<int>{c.volume});
    EXPECT_EQ(mic.controls[1].kind, ControlKind::Mute);
    EXPECT_EQ(mic.controls[1].elements, std::vector<int>{c.mute});
    // Capture elements mark the line as recording: a start leaves its switch.
    EXPECT_EQ(mic.capture, std::string(c.name) == "Capture");
  }

  // On the server's device the other standard sources stay absent, and the capture
  // destination keeps the same two elements.
  const CardLayout server = BuildCardLayout(cases[0].elements);
  // Source 2 is left out because it is the microphone line, which this card does have.
  for (int s : {0, 1, 3, 4}) EXPECT_FALSE(server.destinations[kPlayback].sources[s].present) << s;
  EXPECT_EQ(server.destinations[kPlayback].sources.size(), std::size_t(kStandardSources));
  const LineLayout& capture = server.destinations[kCapture].line;
  ASSERT_EQ(capture.controls.size(), 2u);
  EXPECT_EQ(capture.controls[0].elements, std::vector<int>{2});
  EXPECT_EQ(capture.controls[1].elements, std::vector<int>{3});
}

}  // namespace
}  // namespace winmm::alsa
