// The polling tick: the strips follow the mixer, and a changed mute state is written back.
#include <unistd.h>

#include <chrono>

#include "app_fixture.h"

TEST_F(AppTest, TickMovesTheSliderToAnExternalLevelWithoutWriting) {
  Start();
  Volume(1).values = {20000, 20000};
  mixer_->log.clear();
  Tick();
  EXPECT_EQ(MainForm->Wave->Position(), 45535);
  EXPECT_TRUE(Sets().empty());
}

TEST_F(AppTest, AnExternalMuteIsWrittenBackOnceWithTheLeftLevelOnBothChannels) {
  Start();
  Volume(3).values = {30000, 10000};
  MuteOf(3).values = {1};
  mixer_->log.clear();
  Tick();
  EXPECT_TRUE(MainForm->CDMute->Checked());
  EXPECT_EQ(Sets(), (std::vector<std::string>{
                        "SetControlDetails(dev=0, control=109, channels=2, items=0, "
                        "values=[30000,30000])",
                        "SetControlDetails(dev=0, control=110, channels=1, items=0, values=[1])"}));
  mixer_->log.clear();
  Tick();
  Tick();
  EXPECT_TRUE(Sets().empty());
}

TEST_F(AppTest, LinesWithoutLevelOrMuteShowBottomAndChecked) {
  mixer_->devices[0].destinations[0].sources[2].controls.clear();  // microphone
  Start();
  Tick();
  EXPECT_EQ(MainForm->Mic->Position(), 65535);
  EXPECT_TRUE(MainForm->MicMute->Checked());
}

TEST_F(AppTest, AStripWhoseReadFailsKeepsItsControls) {
  // Only four sources: the MIDI strip's line does not exist.
  mixer_->devices[0].destinations[0].sources.pop_back();
  Start();
  MainForm->Midi->SetPosition(1234);
  Volume(3).values = {100, 100};  // the CD strip, read just before
  MuteOf(3).values = {1};
  Tick();
  EXPECT_EQ(MainForm->CD->Position(), 65435);
  EXPECT_EQ(MainForm->Midi->Position(), 1234);
  EXPECT_FALSE(MainForm->MidiMute->Checked());
}

TEST_F(AppTest, AControlThatFailsToReadThisTimeKeepsTheStripAndWritesNothing) {
  Start();
  Volume(3).values = {30000, 30000};
  Tick();
  ASSERT_EQ(MainForm->CD->Position(), 35535);
  mixer_->log.clear();
  // A transient error on the CD line's mute control, then on its level control.
  for (const DWORD control : {110u, 109u}) {
    Volume(3).values = {20000, 20000};
    mixer_->Inject({.call = fake::Call::GetControlDetails, .controlId = control});
    Tick();
    EXPECT_EQ(MainForm->CD->Position(), 35535) << control;
    EXPECT_FALSE(MainForm->CDMute->Checked()) << control;
    EXPECT_TRUE(Sets().empty()) << control;
    mixer_->ClearFailures();
    Volume(3).values = {30000, 30000};
  }
  Tick();  // read again: shown as it is
  EXPECT_EQ(MainForm->CD->Position(), 35535);
  EXPECT_TRUE(Sets().empty());
}

TEST_F(AppTest, TheTimerPollsEveryTenthOfASecond) {
  Start();
  EXPECT_TRUE(MainForm->Timer1->Enabled());
  EXPECT_EQ(MainForm->Timer1->Interval(), 100u);
  // The master line changes again each time the slider has shown it: the moments the
  // slider moves are the ticks. A late tick is made up by the next, so the mean period
  // over ten of them stays near the interval on a busy machine.
  using Clock = std::chrono::steady_clock;
  std::vector<Clock::time_point> shown;
  DWORD level = 5;
  Volume(-1).values = {level, level};
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  while (shown.size() < 11 && Clock::now() < deadline) {
    vcl::ProcessMessages();
    if (MainForm->Master->Position() == int(65535 - level)) {
      shown.push_back(Clock::now());
      level += 5;
      Volume(-1).values = {level, level};
    }
    usleep(1000);
  }
  ASSERT_EQ(shown.size(), 11u);
  const auto period =
      std::chrono::duration_cast<std::chrono::milliseconds>(shown.back() - shown.front()) / 10;
  EXPECT_GE(period.count(), 85);
  EXPECT_LE(period.count(), 160);
}
