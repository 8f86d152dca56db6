// The options dialog: saving the startup levels and the "Use startup settings" choice.
#include <filesystem>
#include <fstream>
#include "app_fixture.h"

#include "platform/vcl/messages.h"

namespace {

// Runs `steps` inside the dialog's modal loop, then answers its modal result.
int ShowOptions(std::function<void()> steps) {
  // ShowModal does not return until the dialog has a result, so the steps go to a helper window
  // whose message handler runs them from inside the loop. The handler holds `steps` by reference,
  // which stays valid because the window is destroyed before this function returns.
  const HWND runner = vcl::AllocateHWnd([&](vcl::TMessage&) { steps(); });
  // Posted, not sent: the message waits in the queue until the modal loop takes it. Sent directly,
  // the steps would run before ShowModal was called.
  vcl::PostMessage(runner, WM_USER, 0, 0);
  const int result = OptionsForm->ShowModal();
  vcl::DeallocateHWnd(runner);
  return result;
}

}  // namespace

// Save writes the positions at once and leaves the dialog open, so the Cancel after it still ends
// the loop with mrCancel and finds the values already stored.
TEST_F(AppTest, SaveStoresTheSixSliderPositionsAndCancelDoesNotUndoThem) {
  Start();
  MainForm->Master->SetPosition(0);
  MainForm->Wave->SetPosition(100);
  MainForm->Midi->SetPosition(65535);
  const int result = ShowOptions([] {
    OptionsForm->SaveButton->Click();
    OptionsForm->CancelBtn->Click();
  });
  EXPECT_EQ(result, vcl::mrCancel);
  EXPECT_EQ(Stored("master"), 0);
  EXPECT_EQ(Stored("wave"), 100);
  EXPECT_EQ(Stored("midi"), 65535);
  EXPECT_EQ(MainForm->Registry(), nullptr);
}

// The first showing unticks the box and cancels: 1 stays stored while the box itself stays
// unticked. The second finds it so, and OK stores 0. The third ticks it, and OK stores 1 again.
TEST_F(AppTest, OkStoresTheBoxAndTheBoxKeepsItsStateBetweenShowings) {
  Start();
  ASSERT_TRUE(OptionsForm->UseBox->Checked());
  ShowOptions([] {
    OptionsForm->UseBox->SetChecked(false);
    OptionsForm->CancelBtn->Click();
  });
  EXPECT_EQ(Stored("usebox"), 1);
  EXPECT_EQ(ShowOptions([] {
              EXPECT_FALSE(OptionsForm->UseBox->Checked());
              OptionsForm->OKBtn->Click();
            }),
            vcl::mrOk);
  EXPECT_EQ(Stored("usebox"), 0);
  ShowOptions([] {
    OptionsForm->UseBox->SetChecked(true);
    OptionsForm->OKBtn->Click();
  });
  EXPECT_EQ(Stored("usebox"), 1);
  EXPECT_EQ(MainForm->Registry(), nullptr);
}

TEST_F(AppTest, TheCloseBoxStoresNothing) {
  Start();
  EXPECT_EQ(ShowOptions([] {
              OptionsForm->UseBox->SetChecked(false);
              OptionsForm->Close();
            }),
            vcl::mrCancel);
  EXPECT_EQ(Stored("usebox"), 1);
  EXPECT_EQ(MainForm->Registry(), nullptr);
}

TEST_F(AppTest, TheExitSequenceWhileTheDialogIsOpenLeavesItAWorkingAccessor) {
  Start();
  MainForm->Master->SetPosition(4321);
  ShowOptions([] {
    MainForm->ExitSequence();  // a hot key or the session end, while the dialog is open
    EXPECT_NE(MainForm->Registry(), nullptr);
    // Set again so that what Save stores does not depend on what the exit sequence did to the
    // slider.
    MainForm->Master->SetPosition(4321);
    OptionsForm->SaveButton->Click();
    OptionsForm->UseBox->SetChecked(false);
    OptionsForm->OKBtn->Click();
  });
  EXPECT_EQ(Stored("master"), 4321);
  EXPECT_EQ(Stored("usebox"), 0);
  EXPECT_EQ(MainForm->Registry(), nullptr);
}

// Told once, on screen and on standard error, naming the file and the line; the file is
// never written, neither by the dialog nor by the exit sequence.
TEST_F(AppTest, AnUnreadableSettingsFileIsToldOnceAndNeitherWrittenNorStopsTheProgram) {
  const std::string hive = config_home_ + "/tarnwick/registry.reg";
  const struct {
    std::string text;
    std::string where;  // what the box says of the place
  } cases[] = {
      {"not a registry file\n[HKEY_CURRENT_USER\\Software\n", "line 1: "},
      {"Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Tarnwick]\n"
       "\"x\"=dword:0000007g\n",
       "line 4: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::filesystem::create_directories(config_home_ + "/tarnwick");
    // The temporary stream closes at the end of the statement, so the text is written out before
    // Start.
    std::ofstream(hive) << c.text;
    errors_.clear();
    testing::internal::CaptureStderr();
    Start();
    ShowOptions([] {
      OptionsForm->SaveButton->Click();
      OptionsForm->OKBtn->Click();
    });
    MainForm->ExitSequence();
    const std::string said = testing::internal::GetCapturedStderr();

    std::ifstream in(hive);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, c.text);
    // Asserted, since the next line reads the first entry.
    ASSERT_EQ(errors_.size(), 1u);
    const std::string& box = errors_[0];
    EXPECT_NE(box.find("The settings file " + hive + " cannot be read: " + c.where),
              std::string::npos)
        << box;
    EXPECT_NE(box.find("kept as it is and is not overwritten"), std::string::npos) << box;
    EXPECT_NE(box.find("saves no settings"), std::string::npos) << box;
    std::size_t told = 0;
    for (std::size_t at = said.find(hive); at != std::string::npos; at = said.find(hive, at + 1))
      ++told;
    EXPECT_EQ(told, 1u) << said;
    EXPECT_EQ(MainForm->Registry(), nullptr);
    // The next case calls Start again in the same fixture, so this case's forms are deleted first.
    delete OptionsForm;
    delete MainForm;
  }
}
