// The hidden window's icon beyond the click: the wheel moves Master, a middle click
// toggles its mute, and the tip tells Master's level, following the card.
#include <QCoreApplication>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "platform/desktop/shellapi.h"
#include "platform/vcl/application.h"

namespace {

constexpr DWORD kStep = 3277;  // a twentieth of 65535

class TrayActionsTest : public AppTest {
 protected:
  // The window hidden to its icon, the card's Master at Level and unmuted.
  void StartHidden(DWORD Level) {
    Start();
    SetMaster(Level, false);
    MainForm->MinimizeButton->Click();
    Tick();
    mixer_->log.clear();
  }
  // Another program sets the card's Master; nothing tells the window yet.
  void SetMaster(DWORD Level, bool Muted) {
    Volume(-1).values = {Level, Level};
    MuteOf(-1).values = {Muted ? 1u : 0u};
  }
  DWORD MasterLevel() { return Volume(-1).values[0]; }
  bool MasterMuted() { return MuteOf(-1).values[0] != 0; }
  void Wheel(int Notches) { desktop_->Mouse(TrayWheelMessage(Notches)); }
  void MiddleClick() {
    desktop_->Mouse(WM_MBUTTONDOWN);
    desktop_->Mouse(WM_MBUTTONUP);
  }
  std::string Tip() const { return fake::FakeDesktop::Tip(desktop_->Icons().begin()->second); }
  std::string TipSaying(const std::string& Master) const {
    return vcl::Application->Title() + "\n" + Master;
  }
  // Writes to Master's line, each its level and its mute.
  int Writes() const { return static_cast<int>(Sets().size()) / 2; }
};

TEST_F(TrayActionsTest, EachNotchMovesMasterOneStepThroughItsChangeHandler) {
  struct Case {
    const char* what;
    DWORD from;
    std::vector<int> notches;  // one message each
    DWORD to;
  } const cases[] = {
      {"up is louder", 30000, {1}, 30000 + kStep},
      {"down is softer", 30000, {-1}, 30000 - kStep},
      {"five up and three down: two up", 30000, {1, 1, 1, 1, 1, -1, -1, -1}, 30000 + 2 * kStep},
      {"notches that came together", 30000, {5, -3}, 30000 + 2 * kStep},
      {"no further than full", 64000, {1, 1}, 65535},
      {"no further than silence", 1000, {-1}, 0},
      {"more than the range holds", 30000, {-200}, 0},
  };
  StartHidden(30000);
  for (const Case& c : cases) {
    SetMaster(c.from, false);
    Tick();
    mixer_->log.clear();
    int notches = 0;
    for (const int n : c.notches) {
      Wheel(n);
      notches += std::abs(n);
    }
    EXPECT_EQ(MasterLevel(), c.to) << c.what;
    EXPECT_FALSE(MasterMuted()) << c.what;
    // The strip shows what it wrote, as after a move of its slider, and so does a read.
    EXPECT_EQ(MainForm->Master->Position(), 65535 - static_cast<int>(c.to)) << c.what;
    EXPECT_EQ(Writes(), std::min(notches, 20)) << c.what;
    Tick();
    EXPECT_EQ(MainForm->Master->Position(), 65535 - static_cast<int>(c.to)) << c.what;
    EXPECT_TRUE(desktop_->Icons().size() == 1 && !MainForm->Visible()) << c.what;
  }
}

// Another program moved Master since the last tick: the notch starts from there, not
// from the strip's stale place.
TEST_F(TrayActionsTest, ANotchStartsFromTheCardsPresentLevel) {
  StartHidden(30000);
  SetMaster(50000, true);
  Wheel(-1);
  EXPECT_EQ(MasterLevel(), 50000 - kStep);
  EXPECT_TRUE(MasterMuted());
  EXPECT_TRUE(MainForm->MasterMute->Checked());
}

TEST_F(TrayActionsTest, AMiddleClickTogglesMastersMuteAsTheBoxDoes) {
  StartHidden(30000);
  MiddleClick();
  EXPECT_TRUE(MasterMuted());
  EXPECT_TRUE(MainForm->MasterMute->Checked());
  EXPECT_EQ(MasterLevel(), 30000u);
  EXPECT_EQ(Writes(), 1);  // the box's click: level and mute at once
  MiddleClick();
  EXPECT_FALSE(MasterMuted());
  EXPECT_FALSE(MainForm->MasterMute->Checked());

  // From the card's mute, should another program have changed it since the tick.
  SetMaster(30000, true);
  MiddleClick();
  EXPECT_FALSE(MasterMuted());

  // The other buttons leave the mute alone; a double click is two clicks.
  mixer_->log.clear();
  desktop_->Mouse(WM_RBUTTONDOWN);
  desktop_->Mouse(WM_RBUTTONUP);
  desktop_->Mouse(WM_MBUTTONDOWN);
  EXPECT_EQ(Writes(), 0);
  desktop_->Mouse(WM_MBUTTONUP);
  desktop_->Mouse(WM_MBUTTONDBLCLK);
  desktop_->Mouse(WM_MBUTTONUP);
  EXPECT_FALSE(MasterMuted());
  EXPECT_EQ(Writes(), 2);
  EXPECT_FALSE(MainForm->Visible());
}

TEST_F(TrayActionsTest, TheTipTellsMastersLevelAndFollowsTheCard) {
  StartHidden(30000);
  EXPECT_EQ(Tip(), TipSaying("Master 46 %"));  // 45.8 %
  Wheel(1);
  EXPECT_EQ(Tip(), TipSaying("Master 51 %"));
  MiddleClick();
  EXPECT_EQ(Tip(), TipSaying("Master muted"));

  // Another program's changes: at the tick, and at once where the card tells of them.
  SetMaster(65535, false);
  Tick();
  EXPECT_EQ(Tip(), TipSaying("Master 100 %"));
  SetMaster(0, false);
  MainForm->Timer1->SetEnabled(false);
  ASSERT_TRUE(mixer_->PostControlChange(0, Volume(-1).id));
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(Tip(), TipSaying("Master 0 %"));
}

// The tip is there from the icon's first moment, also on a start hidden in the area.
TEST_F(TrayActionsTest, ANewIconTellsMasterAtOnce) {
  Store(StoredKey({{"minimized", 1}, {"master", 65535 - 40000}}));
  Start();
  ASSERT_EQ(desktop_->Icons().size(), 1u);
  EXPECT_EQ(Tip(), TipSaying("Master 61 %"));
}

}  // namespace
