// Hiding to the notification area and coming back, over a recording notification area.
#include "app_fixture.h"
#include "platform/desktop/key_requests.h"
#include "platform/desktop/shellapi.h"
#include "platform/desktop/winuser.h"
#include "platform/vcl/application.h"
#include "tray/TrayIcon.h"

namespace {

bool AppWindowVisible() {
  return IsWindowVisible(vcl::Application->Handle());
}

}  // namespace

TEST_F(AppTest, MinimizeHidesToOneIconAndAClickBringsTheWindowBack) {
  Start();
  MainForm->Show();
  MainForm->MinimizeButton->Click();
  EXPECT_TRUE(MainForm->Minimized());
  EXPECT_FALSE(MainForm->Visible());
  ASSERT_EQ(desktop_->Icons().size(), 1u);
  // The title, and Master as its strip shows it below.
  const std::string tip = fake::FakeDesktop::Tip(desktop_->Icons().begin()->second);
  EXPECT_TRUE(tip.starts_with(vcl::Application->Title() + "\n")) << tip;
  EXPECT_TRUE(AppWindowVisible());  // minimised until the tick hides it
  Tick();
  EXPECT_FALSE(AppWindowVisible());
  EXPECT_EQ(desktop_->Icons().size(), 1u);  // kept while hidden

  // A double click: the first press and release restore, the rest does nothing more.
  desktop_->Mouse(WM_LBUTTONDOWN);
  desktop_->Mouse(WM_LBUTTONUP);
  EXPECT_TRUE(MainForm->Visible());
  EXPECT_FALSE(MainForm->Minimized());
  desktop_->Mouse(WM_LBUTTONDBLCLK);
  desktop_->Mouse(WM_LBUTTONUP);
  desktop_->Mouse(WM_RBUTTONDOWN);
  desktop_->Mouse(WM_RBUTTONUP);
  EXPECT_EQ(desktop_->Icons().size(), 1u);  // not at the click: at the next tick

  const std::size_t calls = desktop_->Calls.size();
  Tick();
  EXPECT_TRUE(desktop_->Icons().empty());
  EXPECT_FALSE(MainForm->TrayIconShown());
  Tick();
  EXPECT_EQ(desktop_->Calls.size(), calls + 1);  // released once
}

TEST_F(AppTest, MinimizeBeforeTheTickUsesTheIconThatIsStillThere) {
  Start();
  MainForm->MinimizeButton->Click();
  TTrayIcon* first = MainForm->TrayIcon();
  desktop_->Mouse(WM_LBUTTONDOWN);
  desktop_->Mouse(WM_LBUTTONUP);
  MainForm->MinimizeButton->Click();
  EXPECT_EQ(MainForm->TrayIcon(), first);
  EXPECT_EQ(desktop_->Icons().size(), 1u);
  Tick();
  EXPECT_EQ(desktop_->Icons().size(), 1u);
}

// No notification area: the box, the window stays, and the flag says shown, so the
// stored value does not start the next run hidden.
TEST_F(AppTest, ARefusedIconLeavesTheWindowShownAndTheFlagClear) {
  Start();
  MainForm->Show();
  desktop_->Refuse = true;
  vcl::DispatchGuarded([] { MainForm->MinimizeButton->Click(); });
  EXPECT_EQ(errors_, (std::vector<std::string>{"Cannot create shell notification icon."}));
  EXPECT_TRUE(MainForm->Visible());
  EXPECT_FALSE(MainForm->Minimized());
  Tick();
  EXPECT_FALSE(MainForm->TrayIconShown());
  EXPECT_TRUE(MainForm->Visible());
  MainForm->ExitSequence();
  EXPECT_EQ(Stored("minimized"), 0);
}

TEST_F(AppTest, SavedWhileHiddenTheFlagIsStoredAndStartsTheProgramInTheArea) {
  Start();
  MainForm->MinimizeButton->Click();
  MainForm->ExitSequence();
  EXPECT_EQ(Stored("minimized"), 1);
  delete OptionsForm;
  delete MainForm;

  Start();
  EXPECT_FALSE(vcl::Application->ShowMainForm());
  EXPECT_EQ(desktop_->Icons().size(), 1u);
  desktop_->Mouse(WM_LBUTTONDOWN);
  desktop_->Mouse(WM_LBUTTONUP);
  EXPECT_TRUE(MainForm->Visible());
  EXPECT_FALSE(MainForm->Minimized());
}

// At login the panel may come a moment after the program: a stored flag keeps the window
// hidden while a notification area may still come, and shows it after 10 s without one.
TEST_F(AppTest, WithoutANotificationAreaAStoredFlagWaitsForOneThenShows) {
  struct Case {
    const char* name;
    bool areaComes;  // a notification area appears while the program waits
    bool timeUp;     // the wait's 10 s are over before it comes
    bool visible;
    std::size_t icons;
  };
  const std::vector<Case> cases = {
      {"the area comes in time: the icon goes in, the window stays hidden", true, false, false, 1},
      {"no area in 10 s: the window shows, no icon", false, true, true, 0},
      {"the area comes after the window showed: no icon", true, true, true, 0},
      {"nothing yet: hidden, still waiting", false, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store({{"x", 120},
           {"y", 91},
           {"height", 379},
           {"width", 544},
           {"master", 0},
           {"wave", 0},
           {"aux", 0},
           {"mic", 0},
           {"cd", 0},
           {"midi", 0},
           {"usebox", 1},
           {"minimized", 1}});
    desktop_->Refuse = true;
    Start();
    EXPECT_FALSE(vcl::Application->ShowMainForm());
    EXPECT_TRUE(errors_.empty());
    vcl::TTimer* wait = nullptr;
    for (int i = 0; i < MainForm->ComponentCount(); ++i)
      if (auto* timer = dynamic_cast<vcl::TTimer*>(MainForm->Components(i));
          timer && timer->Interval() == 10000)
        wait = timer;
    ASSERT_NE(wait, nullptr);
    EXPECT_TRUE(wait->Enabled());
    MainForm->Perform(WM_TASKBARCREATED, 0, 0);  // another area's news: still none for us
    if (c.timeUp) wait->Timer();
    if (c.areaComes) {
      desktop_->Refuse = false;
      MainForm->Perform(WM_TASKBARCREATED, 0, 0);
    }
    EXPECT_EQ(MainForm->Visible(), c.visible);
    EXPECT_EQ(desktop_->Icons().size(), c.icons);
    EXPECT_EQ(wait->Enabled(), !c.areaComes && !c.timeUp);
    // A start that gave up waiting is shown for good: stored, the flag says so.
    EXPECT_EQ(MainForm->Minimized(), !c.timeUp);
    MainForm->ExitSequence();
    EXPECT_EQ(Stored("minimized"), c.timeUp ? 0 : 1);
    TearDown();
    SetUp();
  }
}

TEST_F(AppTest, ANotificationAreaThatWentAwayBringsTheHiddenWindowBack) {
  Start();
  MainForm->MinimizeButton->Click();
  MainForm->Perform(WM_TASKBARGONE, 0, 0);
  EXPECT_TRUE(MainForm->Visible());
  EXPECT_FALSE(MainForm->Minimized());
  Tick();
  EXPECT_EQ(MainForm->TrayIcon(), nullptr);
}

// Another start asks for the window: hidden in the area or waiting for one, it comes
// back, and the icon goes at the next tick.
TEST_F(AppTest, AShowRequestBringsTheHiddenWindowBack) {
  for (const bool waitingForArea : {false, true}) {
    SCOPED_TRACE(waitingForArea ? "a hidden start waiting for an area" : "hidden in the area");
    if (waitingForArea) {
      Store(StoredKey({{"minimized", 1}}));
      desktop_->Refuse = true;
    }
    Start();
    if (!waitingForArea) MainForm->MinimizeButton->Click();
    ASSERT_FALSE(MainForm->Visible());
    MainForm->Perform(WM_SHOWREQUEST, 0, 0);
    EXPECT_TRUE(MainForm->Visible());
    EXPECT_FALSE(MainForm->Minimized());
    desktop_->Refuse = false;
    MainForm->Perform(WM_TASKBARCREATED, 0, 0);  // no longer waited for
    Tick();
    EXPECT_TRUE(desktop_->Icons().empty());
    EXPECT_TRUE(MainForm->Visible());
    TearDown();
    SetUp();
  }
}

TEST_F(AppTest, PaintingAndTheTickKeepTheApplicationWindowHidden) {
  Start();
  ShowWindow(vcl::Application->Handle(), SW_RESTORE);
  MainForm->FormPaint(MainForm);
  EXPECT_FALSE(AppWindowVisible());
  ShowWindow(vcl::Application->Handle(), SW_SHOW);
  Tick();
  EXPECT_FALSE(AppWindowVisible());
}
