// The notification icon component over a recording notification area.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/application.h"
#include "platform/vcl/sysutils.h"
#include "support/fake_desktop.h"
#include "tray/TrayIcon.h"

namespace {

// Names are joined in the order of the table, not the order in which keys went down, so Ctrl and
// Shift held with the left button give "[Shift+Ctrl+L]". An empty state gives "[]".
std::string ShiftText(vcl::TShiftState Shift) {
  std::string text;
  const std::pair<vcl::TShiftStateItem, const char*> names[] = {
      {vcl::ssShift, "Shift"}, {vcl::ssAlt, "Alt"}, {vcl::ssCtrl, "Ctrl"},
      {vcl::ssLeft, "L"},      {vcl::ssRight, "R"}, {vcl::ssMiddle, "M"}};
  for (const auto& [item, name] : names)
    if (Shift.Contains(item)) text += text.empty() ? name : std::string("+") + name;
  return "[" + text + "]";
}

// Logs the position instead of opening a menu. Log has to be set before the first Popup. Pointing
// it at the fixture's log puts menu and mouse events in one sequence.
class RecordingMenu : public vcl::TPopupMenu {
 public:
  using vcl::TPopupMenu::TPopupMenu;
  void Popup(int X, int Y) override { Log->push_back(vcl::Format("popup %d,%d", X, Y)); }
  std::vector<std::string>* Log = nullptr;
};

class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both are static so that the argument array stays valid after SetUp returns.
    static char name[] = "/usr/bin/tarnwick";
    static char* argv[] = {name, nullptr};
    vcl::InitApplication(1, argv);
    vcl::Application->SetTitle("Tarnwick");
    auto fake = std::make_unique<fake::FakeDesktop>();
    // Ownership passes to the installed service on the next line, so this plain pointer is usable
    // only until TearDown installs the previous service again.
    desktop_ = fake.get();
    previous_ = desktop::InstallDesktopService(std::move(fake));
    owner_ = std::make_unique<vcl::TComponent>(nullptr);
  }
  void TearDown() override {
    // The components go first, while the fake is still installed, so that the removal of their
    // icons reaches it and not the real desktop.
    owner_.reset();
    desktop::InstallDesktopService(std::move(previous_));
    // The application object outlives the test, and its handlers may refer to local variables of a
    // test that has ended.
    vcl::Application->SetOnMinimize(nullptr);
    vcl::Application->SetOnRestore(nullptr);
  }

  // A component whose every event writes a line to log_.
  TTrayIcon* Make() {
    // owner_ frees the icon, so a test may simply leave it or delete it earlier itself.
    auto* icon = new TTrayIcon(owner_.get());
    const auto button = [](vcl::TMouseButton b) {
      return b == vcl::mbLeft ? "L" : b == vcl::mbRight ? "R" : "M";
    };
    icon->SetOnClick([this](vcl::TObject*) { log_.push_back("click"); });
    icon->SetOnDblClick([this](vcl::TObject*) { log_.push_back("dblclick"); });
    icon->SetOnMouseDown(
        [this, button](vcl::TObject*, vcl::TMouseButton b, vcl::TShiftState s, int x, int y) {
          log_.push_back(vcl::Format("down %s %s %d,%d", button(b), ShiftText(s).c_str(), x, y));
        });
    icon->SetOnMouseUp(
        [this, button](vcl::TObject*, vcl::TMouseButton b, vcl::TShiftState s, int x, int y) {
          log_.push_back(vcl::Format("up %s %s %d,%d", button(b), ShiftText(s).c_str(), x, y));
        });
    icon->SetOnMouseMove([this](vcl::TObject*, vcl::TShiftState s, int x, int y) {
      log_.push_back(vcl::Format("move %s %d,%d", ShiftText(s).c_str(), x, y));
    });
    icon->SetOnMouseWheel([this](vcl::TObject*, vcl::TShiftState s, int delta, int x, int y) {
      log_.push_back(vcl::Format("wheel %s %d %d,%d", ShiftText(s).c_str(), delta, x, y));
    });
    return icon;
  }

  // Needs at least one icon in the area, since it takes the first entry without checking. A test
  // that wants the data after the icon is gone takes a copy.
  const NOTIFYICONDATAA& Shown() const { return desktop_->Icons().begin()->second; }

  fake::FakeDesktop* desktop_ = nullptr;
  std::unique_ptr<desktop::DesktopService> previous_;
  std::unique_ptr<vcl::TComponent> owner_;
  std::vector<std::string> log_;
};

TEST_F(TrayTest, MouseMessagesRaiseTheEventsInOrder) {
  struct Case {
    const char* name;
    std::vector<LPARAM> messages;
    std::vector<std::string> events;
  };
  // A left release after a press gives "click" before "up", while a release alone gives only "up".
  // The release that ends a double click gives no second click, and the other two buttons never
  // give one. One wheel step counts 120, so -3 gives -360. The travel has to fit a signed 16-bit
  // word, so 100000 steps are cut to 32760, which is 273 whole steps.
  const std::vector<Case> cases = {
      {"press and release",
       {WM_LBUTTONDOWN, WM_LBUTTONUP},
       {"down L [L] 5,7", "click", "up L [L] 5,7"}},
      {"release without press", {WM_LBUTTONUP}, {"up L [L] 5,7"}},
      {"double click",
       {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP},
       {"down L [L] 5,7", "click", "up L [L] 5,7", "dblclick", "up L [L] 5,7"}},
      {"right and middle",
       {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_MBUTTONDOWN, WM_MBUTTONUP, WM_RBUTTONDBLCLK},
       {"down R [R] 5,7", "up R [R] 5,7", "down M [M] 5,7", "up M [M] 5,7", "dblclick"}},
      {"move carries no button", {WM_MOUSEMOVE}, {"move [] 5,7"}},
      {"wheel, its travel in the high word",
       {TrayWheelMessage(1), TrayWheelMessage(-3), TrayWheelMessage(0)},
       {"wheel [] 120 5,7", "wheel [] -360 5,7", "wheel [] 0 5,7"}},
      {"wheel past what a message holds", {TrayWheelMessage(100000)}, {"wheel [] 32760 5,7"}},
      {"anything else", {WM_USER, WM_MOUSEMOVE + 0x20}, {}},
  };
  // The tray messages carry no position, so the events report the cursor's.
  desktop_->Cursor = {5, 7};
  for (const Case& c : cases) {
    // A new component for each case keeps a press left over from one case from turning a release
    // in the next into a click.
    TTrayIcon* icon = Make();
    log_.clear();
    for (LPARAM m : c.messages) desktop_->Mouse(m);
    EXPECT_EQ(log_, c.events) << c.name;
    delete icon;
  }
}

TEST_F(TrayTest, HeldKeysJoinTheButtonInTheShiftState) {
  Make();
  // The held keys appear in all three events, but the button is added only for the press.
  desktop_->KeysDown = {VK_CONTROL, VK_SHIFT};
  desktop_->Mouse(WM_LBUTTONDOWN);
  desktop_->Mouse(WM_MOUSEMOVE);
  desktop_->Mouse(TrayWheelMessage(-1));
  EXPECT_EQ(log_, (std::vector<std::string>{"down L [Shift+Ctrl+L] 0,0", "move [Shift+Ctrl] 0,0",
                                            "wheel [Shift+Ctrl] -120 0,0"}));
  // VK_MENU is the Alt key. TrayShiftState reads the keys alone, so no button appears here.
  desktop_->KeysDown = {VK_MENU};
  EXPECT_EQ(TrayShiftState(), vcl::TShiftState{vcl::ssAlt});
}

TEST_F(TrayTest, RightPressPopsTheMenuUpOnlyWhileTheApplicationWindowIsHidden) {
  TTrayIcon* icon = Make();
  RecordingMenu menu(nullptr);
  menu.Log = &log_;
  // The menu opens at the cursor, so the same 40,2 is expected in the popup line.
  desktop_->Cursor = {40, 2};
  desktop_->Mouse(WM_RBUTTONDOWN);  // no menu assigned
  icon->SetPopupMenu(&menu);
  ShowWindow(vcl::Application->Handle(), SW_RESTORE);
  desktop_->Mouse(WM_RBUTTONDOWN);  // application window shown
  ShowWindow(vcl::Application->Handle(), SW_HIDE);
  // Of the three presses only this one meets both conditions, a menu assigned and the window
  // hidden. The popup comes after the mouse-down event and before the release.
  desktop_->Mouse(WM_RBUTTONDOWN);
  desktop_->Mouse(WM_RBUTTONUP);
  EXPECT_EQ(log_, (std::vector<std::string>{"down R [R] 40,2", "down R [R] 40,2", "down R [R] 40,2",
                                            "popup 40,2", "up R [R] 40,2"}));
}

TEST_F(TrayTest, TheTipFollowsTheTitleThenTheHint) {
  TTrayIcon* icon = Make();
  EXPECT_EQ(Shown().cbSize, NOTIFYICONDATA_V1_SIZE);
  EXPECT_EQ(Shown().uCallbackMessage, WM_USER + 1);
  EXPECT_EQ(Shown().uID, 0u);
  EXPECT_EQ(Shown().uFlags, NIF_MESSAGE | NIF_ICON | NIF_TIP);
  EXPECT_EQ(fake::FakeDesktop::Tip(Shown()), "Tarnwick");
  // The title serves as the tip without being copied into Hint.
  EXPECT_EQ(icon->Hint(), "");

  icon->SetHint("");  // unchanged: nothing reaches the shell
  EXPECT_EQ(desktop_->Calls.size(), 1u);

  // The tip field of this structure version has 64 bytes, so 63 characters and the terminator fit.
  icon->SetHint(std::string(100, 'a'));
  EXPECT_EQ(desktop_->Calls.back().Message, NIM_MODIFY);
  EXPECT_EQ(fake::FakeDesktop::Tip(Shown()), std::string(63, 'a'));
  // Clearing the hint removes the tip flag and does not bring the title back. The three calls are
  // the first add and two changes.
  icon->SetHint("");
  EXPECT_EQ(Shown().uFlags, NIF_MESSAGE | NIF_ICON);
  EXPECT_EQ(desktop_->Calls.size(), 3u);
}

TEST_F(TrayTest, IconAssignment) {
  TTrayIcon* icon = Make();
  icon->SetIcon(icon->Icon());  // its own picture: nothing happens
  EXPECT_EQ(desktop_->Calls.size(), 1u);
  vcl::TIcon other;
  other.SetSize(3, 3);
  icon->SetIcon(&other);
  EXPECT_EQ(desktop_->Calls.back().Message, NIM_MODIFY);
  // The component's own icon takes on the width of the one passed in, and the shell gets the
  // handle of that own icon.
  EXPECT_EQ(icon->Icon()->Width(), 3);
  EXPECT_EQ(Shown().hIcon, IconHandle(*icon->Icon()));
}

TEST_F(TrayTest, AnEmptyTitleGivesNoTip) {
  // The title has to be emptied before Make, because the icon is added with its tip during
  // construction.
  vcl::Application->SetTitle("");
  Make();
  EXPECT_EQ(Shown().uFlags, NIF_MESSAGE | NIF_ICON);
  vcl::Application->SetTitle("Tarnwick");
}

TEST_F(TrayTest, ARefusedIconRaisesAndLeavesNothingBehind) {
  int minimized = 0;
  // This handler is set before the failing construction, so the count at the end shows whether it
  // is still in place.
  vcl::Application->SetOnMinimize([&](vcl::TObject*) { ++minimized; });
  desktop_->Refuse = true;
  try {
    Make();
    FAIL() << "no exception";
  } catch (const vcl::EOutOfResources& e) {
    EXPECT_EQ(e.Message(), "Cannot create shell notification icon");
  }
  // The constructor threw, so the owner must no longer list the component, and neither an icon nor
  // a helper window may remain.
  EXPECT_EQ(owner_->ComponentCount(), 0);
  EXPECT_TRUE(desktop_->Icons().empty());
  EXPECT_TRUE(vcl::TopLevelUtilityWindows().empty());
  vcl::Application->Minimize();  // the hooks stayed as they were
  EXPECT_EQ(minimized, 1);
}

TEST_F(TrayTest, ApplicationMinimiseAndRestoreReachTheComponentWhileItLives) {
  TTrayIcon* icon = Make();
  icon->SetOnMinimize([&](vcl::TObject*) { log_.push_back("minimize"); });
  icon->SetOnRestore([&](vcl::TObject*) { log_.push_back("restore"); });
  // The window has to be visible first, or the check after Minimize would prove nothing.
  ShowWindow(vcl::Application->Handle(), SW_RESTORE);
  vcl::Application->Minimize();
  EXPECT_FALSE(IsWindowVisible(vcl::Application->Handle()));
  vcl::Application->Restore();
  EXPECT_TRUE(IsWindowVisible(vcl::Application->Handle()));
  EXPECT_EQ(log_, (std::vector<std::string>{"minimize", "restore"}));

  // Gone: a queued mouse message and the application's notifications find nothing.
  const NOTIFYICONDATAA data = Shown();
  // Posting only queues the message. The component is deleted before ProcessMessages delivers it,
  // so the click arrives for a window that is gone and must not reach the log.
  vcl::PostMessage(data.hWnd, data.uCallbackMessage, 0, WM_LBUTTONDOWN);
  delete icon;
  EXPECT_TRUE(desktop_->Icons().empty());
  EXPECT_EQ(desktop_->Calls.back().Message, NIM_DELETE);
  vcl::ProcessMessages();
  vcl::Application->Minimize();
  vcl::Application->Restore();
  EXPECT_EQ(log_.size(), 2u);
  // The component has also given up its place as the application's minimise handler.
  EXPECT_FALSE(vcl::Application->OnMinimize());
}

TEST_F(TrayTest, SessionEndAndANewNotificationArea) {
  Make();
  const NOTIFYICONDATAA first = Shown();
  const HWND wnd = first.hWnd;
  // The answer 1 agrees to the end of the session, and the icon stays for now.
  EXPECT_EQ(vcl::SendMessage(wnd, WM_QUERYENDSESSION, 0, 0), 1);

  // A restarted area has lost the icon: it is added again, the same icon, and a click
  // on it arrives.
  desktop_->Calls.clear();
  desktop_->Restart();
  vcl::SendMessage(wnd, WM_TASKBARCREATED, 0, 0);
  ASSERT_EQ(desktop_->Calls.size(), 1u);
  EXPECT_EQ(desktop_->Calls[0].Message, NIM_ADD);
  ASSERT_EQ(desktop_->Icons().size(), 1u);
  EXPECT_EQ(Shown().hWnd, wnd);
  EXPECT_EQ(Shown().uID, first.uID);
  EXPECT_EQ(Shown().uFlags, first.uFlags);
  EXPECT_TRUE(Shown().uFlags & NIF_MESSAGE);
  EXPECT_EQ(Shown().uCallbackMessage, WM_TRAYICON);
  EXPECT_EQ(Shown().hIcon, first.hIcon);
  EXPECT_EQ(fake::FakeDesktop::Tip(Shown()), fake::FakeDesktop::Tip(first));
  log_.clear();
  desktop_->Mouse(WM_LBUTTONDOWN);
  desktop_->Mouse(WM_LBUTTONUP);
  EXPECT_EQ(log_, (std::vector<std::string>{"down L [L] 0,0", "click", "up L [L] 0,0"}));

  // The session really ends: the icon goes and stays gone.
  vcl::SendMessage(wnd, WM_ENDSESSION, 0, 0);
  EXPECT_FALSE(desktop_->Icons().empty());
  vcl::SendMessage(wnd, WM_ENDSESSION, 1, 0);
  EXPECT_TRUE(desktop_->Icons().empty());
  // After the end of the session, news of a new notification area must not add the icon again.
  vcl::SendMessage(wnd, WM_TASKBARCREATED, 0, 0);
  EXPECT_TRUE(desktop_->Icons().empty());
}

}  // namespace
