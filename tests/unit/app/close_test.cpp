// Closing: the window's state is stored, the startup levels go back to the lines, and
// the process ends.
#include "app_fixture.h"
#include "platform/vcl/application.h"
#include "platform/vcl/messages.h"

TEST_F(AppTest, ExitSequenceStoresTheWindowAndReappliesTheStartupLevels) {
  Start();
  Store({{"master", 1000}, {"midi", 65535}});
  MainForm->SetBounds(50, 60, 400, 300);
  MainForm->Master->SetPosition(20000);
  MainForm->MasterChange(MainForm->Master);
  mixer_->log.clear();
  MainForm->ExitSequence();
  EXPECT_EQ(Stored("x"), 50);
  EXPECT_EQ(Stored("y"), 60);
  EXPECT_EQ(Stored("width"), 400);
  EXPECT_EQ(Stored("height"), 300);
  EXPECT_EQ(Stored("minimized"), 0);
  EXPECT_EQ(MainForm->Master->Position(), 1000);
  EXPECT_EQ(MainForm->Midi->Position(), 65535);
  EXPECT_EQ(Volume(-1).values, (std::vector<DWORD>{64535, 64535}));
  EXPECT_EQ(Volume(4).values, (std::vector<DWORD>{0, 0}));
  EXPECT_EQ(Sets().size(), 12u);  // level and mute of each of the six lines
  EXPECT_EQ(MainForm->Registry(), nullptr);
}

TEST_F(AppTest, ClosingEndsTheProcessWithExitCodeZero) {
  Start();
  EXPECT_EXIT(MainForm->Close(), ::testing::ExitedWithCode(0), "");
}

TEST_F(AppTest, AMissingStartupLevelKeepsTheProgramOpenWithTheGeometryWritten) {
  Start();
  Remove("master");
  MainForm->SetBounds(70, 80, 500, 350);
  // A close request: the close handler fails before it ends the process.
  vcl::PostMessage(MainForm->Handle(), WM_CLOSE, 0, 0);
  vcl::ProcessMessages();
  EXPECT_EQ(errors_, std::vector<std::string>{"Failed to get data for 'master'"});
  EXPECT_EQ(Stored("x"), 70);
  EXPECT_EQ(Stored("height"), 350);
  EXPECT_EQ(MainForm->Registry(), nullptr);
}
