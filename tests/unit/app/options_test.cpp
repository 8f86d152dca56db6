// The options dialog: saving the startup levels and the "Use startup settings" choice.
#include <filesystem>
#include <fstream>
#include "app_fixture.h"

#include "platform/vcl/messages.h"

namespace {

// Runs `steps` inside the dialog's modal loop, then answers its modal result.
int ShowOptions(std::function<void()> steps) {
  const HWND runner = vcl::AllocateHWnd([&](vcl::TMessage&) { steps(); });
  vcl::PostMessage(runner, WM_USER, 0, 0);
  const int result = OptionsForm->ShowModal();
  vcl::DeallocateHWnd(runner);
  return result;
}

}  // namespace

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
    MainForm->Master->SetPosition(4321);
    OptionsForm->SaveButton->Click();
    OptionsForm->UseBox->SetChecked(false);
    OptionsForm->OKBtn->Click();
  });
  EXPECT_EQ(Stored("master"), 4321);
  EXPECT_EQ(Stored("usebox"), 0);
  EXPECT_EQ(MainForm->Registry(), nullptr);
}

TEST_F(AppTest, AnUnreadableSettingsFileIsNeitherWrittenNorStopsTheProgram) {
  const std::string hive = config_home_ + "/tarnwick/registry.reg";
  std::filesystem::create_directories(config_home_ + "/tarnwick");
  const std::string garbage = "not a registry file\n[HKEY_CURRENT_USER\\Software\n";
  std::ofstream(hive) << garbage;
  Start();  // the key cannot be opened: nothing is loaded or written
  ShowOptions([] {
    OptionsForm->SaveButton->Click();
    OptionsForm->OKBtn->Click();
  });
  MainForm->ExitSequence();
  std::ifstream in(hive);
  const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, garbage);
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(MainForm->Registry(), nullptr);
}
