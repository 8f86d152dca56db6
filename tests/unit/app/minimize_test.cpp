// Hiding to the notification area and coming back, over a recording notification area.
#include "app_fixture.h"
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
  EXPECT_EQ(fake::FakeDesktop::Tip(desktop_->Icons().begin()->second), vcl::Application->Title());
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

TEST_F(AppTest, ARefusedIconLeavesTheWindowShownWithBothFlagsSet) {
  Start();
  MainForm->Show();
  desktop_->Refuse = true;
  vcl::DispatchGuarded([] { MainForm->MinimizeButton->Click(); });
  EXPECT_EQ(errors_, (std::vector<std::string>{"Cannot create shell notification icon."}));
  EXPECT_TRUE(MainForm->Visible());
  EXPECT_TRUE(MainForm->Minimized());
  EXPECT_TRUE(MainForm->TrayIconShown());
  Tick();  // nothing to release while the flag is set
  EXPECT_TRUE(MainForm->TrayIconShown());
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

TEST_F(AppTest, WithoutANotificationAreaAStoredFlagStartsShown) {
  Store(StoredKey({{"minimized", 1}}));
  desktop_->Refuse = true;
  Start();
  EXPECT_TRUE(vcl::Application->ShowMainForm());
  EXPECT_TRUE(MainForm->Minimized());
  EXPECT_TRUE(errors_.empty());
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

TEST_F(AppTest, PaintingAndTheTickKeepTheApplicationWindowHidden) {
  Start();
  ShowWindow(vcl::Application->Handle(), SW_RESTORE);
  MainForm->FormPaint(MainForm);
  EXPECT_FALSE(AppWindowVisible());
  ShowWindow(vcl::Application->Handle(), SW_SHOW);
  Tick();
  EXPECT_FALSE(AppWindowVisible());
}
