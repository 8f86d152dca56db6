// The system hot keys: their registration at start, what each id does, and the
// session's end asking the main window.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app_fixture.h"
#include "platform/desktop/hotkey.h"
#include "platform/desktop/power.h"
#include "platform/desktop/session/session_end.h"
#include "platform/vcl/messages.h"

namespace {

constexpr UINT kCtrlAlt = MOD_CONTROL | MOD_ALT;

// Records each request with what the hive and the master slider held at that moment,
// so a test sees whether the exit sequence ran before it.
class WatchingPower final : public desktop::PowerService {
 public:
  struct Request {
    std::string call;
    std::optional<int> storedX;
    int masterPosition;
  };
  explicit WatchingPower(std::function<std::optional<int>()> storedX)
      : storedX_(std::move(storedX)) {}
  bool ExitWindows(UINT Flags) override {
    return Record("ExitWindowsEx(" + std::to_string(Flags) + ", 0)");
  }
  bool SetPowerState(bool Suspend, bool Force) override {
    return Record(std::string("SetSystemPowerState(") + (Suspend ? "-1" : "0") + ", " +
                  (Force ? "-1" : "0") + ")");
  }
  std::vector<Request> requests;

 private:
  bool Record(std::string call) {
    requests.push_back({std::move(call), storedX_(), MainForm->Master->Position()});
    return true;
  }
  std::function<std::optional<int>()> storedX_;
};

class HotKeyTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    auto keys = std::make_unique<desktop::InProcessHotKeys>();
    keys_ = keys.get();
    previousKeys_ = desktop::InstallHotKeyService(std::move(keys));
    auto power = std::make_unique<WatchingPower>([this] { return Stored("x"); });
    power_ = power.get();
    previousPower_ = desktop::InstallPowerService(std::move(power));
  }
  void TearDown() override {
    AppTest::TearDown();
    desktop::InstallHotKeyService(std::move(previousKeys_));
    desktop::InstallPowerService(std::move(previousPower_));
  }

  // A later run's key with master 1000 stored; the window then moved and the master
  // slider dragged away from its startup level.
  void StartMoved(int usebox = 1) {
    Store(StoredKey({{"usebox", usebox}}));
    Start();
    MainForm->SetBounds(50, 60, 400, 300);
    MainForm->Master->SetPosition(20000);
    MainForm->MasterChange(MainForm->Master);
    mixer_->log.clear();
  }

  // WM_HOTKEY through the window's message queue, as the desktop delivers it.
  void Post(WPARAM wParam) {
    vcl::PostMessage(MainForm->Handle(), WM_HOTKEY, wParam, 0);
    vcl::ProcessMessages();
  }

  desktop::InProcessHotKeys* keys_ = nullptr;
  WatchingPower* power_ = nullptr;

 private:
  std::unique_ptr<desktop::HotKeyService> previousKeys_;
  std::unique_ptr<desktop::PowerService> previousPower_;
};

// Writes "level writes: N" to stderr as the process ends (after the forms are gone), so a
// test of a route that ends the process sees what the exit sequence did to the lines.
std::function<std::size_t()> levelWritesAtExit;
void ReportLevelWritesAtExit(std::function<std::size_t()> count) {
  levelWritesAtExit = std::move(count);
  std::atexit([] { std::fprintf(stderr, "level writes: %zu\n", levelWritesAtExit()); });
}

// Runs `steps` inside the options dialog's modal loop.
void WhileOptionsOpen(const std::function<void()>& steps) {
  const HWND runner = vcl::AllocateHWnd([&](vcl::TMessage&) { steps(); });
  vcl::PostMessage(runner, WM_USER, 0, 0);
  OptionsForm->ShowModal();
  vcl::DeallocateHWnd(runner);
}

}  // namespace

TEST_F(HotKeyTest, FormCreateRegistersTheFiveKeysInOrderOnTheMainWindow) {
  Start();
  using R = desktop::InProcessHotKeys::Registration;
  const HWND w = MainForm->Handle();
  EXPECT_EQ(
      keys_->Calls(),
      (std::vector<R>{
          {w, 0, 3, 0x7B}, {w, 1, 3, 0x7A}, {w, 2, 3, 0x79}, {w, 3, 3, 0x78}, {w, 4, 3, 0x2D}}));
}

TEST_F(HotKeyTest, ARegistryReadErrorAtStartRegistersNoKeyButAnUnopenableKeyDoes) {
  Store({{"x", 10}, {"y", 20}, {"usebox", 1}});  // "height" missing
  Start();
  EXPECT_EQ(errors_, std::vector<std::string>{"Failed to get data for 'height'"});
  EXPECT_TRUE(keys_->Calls().empty());
  TearDown();
  SetUp();

  // A settings file that cannot be parsed: "Software" cannot be opened, nothing is loaded
  // (the box says why), and the keys work all the same.
  std::filesystem::create_directories(config_home_ + "/tarnwick");
  std::ofstream(config_home_ + "/tarnwick/registry.reg") << "not a registry file\n";
  Start();
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_TRUE(errors_[0].starts_with("The settings file ")) << errors_[0];
  EXPECT_EQ(keys_->Calls().size(), 5u);
}

TEST_F(HotKeyTest, EachIdTakesItsActionAfterTheExitSequenceExceptSuspend) {
  struct Case {
    WPARAM wParam;
    std::optional<std::string> call;  // nullopt: nothing at all
    bool exitSequenceFirst;
  };
  const std::vector<Case> cases = {
      {0, "ExitWindowsEx(1, 0)", true},          // Ctrl+Alt+F12: shut down
      {1, "ExitWindowsEx(2, 0)", true},          // F11: restart
      {2, "ExitWindowsEx(0, 0)", true},          // F10: log off
      {3, "SetSystemPowerState(-1, 0)", false},  // F9: suspend
      {4, "ExitWindowsEx(4, 0)", true},          // Insert: forced log-off
      {5, std::nullopt, false},
      {0xFFFF, std::nullopt, false},
      {0x10003, "SetSystemPowerState(-1, 0)", false},  // only the low 16 bits are the id
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wParam);
    StartMoved();
    Post(c.wParam);
    EXPECT_TRUE(errors_.empty());
    if (!c.call) {
      EXPECT_TRUE(power_->requests.empty());
    } else {
      ASSERT_EQ(power_->requests.size(), 1u);
      EXPECT_EQ(power_->requests[0].call, *c.call);
      // Place stored and the master slider back at its startup level before the call.
      EXPECT_EQ(power_->requests[0].storedX, c.exitSequenceFirst ? 50 : 10);
      EXPECT_EQ(power_->requests[0].masterPosition, c.exitSequenceFirst ? 1000 : 20000);
    }
    // The lines were set to the startup levels only by the exit sequence.
    EXPECT_EQ(Sets().empty(), !c.exitSequenceFirst);
    if (c.exitSequenceFirst) {
      EXPECT_EQ(Volume(-1).values, (std::vector<DWORD>{64535, 64535}));
    }
    EXPECT_EQ(MainForm->Registry(), nullptr);
    TearDown();
    SetUp();
  }
}

TEST_F(HotKeyTest, TheExitSequenceWritesTheStartupLevelsOnlyWhenTheyAreUsed) {
  enum class Route { Close, HotKey, SessionEnd };
  struct Case {
    const char* name;
    Route route;
    int usebox;
  };
  const std::vector<Case> cases = {
      {"close, used", Route::Close, 1},
      {"close, unused", Route::Close, 0},
      {"hot key, used", Route::HotKey, 1},
      {"hot key, unused", Route::HotKey, 0},
      {"session end, used", Route::SessionEnd, 1},
      {"session end, unused", Route::SessionEnd, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartMoved(c.usebox);
    // Level and mute of each of the six lines, or nothing at all.
    const std::size_t writes = c.usebox ? 12 : 0;
    const std::string report = "level writes: " + std::to_string(writes) + "\n";
    const auto count = [this] { return Sets().size(); };
    switch (c.route) {
      case Route::Close:
        EXPECT_EXIT((ReportLevelWritesAtExit(count), MainForm->Close()),
                    ::testing::ExitedWithCode(0), report);
        break;
      case Route::HotKey:
        Post(0);
        ASSERT_EQ(power_->requests.size(), 1u);
        EXPECT_EQ(power_->requests[0].masterPosition, c.usebox ? 1000 : 20000);
        EXPECT_EQ(Sets().size(), writes);
        break;
      case Route::SessionEnd:
        EXPECT_EXIT((ReportLevelWritesAtExit(count), desktop::QueryEndSession()),
                    ::testing::ExitedWithCode(0), report);
        break;
    }
    EXPECT_EQ(Stored("x"), 50);  // the place is stored either way
    EXPECT_EQ(Stored("usebox"), c.usebox);
    TearDown();
    SetUp();
  }
}

TEST_F(HotKeyTest, ARegistryErrorInTheExitSequenceShowsTheErrorAndTakesNoAction) {
  StartMoved();
  Remove("master");
  keys_->Press(kCtrlAlt, VK_F12);
  vcl::ProcessMessages();
  EXPECT_EQ(errors_, std::vector<std::string>{"Failed to get data for 'master'"});
  EXPECT_TRUE(power_->requests.empty());
  EXPECT_EQ(Stored("x"), 50);
  EXPECT_EQ(Stored("height"), 300);
  EXPECT_EQ(Stored("minimized"), 0);
  EXPECT_EQ(MainForm->Registry(), nullptr);
}

TEST_F(HotKeyTest, AFailedSavePutsTheLevelsBackAndTakesTheActionAndIsSaidOnce) {
  StartMoved();
  RefuseSaves();
  testing::internal::CaptureStderr();
  keys_->Press(kCtrlAlt, VK_F12);
  vcl::ProcessMessages();
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_EQ(power_->requests.size(), 1u);
  EXPECT_EQ(power_->requests[0].call, "ExitWindowsEx(1, 0)");
  EXPECT_EQ(power_->requests[0].masterPosition, 1000);  // back before the call
  EXPECT_EQ(power_->requests[0].storedX, 10);           // the place could not be stored
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(said, "tarnwick: cannot save " + HivePath() +
                      ": Permission denied (its folder is read-only)\n");
  // The session's end the shut-down brings meets the same disk, and says nothing more.
  EXPECT_EXIT(
      {
        desktop::QueryEndSession();
        std::exit(1);  // not reached when the main window ends the process
      },
      ::testing::ExitedWithCode(0), "^$");
}

TEST_F(HotKeyTest, AKeyPressedWhileTheOptionsDialogIsOpenLeavesTheDialogWorking) {
  StartMoved();
  WhileOptionsOpen([this] {
    keys_->Press(kCtrlAlt, VK_F10);
    vcl::ProcessMessages();
    ASSERT_EQ(power_->requests.size(), 1u);
    EXPECT_EQ(power_->requests[0].call, "ExitWindowsEx(0, 0)");
    MainForm->Wave->SetPosition(777);
    OptionsForm->SaveButton->Click();
    OptionsForm->UseBox->SetChecked(false);
    OptionsForm->OKBtn->Click();
  });
  EXPECT_EQ(Stored("wave"), 777);
  EXPECT_EQ(Stored("usebox"), 0);
  EXPECT_EQ(MainForm->Registry(), nullptr);
}

TEST_F(HotKeyTest, ASessionEndQueryWhoseExitSequenceFailsShowsTheErrorAndRefuses) {
  StartMoved();
  Remove("master");
  // The window's own answer: the error stays inside it.
  EXPECT_EQ(vcl::SendMessage(MainForm->Handle(), WM_QUERYENDSESSION, 0, 0), 0);
  EXPECT_EQ(errors_, std::vector<std::string>{"Failed to get data for 'master'"});
  EXPECT_EQ(Stored("x"), 50);
  // The whole query: refused, and the program goes on.
  EXPECT_FALSE(desktop::QueryEndSession());
  EXPECT_EQ(errors_.size(), 2u);
  EXPECT_EQ(MainForm->Registry(), nullptr);
}

TEST_F(HotKeyTest, ASessionEndQueryRunsTheExitSequenceAndEndsTheProcess) {
  StartMoved();
  EXPECT_EXIT(
      {
        desktop::QueryEndSession();
        std::exit(1);  // not reached when the main window ends the process
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(HotKeyTest, ARefusedSessionEndLeavesTheOpenOptionsDialogWorking) {
  StartMoved();
  Remove("master");
  WhileOptionsOpen([this] {
    // The dialog is asked before the main window refuses.
    EXPECT_EQ(vcl::SendMessage(OptionsForm->Handle(), WM_QUERYENDSESSION, 0, 0), 1);
    EXPECT_FALSE(desktop::QueryEndSession());
    EXPECT_EQ(errors_, std::vector<std::string>{"Failed to get data for 'master'"});
    MainForm->Master->SetPosition(4321);
    OptionsForm->SaveButton->Click();
    OptionsForm->OKBtn->Click();
  });
  EXPECT_EQ(Stored("master"), 4321);
  EXPECT_EQ(Stored("usebox"), 1);
  EXPECT_EQ(MainForm->Registry(), nullptr);
}
