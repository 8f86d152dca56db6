// The session's end reaching the program: which windows are asked and told, in what
// order, and signals turned into the same query on the GUI thread.
#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/desktop/session/session_end.h"
#include "platform/vcl/application.h"
#include "platform/vcl/messages.h"

namespace {

// Checks how a session's end travels through the program by giving it forms and bare windows that
// append each query and end message they get to one shared log, so that order and omissions are
// compared as a list of strings. The fixture sets up the application afresh and gathers the texts
// of its error box in place of showing them. Tests create their participants first and then either
// query directly or raise a signal; in the signal tests the query runs only when messages are
// processed, so they pump the loop before looking at the log.
class SessionEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    static char name[] = "/usr/bin/tarnwick";
    static char* argv[] = {name, nullptr};
    vcl::InitApplication(1, argv);
    vcl::Application->SetErrorBoxHook(
        [this](const std::string& text, const std::string&) { errors_.push_back(text); });
  }
  // Destroys what the test made but leaves the handles and pointers in the lists, so a test that
  // calls this itself must clear both lists before it runs again, or the same form is deleted
  // twice.
  void TearDown() override {
    for (HWND wnd : windows_) vcl::DeallocateHWnd(wnd);
    for (vcl::TForm* form : forms_) delete form;
    vcl::Application->SetErrorBoxHook(nullptr);
  }

  // A form of the application whose close query answers `agree`.
  vcl::TForm* Form(const std::string& name, bool agree) {
    auto* form = new vcl::TForm(vcl::Application);
    form->SetOnCloseQuery([this, name, agree](vcl::TObject*, bool& CanClose) {
      log_.push_back(name + " query");
      CanClose = agree;
    });
    forms_.push_back(form);
    return form;
  }

  // A utility window answering WM_QUERYENDSESSION with `answer` (-1: raises).
  HWND Utility(const std::string& name, int answer, bool topLevel) {
    // The query is logged before the throw, so a window that raises still shows up as asked.
    // WParam of WM_ENDSESSION is written out: "tray end 1" means the session ends, "one end 0"
    // that it goes on.
    auto method = [this, name, answer](vcl::TMessage& m) {
      if (m.Msg == WM_QUERYENDSESSION) {
        log_.push_back(name + " query");
        if (answer < 0) throw std::runtime_error("cannot answer");
        m.Result = answer;
      } else if (m.Msg == WM_ENDSESSION) {
        log_.push_back(name + " end " + std::to_string(m.WParam));
      }
    };
    windows_.push_back(topLevel ? vcl::AllocateTopLevelHWnd(method) : vcl::AllocateHWnd(method));
    return windows_.back();
  }

  std::vector<std::string> log_;
  std::vector<std::string> errors_;
  std::vector<vcl::TForm*> forms_;
  std::vector<HWND> windows_;
};

TEST_F(SessionEnd, FormsThenTopLevelWindowsAreAskedAndToldButHiddenChildrenAreNot) {
  Form("main", true);
  Utility("tray", 1, true);
  Utility("mixer", 1, false);  // a component's hidden window is not top level
  EXPECT_TRUE(desktop::QueryEndSession());
  EXPECT_EQ(log_, (std::vector<std::string>{"main query", "tray query", "tray end 1"}));
}

TEST_F(SessionEnd, TheFirstRefusalStopsTheQueryAndThoseThatAgreedHearItGoesOn) {
  struct Case {
    const char* name;
    bool formAgrees;
    int first, second;  // answers of two top-level windows; -1 raises
    std::vector<std::string> log;
    std::size_t errors;
  };
  // In the second case "one" agreed and hears end 0, while "two" refused and is told nothing. In
  // the third, the exception counts as a refusal: one error is reported and "two" is never asked.
  const std::vector<Case> cases = {
      {"form refuses", false, 1, 1, {"main query"}, 0},
      {"second refuses", true, 1, 0, {"main query", "one query", "two query", "one end 0"}, 0},
      {"first raises", true, -1, 1, {"main query", "one query"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Form("main", c.formAgrees);
    Utility("one", c.first, true);
    Utility("two", c.second, true);
    EXPECT_FALSE(desktop::QueryEndSession());
    EXPECT_EQ(log_, c.log);
    EXPECT_EQ(errors_.size(), c.errors);
    TearDown();
    log_.clear();
    errors_.clear();
    forms_.clear();
    windows_.clear();
    SetUp();
  }
}

TEST_F(SessionEnd, SignalsBecomeOneQueryOnTheMessageLoop) {
  Form("main", false);
  desktop::InstallSessionEndWatcher();
  // Both signals arrive before the loop has run, so they must merge into one query. The form
  // refuses, which keeps the test process alive.
  raise(SIGTERM);
  raise(SIGHUP);
  EXPECT_TRUE(log_.empty());  // nothing runs inside the signal handler
  for (int i = 0; i < 50 && log_.empty(); ++i) vcl::ProcessMessages();
  // One more pass, so that a second query left over from SIGHUP would show in the log.
  vcl::ProcessMessages();
  EXPECT_EQ(log_, std::vector<std::string>{"main query"});
  // A refused query must leave the watcher working: a later signal asks again.
  raise(SIGINT);
  for (int i = 0; i < 50 && log_.size() < 2; ++i) vcl::ProcessMessages();
  EXPECT_EQ(log_.size(), 2u);
}

TEST_F(SessionEnd, ASignalThatEveryWindowAgreesToEndsTheProcessWithExitCodeZero) {
  Form("main", true);  // the process end destroys it with the application's forms
  desktop::InstallSessionEndWatcher();
  // The block runs in a child process. Its exit(1) is reached only if 100 passes did not end the
  // process, so code 0 has to come from the session's end.
  EXPECT_EXIT(
      {
        raise(SIGTERM);
        for (int i = 0; i < 100; ++i) vcl::ProcessMessages();
        std::exit(1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
