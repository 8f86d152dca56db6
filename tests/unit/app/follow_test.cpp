// The strips follow the card's change messages at once, between the ticks: one refresh
// for however many messages come together, the same reads and write-back as a tick.
#include <QCoreApplication>
#include <chrono>
#include <thread>

#include "app_fixture.h"

namespace {

class FollowTest : public AppTest {
 protected:
  // The window with its timer held back: only a change message can move a strip.
  void StartWithoutTicks() {
    Start();
    MainForm->Timer1->SetEnabled(false);
    vcl::ProcessMessages();
    mixer_->log.clear();
  }
  int Reads() const {
    int reads = 0;
    for (const auto& entry : mixer_->log) reads += entry.starts_with("GetControlDetails");
    return reads;
  }
  // One pass of the message loop, as the program's loop makes it.
  static void Turn() { QCoreApplication::processEvents(); }
};

TEST_F(FollowTest, EitherChangeMessageShowsTheStripsOnTheNextTurn) {
  struct Case {
    const char* what;
    bool line;
  } const cases[] = {{"control change", false}, {"line change", true}};
  StartWithoutTicks();
  std::int32_t level = 10000;
  bool muted = false;
  for (const Case& c : cases) {
    level += 5000;
    muted = !muted;
    Volume(1).values = {DWORD(level), DWORD(level)};
    MuteOf(3).values = {muted ? 1u : 0u};
    mixer_->log.clear();
    ASSERT_TRUE(c.line ? mixer_->PostLineChange(0, 3) : mixer_->PostControlChange(0, Volume(1).id))
        << c.what;
    Turn();
    Turn();
    EXPECT_EQ(MainForm->Wave->Position(), 65535 - level) << c.what;
    EXPECT_EQ(MainForm->CDMute->Checked(), muted) << c.what;
    EXPECT_EQ(Reads(), 12) << c.what;  // six lines, level and mute each, once
    // The mute found is written back once, with the level read, as a tick does.
    EXPECT_EQ(Sets().size(), 2u) << c.what;
  }
}

TEST_F(FollowTest, AThousandChangesInASecondGiveAtMostOneRefreshPerTurn) {
  StartWithoutTicks();
  const DWORD wave = Volume(1).id;
  const auto start = std::chrono::steady_clock::now();
  int turns = 0;
  DWORD level = 0;
  for (int i = 1; i <= 1000; ++i) {
    level = DWORD(i) * 61;
    Volume(1).values = {level, level};
    ASSERT_TRUE(mixer_->PostControlChange(0, wave));
    // The changes come ten at a time, a turn of the loop between, over a second.
    if (i % 10 == 0) {
      Turn();
      ++turns;
      std::this_thread::sleep_until(start + std::chrono::milliseconds(i));
    }
  }
  for (int i = 0; i < 3; ++i, ++turns) Turn();
  const int refreshes = Reads() / 12;
  EXPECT_GE(refreshes, 1);
  EXPECT_LE(refreshes, turns);
  EXPECT_EQ(Reads() % 12, 0);
  EXPECT_EQ(MainForm->Wave->Position(), 65535 - std::int32_t(level));
  EXPECT_TRUE(Sets().empty());

  // Quiet again: nothing more is read.
  mixer_->log.clear();
  for (int i = 0; i < 5; ++i) Turn();
  EXPECT_EQ(Reads(), 0);
}

}  // namespace
