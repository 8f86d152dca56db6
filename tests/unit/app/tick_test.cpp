// The polling tick: the strips follow the mixer, and a changed mute state is written back.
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
  Volume(-1).values = {5, 5};
  for (int i = 0; i < 50 && MainForm->Master->Position() != 65530; ++i) {
    vcl::ProcessMessages();
    usleep(20000);
  }
  EXPECT_EQ(MainForm->Master->Position(), 65530);
}
