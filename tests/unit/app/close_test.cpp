// Closing: the window's state is stored, the startup levels go back to the lines, and
// the process ends.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "app_fixture.h"
#include "platform/desktop/session/session_end.h"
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

namespace {

std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

}  // namespace

// A later run whose saves are refused once it runs (a full disk, a read-only folder): the
// exit sequence goes on past them, and why is told once, where the closer is.
TEST_F(AppTest, AFailedSaveStopsNotTheStartupLevelsAndIsToldOnceWhereTheCloserIs) {
  using TCloser = TMainForm::TCloser;
  struct Case {
    const char* name;
    TCloser closer;
    bool onScreen;
  };
  const std::vector<Case> cases = {{"a person", TCloser::Person, true},
                                   {"the session", TCloser::Session, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store(StoredKey());
    Start();
    MainForm->SetBounds(50, 60, 400, 300);
    MainForm->Master->SetPosition(20000);
    MainForm->MasterChange(MainForm->Master);
    const std::string before = FileText(HivePath());
    RefuseSaves();
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(MainForm->ExitSequence(c.closer));
    // The disk refuses again: nothing more is told.
    EXPECT_NO_THROW(MainForm->ExitSequence(c.closer));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(MainForm->Master->Position(), 1000);
    EXPECT_EQ(Volume(-1).values, (std::vector<DWORD>{64535, 64535}));
    EXPECT_EQ(FileText(HivePath()), before);
    const std::string why =
        "cannot save " + HivePath() + ": Permission denied (its folder is read-only)";
    if (c.onScreen) {
      EXPECT_EQ(errors_, std::vector<std::string>{"The settings were not saved: " + why});
      EXPECT_EQ(said, "");
    } else {
      EXPECT_TRUE(errors_.empty());
      EXPECT_EQ(said, "tarnwick: " + why + "\n");
    }
    EXPECT_EQ(MainForm->Registry(), nullptr);
    TearDown();
    SetUp();
  }
}

// Close is a person's: the box. The session's end (a signal, a logout) has nobody there
// to answer one: standard error. Either way the process ends with exit code zero.
TEST_F(AppTest, AFailedSaveAtCloseIsShownAndAtTheSessionsEndSaidAndBothEnd) {
  Start();
  RefuseSaves();
  vcl::Application->SetErrorBoxHook([](const std::string& text, const std::string&) {
    std::fprintf(stderr, "box: %s\n", text.c_str());
  });
  const std::string why = "cannot save [^\n]*/registry\\.reg: Permission denied \\(its folder";
  EXPECT_EXIT(MainForm->Close(), ::testing::ExitedWithCode(0),
              "^box: The settings were not saved: " + why + "[^\n]*\n$");
  EXPECT_EXIT(
      {
        desktop::QueryEndSession();
        std::exit(1);  // not reached when the main window ends the process
      },
      ::testing::ExitedWithCode(0), "^tarnwick: " + why + "[^\n]*\n$");
}
