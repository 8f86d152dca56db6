// The mixer component over the ALSA service on the virtual card, with amixer as the
// other program: the six strips' lines, change events, and a card that vanishes.
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "alsa_backend.h"
#include "mixer/AMixer.h"
#include "mixer_control_id.h"
#include "platform/winmm/alsa/level_scale.h"

namespace alsa_test {
namespace {

using winmm::alsa::RawRange;
using winmm::alsa::ToLevel;

class MixerTest : public VcardTest {
 protected:
  void SetUp() override {
    VcardTest::SetUp();
    previous_ = winmm::InstallMixerService(winmm::CreateAlsaMixerService());
  }
  void TearDown() override {
    mixer_.reset();
    winmm::InstallMixerService(std::move(previous_));
    VcardTest::TearDown();
  }

  TAudioMixer& Mixer(const std::string& devices = vcard::kCard) {
    vcard::Environment::UseDevices(devices);
    mixer_ = std::make_unique<TAudioMixer>(nullptr);
    EXPECT_EQ(mixer_->MixerID(), 0);
    return *mixer_;
  }

  DWORD ControlId(int dest, int conn, DWORD type) const {
    return ControlIdOf(*mixer_, dest, conn, type);
  }

  struct Reading {
    std::int32_t left = -7, right = -7, mute = -7;
    bool volumeUnavailable = false, muteUnavailable = false;
    bool answered = false;
  };
  Reading Read(int dest, int conn) {
    Reading r;
    r.answered = mixer_->ReadVolume(dest, conn, r.left, r.right, r.mute, r.volumeUnavailable,
                                    r.muteUnavailable);
    return r;
  }

  std::unique_ptr<winmm::MixerService> previous_;
  std::unique_ptr<TAudioMixer> mixer_;
};

TEST_F(MixerTest, EachStripDrivesTheElementItsNamePromises) {
  TAudioMixer& mixer = Mixer();
  struct Strip {
    int conn;
    const char* element;
    std::int32_t level;
    std::vector<long> raw;  // per channel
  } const strips[] = {
      {-1, "Master", 65535, {87, 87}}, {1, "PCM", 0, {0, 0}},    {0, "Line", 20000, {9, 9}},
      {2, "Mic", 65535, {31}},         {3, "CD", 13107, {6, 6}}, {4, "Synth", 32767, {63, 63}},
  };
  for (const Strip& strip : strips) {
    // The main window writes the slider's level with Right = -1: both channels take it.
    EXPECT_TRUE(mixer.WriteVolume(0, strip.conn, strip.level, -1, -1)) << strip.element;
    EXPECT_EQ(vcard::Sget(vcard::kCard, strip.element).raw, strip.raw) << strip.element;
  }
}

TEST_F(MixerTest, StereoWritesSetEachChannel) {
  TAudioMixer& mixer = Mixer();
  EXPECT_TRUE(mixer.WriteVolume(0, 1, 65535, 0, -1));
  EXPECT_EQ(vcard::Sget(vcard::kCard, "PCM").raw, (std::vector<long>{255, 0}));
  EXPECT_TRUE(mixer.WriteVolume(0, 1, 13107, -1, -1));
  EXPECT_EQ(vcard::Sget(vcard::kCard, "PCM").raw, (std::vector<long>{51, 51}));
}

TEST_F(MixerTest, WhatAmixerSetsIsWhatTheNextReadGives) {
  Mixer();
  ASSERT_EQ(vcard::Amixer(vcard::kCard, "sset Synth 127,0 mute").status, 0);
  Reading synth = Read(0, 4);
  EXPECT_TRUE(synth.answered);
  EXPECT_EQ(synth.left, 65535);
  EXPECT_EQ(synth.right, 0);
  EXPECT_EQ(synth.mute, 1);
  EXPECT_FALSE(synth.volumeUnavailable);
  EXPECT_FALSE(synth.muteUnavailable);

  ASSERT_EQ(vcard::Amixer(vcard::kCard, "sset Mic 20 unmute").status, 0);
  const Reading mic = Read(0, 2);  // mono: one uniform level
  EXPECT_EQ(mic.left, std::int32_t(ToLevel(20, RawRange{0, 31, 1})));
  EXPECT_EQ(mic.right, -1);
  EXPECT_EQ(mic.mute, 0);
}

TEST_F(MixerTest, MuteIsTheInverseOfTheCardsSwitch) {
  TAudioMixer& mixer = Mixer();
  EXPECT_TRUE(mixer.WriteVolume(0, -1, -1, -1, 1));
  EXPECT_EQ(vcard::Sget(vcard::kCard, "Master").on, (std::vector<bool>{false, false}));
  EXPECT_EQ(Read(0, -1).mute, 1);
  ASSERT_EQ(vcard::Amixer(vcard::kCard, "sset Master unmute").status, 0);
  EXPECT_EQ(Read(0, -1).mute, 0);
}

TEST_F(MixerTest, SliderStepsOnACoarseElementNeverStick) {
  TAudioMixer& mixer = Mixer();
  // Line is 0..31 (about 2114 levels a step); the slider moves 1 % (655) at a time and
  // each poll reads the card back, as the main window does.
  long raw = 16;
  for (int step = 0; step < 3; ++step) {
    EXPECT_TRUE(mixer.WriteVolume(0, 0, Read(0, 0).left + 655, -1, -1));
    EXPECT_EQ(vcard::Sget(vcard::kCard, "Line").raw, (std::vector<long>{raw + 1, raw + 1}));
    ++raw;
  }
  EXPECT_TRUE(mixer.WriteVolume(0, 0, Read(0, 0).left - 655, -1, -1));
  EXPECT_EQ(vcard::Sget(vcard::kCard, "Line").raw, (std::vector<long>{raw - 1, raw - 1}));
  // The level the card already has leaves it where it is.
  EXPECT_TRUE(mixer.WriteVolume(0, 0, Read(0, 0).left, -1, -1));
  EXPECT_EQ(vcard::Sget(vcard::kCard, "Line").raw, (std::vector<long>{raw - 1, raw - 1}));
}

TEST_F(MixerTest, ACaptureSourceIsSelectedThroughTheCaptureSwitchList) {
  TAudioMixer& mixer = Mixer(vcard::kSwitchesCard);
  // Capture sources have no mute of their own: item k of the list stands for source k.
  EXPECT_EQ(Read(1, 1).mute, 1);  // Mic captures
  EXPECT_EQ(Read(1, 0).mute, 0);  // Line does not
  EXPECT_TRUE(mixer.WriteVolume(1, 0, -1, -1, 1));
  EXPECT_EQ(vcard::Cget(vcard::kSwitchesCard, "Line Capture Switch"), "on,on");
  EXPECT_EQ(vcard::Cget(vcard::kSwitchesCard, "Mic Capture Switch"), "on");
  EXPECT_EQ(vcard::Cget(vcard::kSwitchesCard, "CD Capture Switch"), "off,off");
}

TEST_F(MixerTest, AChangeMadeByAmixerRaisesAControlChangeEvent) {
  TAudioMixer& mixer = Mixer();
  std::vector<std::pair<std::int32_t, std::int32_t>> changes;
  mixer.SetOnControlChange([&](vcl::TObject* sender, std::int32_t handle, std::int32_t id) {
    EXPECT_EQ(sender, &mixer);
    changes.emplace_back(handle, id);
  });
  const auto handle =
      static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(mixer.DeviceHandle()));
  struct Case {
    const char* args;
    int dest, conn;
    DWORD type;
  } const cases[] = {
      {"sset PCM 10", 0, 1, MIXERCONTROL_CONTROLTYPE_VOLUME},
      {"sset CD mute", 0, 3, MIXERCONTROL_CONTROLTYPE_MUTE},
      {"cset name='Capture Source' CD", 1, -1, MIXERCONTROL_CONTROLTYPE_MUX},
  };
  for (const Case& c : cases) {
    changes.clear();
    const std::int32_t id = static_cast<std::int32_t>(ControlId(c.dest, c.conn, c.type));
    ASSERT_EQ(vcard::Amixer(vcard::kCard, c.args).status, 0) << c.args;
    EXPECT_TRUE(PumpUntil([&] { return !changes.empty(); })) << c.args;
    // amixer may write one channel at a time: one event each, all for that control.
    for (const auto& [mixerH, changed] : changes) {
      EXPECT_EQ(mixerH, handle) << c.args;
      EXPECT_EQ(changed, id) << c.args;
    }
  }
}

TEST_F(MixerTest, ACardThatVanishesFailsQuietlyAndTheNextSelectionFindsTheRest) {
  TAudioMixer& mixer = Mixer(std::string(vcard::kCard) + "," + vcard::kSecondCard);
  ASSERT_EQ(mixer.DeviceCount(), 2);
  EXPECT_STREQ(mixer.DeviceCaps().szPname, "Virtual Card");
  int lineChanges = 0;
  mixer.SetOnLineChange([&](vcl::TObject*, std::int32_t, std::int32_t) { ++lineChanges; });

  vcard::Environment::Get().Remove(vcard::kCard);
  EXPECT_TRUE(PumpUntil([&] { return lineChanges > 0; }));

  // The tree stays until the device is closed; the values are gone.
  const Reading master = Read(0, -1);
  EXPECT_TRUE(master.answered);
  EXPECT_EQ(master.left, -1);
  EXPECT_EQ(master.mute, -1);
  EXPECT_TRUE(master.volumeUnavailable);
  EXPECT_TRUE(master.muteUnavailable);
  EXPECT_TRUE(mixer.WriteVolume(0, 1, 1000, -1, 0));
  MIXERLINEA line{};
  line.cbStruct = sizeof line;
  EXPECT_EQ(mixerGetLineInfoA(mixer.DeviceHandle(), &line, MIXER_GETLINEINFOF_DESTINATION),
            MMSYSERR_NODRIVER);

  mixer.SetMixerID(1);  // only one card is left now
  EXPECT_EQ(mixer.MixerID(), -1);
  mixer.SetMixerID(0);
  ASSERT_EQ(mixer.MixerID(), 0);
  EXPECT_STREQ(mixer.DeviceCaps().szPname, "Second Card");
  EXPECT_EQ(Read(0, -1).left, std::int32_t(ToLevel(70, RawRange{0, 87, 1})));
}

TEST_F(MixerTest, ACardThatComesBackIsOpenedAgainAndNothingWrittenMeanwhileReachesIt) {
  TAudioMixer& mixer = Mixer();
  ASSERT_TRUE(mixer.WriteVolume(0, 1, 0, -1, -1));  // PCM to 0
  int lineChanges = 0;
  mixer.SetOnLineChange([&](vcl::TObject*, std::int32_t, std::int32_t) { ++lineChanges; });
  vcard::Environment::Get().Remove(vcard::kCard);
  ASSERT_TRUE(PumpUntil([&] { return lineChanges > 0; }));
  EXPECT_EQ(Read(0, 1).left, -1);
  EXPECT_TRUE(mixer.WriteVolume(0, 1, 65535, -1, 1));  // goes nowhere

  vcard::Environment::Get().Reset(vcard::kCard);  // the card is back, at its defaults
  ASSERT_TRUE(PumpUntil([&] { return Read(0, 1).left != -1; }));
  EXPECT_EQ(mixer.MixerID(), 0);
  EXPECT_EQ(Read(0, 1).left, std::int32_t(ToLevel(200, RawRange{0, 255, 1})));
  EXPECT_EQ(Read(0, 1).mute, 0);
  EXPECT_EQ(vcard::Sget(vcard::kCard, "PCM").raw, (std::vector<long>{200, 200}));

  // The strips live again: writes reach the card and its changes raise events.
  EXPECT_TRUE(mixer.WriteVolume(0, 1, 0, -1, -1));
  EXPECT_EQ(vcard::Sget(vcard::kCard, "PCM").raw, (std::vector<long>{0, 0}));
  int controlChanges = 0;
  mixer.SetOnControlChange([&](vcl::TObject*, std::int32_t, std::int32_t) { ++controlChanges; });
  ASSERT_EQ(vcard::Amixer(vcard::kCard, "sset CD 5").status, 0);
  EXPECT_TRUE(PumpUntil([&] { return controlChanges > 0; }));
}

TEST_F(MixerTest, AVanishedCardIsNoticedByAReadEvenWithoutItsEvent) {
  Mixer();
  vcard::Environment::Get().Remove(vcard::kCard);
  // No message processing in between: the read itself finds the card gone.
  EXPECT_EQ(Read(0, 1).left, -1);
  EXPECT_EQ(Read(0, 1).mute, -1);
  vcl::ProcessMessages();
}

}  // namespace
}  // namespace alsa_test
