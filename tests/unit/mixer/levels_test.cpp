// Reading and writing one line's level and mute state.
#include <string>
#include <vector>

#include "mixer_fixture.h"

using fake::Control;
using fake::Destination;
using fake::Device;
using fake::Line;

namespace {

// Builds small in-memory mixers and checks what ReadVolume and WriteVolume do with one line,
// addressed by destination and connection, where connection -1 is the destination's own line. A
// test installs the fake service, makes the mixer, which opens device 0 and reads its lines, and
// often clears the log so that only the calls under test remain. Results are judged by the values
// handed back and by the logged calls. Tests that loop over cases tear the fixture down at the end
// of each turn.
constexpr DWORD kUniform = MIXERCONTROL_CONTROLF_UNIFORM;
constexpr DWORD kDisabled = MIXERCONTROL_CONTROLF_DISABLED;
constexpr DWORD kMultiple = MIXERCONTROL_CONTROLF_MULTIPLE;

// One destination (id 1) with the given controls and sources (ids 2, 3, ...).
Device OneDestination(std::vector<Control> own, std::vector<std::vector<Control>> sources,
                      DWORD channels = 2) {
  // The destination has two channels whatever the channels argument says; that argument reaches
  // only the sources.
  Destination d{Line{1, 2, "Master", 0, std::move(own)}, {}};
  DWORD id = 2;
  for (auto& controls : sources) d.sources.push_back(Line{id++, channels, "Src", 0, controls});
  Device device;
  device.destinations = {d};
  return device;
}

// The outputs start at 7, 8 and 9, which no case expects from a successful read, so a value left
// untouched can be told from one that was written, -1 included.
struct Read {
  bool answer;
  int left = 7, right = 8, mute = 9;
  bool volumeUnavailable = false, muteUnavailable = false;
};

// The mute flag is an input as well as an output: in some cases ReadVolume leaves the caller's
// value standing, so a test has to choose it beforehand.
Read ReadLine(TAudioMixer& mixer, int dest, int conn, bool muteUnavailableBefore = false) {
  // The empty braces make answer false, while the other members keep their initialisers.
  Read r{};
  r.muteUnavailable = muteUnavailableBefore;
  r.answer =
      mixer.ReadVolume(dest, conn, r.left, r.right, r.mute, r.volumeUnavailable, r.muteUnavailable);
  return r;
}

// Keeps only the writes, in order, for tests where reads in the log do not matter.
std::vector<std::string> Sets(const fake::FakeMixerService& service) {
  std::vector<std::string> sets;
  for (const auto& entry : service.log)
    if (entry.starts_with("Set")) sets.push_back(entry);
  return sets;
}

}  // namespace

TEST_F(MixerTest, WriteSetsControlsInTheLinesOrderEachKindOnce) {
  // Mute stands before volume; a second volume and mute are never written.
  auto& service =
      Install({OneDestination({}, {{fake::Mute(20, 0, kUniform), fake::Volume(21, {0, 0}),
                                    fake::Volume(22, {0, 0}), fake::Mute(23, 0)}})});
  TAudioMixer& mixer = Make();
  // Making the mixer has already logged the opening of the device; without this the whole-log
  // comparison would see those queries too.
  service.log.clear();
  // The right level of -1 takes the left one, so the stereo volume gets 1000 twice, while the
  // uniform mute takes a single value.
  EXPECT_TRUE(mixer.WriteVolume(0, 0, 1000, -1, 1));
  EXPECT_EQ(service.log,
            (std::vector<std::string>{
                "SetControlDetails(dev=0, control=20, channels=1, items=0, values=[1])",
                "SetControlDetails(dev=0, control=21, channels=2, items=0, values=[1000,1000])"}));
}

TEST_F(MixerTest, WriteSendsTheValuesTheControlTakes) {
  struct Case {
    const char* name;
    Control volume;
    DWORD channels;
    int left, right;
    std::string expected;  // the set of the volume control, or "" for none
  };
  // A uniform control takes one value, any other one value per channel of the line. With four
  // channels and levels 500 and 600, the second channel gets 600 and the third and fourth repeat
  // the first: 500, 600, 500, 500. A disabled flag does not stop a write, but a multiple flag
  // does, and so do 32 channels.
  const std::vector<Case> cases = {
      {"uniform sends one value", fake::Volume(20, {0}, kUniform), 2, 500, 600,
       "channels=1, items=0, values=[500]"},
      {"stereo, right -1 takes left", fake::Volume(20, {0, 0}), 2, 500, -1,
       "channels=2, items=0, values=[500,500]"},
      {"stereo, both given", fake::Volume(20, {0, 0}), 2, 500, 600,
       "channels=2, items=0, values=[500,600]"},
      {"further channels follow the first", fake::Volume(20, {0, 0, 0, 0}), 4, 500, 600,
       "channels=4, items=0, values=[500,600,500,500]"},
      {"disabled is still written", fake::Volume(20, {0, 0}, kDisabled), 2, 500, -1,
       "channels=2, items=0, values=[500,500]"},
      {"multiple is passed over", fake::Volume(20, {0, 0}, kMultiple), 2, 500, -1, ""},
      {"more than 31 values is passed over", fake::Volume(20, {}), 32, 500, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto& service = Install({OneDestination({}, {{c.volume}}, c.channels)});
    TAudioMixer& mixer = Make();
    service.log.clear();
    // The answer is true even where no control was written: it tells that the line exists, not
    // that a level was set.
    EXPECT_TRUE(mixer.WriteVolume(0, 0, c.left, c.right, -1));
    const auto sets = Sets(service);
    if (c.expected.empty()) {
      EXPECT_TRUE(sets.empty());
    } else {
      EXPECT_EQ(sets, std::vector<std::string>{"SetControlDetails(dev=0, control=20, " +
                                               c.expected + ")"});
    }
    // Called by hand in each turn so that the mixer goes before its service, and the next Install
    // finds the earlier service in place instead of this turn's fake.
    TearDown();
  }
}

TEST_F(MixerTest, WriteLeavesAloneWhatIsGivenAsMinusOne) {
  auto& service = Install({OneDestination({}, {{fake::Volume(20, {0, 0}), fake::Mute(21, 0)}})});
  TAudioMixer& mixer = Make();
  service.log.clear();
  EXPECT_TRUE(mixer.WriteVolume(0, 0, -1, -1, -1));
  EXPECT_TRUE(service.log.empty());
  // The left level decides whether volume is written at all: with left at -1, the right level of 5
  // is dropped and only the mute goes out, once per channel.
  EXPECT_TRUE(mixer.WriteVolume(0, 0, -1, 5, 1));
  EXPECT_EQ(Sets(service),
            std::vector<std::string>{"SetControlDetails(dev=0, control=21, channels=2, items=0, "
                                     "values=[1,1])"});
}

TEST_F(MixerTest, ReadGivesWhatTheLineHas) {
  struct Case {
    const char* name;
    std::vector<Control> controls;
    int left, right, mute;
    bool volumeUnavailable, muteUnavailable;
  };
  // The last five columns are left, right, mute, volumeUnavailable and muteUnavailable. A value
  // that is not found comes back as -1, not as the caller's old one. Where a disabled volume is
  // followed by an enabled one, the second supplies 400 and 500 and the flag must end up false.
  const std::vector<Case> cases = {
      {"stereo volume and mute",
       {fake::Volume(20, {100, 200}), fake::Mute(21, 1, kUniform)},
       100,
       200,
       1,
       false,
       false},
      {"uniform volume leaves right",
       {fake::Volume(20, {300}, kUniform)},
       300,
       -1,
       -1,
       false,
       true},
      {"mute value other than 0 reads 1", {fake::Mute(21, 5, kUniform)}, -1, -1, 1, true, false},
      {"disabled volume gives no level",
       {fake::Volume(20, {100, 200}, kDisabled), fake::Mute(21, 0)},
       -1,
       -1,
       0,
       true,
       false},
      {"a later enabled volume is used after a disabled one",
       {fake::Volume(20, {1, 1}, kDisabled), fake::Volume(22, {400, 500})},
       400,
       500,
       -1,
       false,
       true},
      {"multiple volume is passed over",
       {fake::Volume(20, {1, 1}, kMultiple)},
       -1,
       -1,
       -1,
       true,
       true},
      {"no controls", {}, -1, -1, -1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Install({OneDestination(c.controls, {})});
    TAudioMixer& mixer = Make();
    // Connection -1 reads the destination line itself, which is why the controls were installed as
    // the destination's own.
    const Read r = ReadLine(mixer, 0, -1);
    EXPECT_TRUE(r.answer);
    EXPECT_EQ(r.left, c.left);
    EXPECT_EQ(r.right, c.right);
    EXPECT_EQ(r.mute, c.mute);
    EXPECT_EQ(r.volumeUnavailable, c.volumeUnavailable);
    EXPECT_EQ(r.muteUnavailable, c.muteUnavailable);
    TearDown();
  }
}

TEST_F(MixerTest, ReadStopsOnceBothValuesAreFoundAndPassesOverFailedGets) {
  auto& service = Install({OneDestination({}, {{fake::Volume(20, {1, 1}), fake::Volume(21, {2, 2}),
                                                fake::Mute(22, 1), fake::Mute(23, 0)}})});
  // The first volume cannot be read, so the search has to go on to control 21 for the level.
  service.Inject({.call = fake::Call::GetControlDetails, .controlId = 20});
  TAudioMixer& mixer = Make();
  service.log.clear();
  const Read r = ReadLine(mixer, 0, 0);
  EXPECT_EQ(r.left, 2);
  EXPECT_EQ(r.mute, 1);
  // Control 20 fails, 21 gives the level 2 and 22 the mute 1. Both values are then known, so
  // control 23 must not appear in the log.
  EXPECT_EQ(service.log, (std::vector<std::string>{
                             "GetControlDetails(dev=0, control=20, channels=2, items=0)",
                             "GetControlDetails(dev=0, control=21, channels=2, items=0)",
                             "GetControlDetails(dev=0, control=22, channels=2, items=0)"}));
}

TEST_F(MixerTest, SourceWithoutMuteUsesItsItemInTheDestinationsMixerList) {
  // Item k of the list is connection k.
  auto& service =
      Install({OneDestination({fake::Volume(10, {0, 0}), fake::MixerList(11, {1, 1, 0})},
                              {{fake::Volume(20, {5, 5})}, {}, {}})});
  TAudioMixer& mixer = Make();
  // Connection 1 has no mute control, so its state comes from item 1 of the list 1, 1, 0;
  // connection 2 below reads item 2, which is 0.
  const Read read = ReadLine(mixer, 0, 1);
  EXPECT_EQ(read.mute, 1);
  EXPECT_FALSE(read.muteUnavailable);
  EXPECT_EQ(ReadLine(mixer, 0, 2).mute, 0);

  service.log.clear();
  EXPECT_TRUE(mixer.WriteVolume(0, 1, -1, -1, 0));
  // A list is written as a whole, so its items are read first and only the connection's own is
  // changed: 1, 1, 0 becomes 1, 0, 0. Without that read the other sources would lose their state.
  EXPECT_EQ(service.log,
            (std::vector<std::string>{"GetControlDetails(dev=0, control=11, channels=1, items=3)",
                                      "SetControlDetails(dev=0, control=11, channels=1, items=3, "
                                      "values=[1,0,0])"}));

  // A connection past the list's items reads no mute and writes nothing.
  fake_->devices[0].destinations[0].line.controls[1] = fake::MixerList(11, {1, 1});
  // Controls are read when the device is opened. Writing the same id opens it again, so the mixer
  // sees the list that now has two items.
  mixer.SetMixerID(0);
  EXPECT_EQ(ReadLine(mixer, 0, 2).mute, -1);
  service.log.clear();
  mixer.WriteVolume(0, 2, -1, -1, 1);
  EXPECT_TRUE(Sets(service).empty());
}

TEST_F(MixerTest, FallbackKeepsTheCallersMuteUnavailableOrWhatADisabledMuteSet) {
  Install({OneDestination({fake::MixerList(11, {1, 0})},
                          {{fake::Volume(20, {5, 5})}, {fake::Mute(30, 0, kDisabled)}})});
  TAudioMixer& mixer = Make();
  EXPECT_TRUE(ReadLine(mixer, 0, 0, true).muteUnavailable);    // the caller's value
  EXPECT_FALSE(ReadLine(mixer, 0, 0, false).muteUnavailable);  // the caller's value
  // The caller passes false, yet the disabled mute turns the flag to true. The control and item 1
  // of the list both hold 0, so this checks the flag and not which of the two was read.
  const Read disabled = ReadLine(mixer, 0, 1, false);
  EXPECT_EQ(disabled.mute, 0);
  EXPECT_TRUE(disabled.muteUnavailable);
}

TEST_F(MixerTest, DestinationLineWithoutMuteHasNoFallback) {
  auto& service =
      Install({OneDestination({fake::Volume(10, {0, 0}), fake::MixerList(11, {1})}, {})});
  TAudioMixer& mixer = Make();
  const Read r = ReadLine(mixer, 0, -1);
  EXPECT_EQ(r.mute, -1);
  EXPECT_TRUE(r.muteUnavailable);
  service.log.clear();
  // The mute asked for here goes nowhere: the list has items for connections, and the destination
  // line is none of them. The volume is still written.
  mixer.WriteVolume(0, -1, 100, -1, 1);
  EXPECT_EQ(Sets(service),
            std::vector<std::string>{"SetControlDetails(dev=0, control=10, channels=2, items=0, "
                                     "values=[100,100])"});
}

TEST_F(MixerTest, BadAddressesAndNoDeviceAnswerFalseAndTouchNothing) {
  struct Case {
    const char* name;
    bool device;
    int dest, conn;
  };
  const std::vector<Case> cases = {
      {"destination past the last", true, 1, -1},
      {"negative destination", true, -1, -1},
      {"connection equal to the count", true, 0, 2},
      {"connection below -1", true, 0, -2},
      {"no device open", false, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two sources make -1, 0 and 1 the valid connections, so 2 and -2 are the nearest bad ones on
    // either side.
    auto& service = Install({OneDestination({fake::Volume(10, {0, 0})}, {{}, {}})});
    TAudioMixer& mixer = Make();
    // Closing comes before the log is cleared, so its own Close call does not count as touching
    // the device.
    if (!c.device) mixer.SetMixerID(-1);
    service.log.clear();
    // The mute flag goes in as true and the volume flag as false; a refused read has to hand both
    // back unchanged, along with 7, 8 and 9.
    const Read r = ReadLine(mixer, c.dest, c.conn, true);
    EXPECT_FALSE(r.answer);
    EXPECT_EQ(std::tie(r.left, r.right, r.mute), std::make_tuple(7, 8, 9));
    EXPECT_FALSE(r.volumeUnavailable);
    EXPECT_TRUE(r.muteUnavailable);
    EXPECT_FALSE(mixer.WriteVolume(c.dest, c.conn, 1, 1, 1));
    EXPECT_TRUE(service.log.empty());
    TearDown();
  }
}
