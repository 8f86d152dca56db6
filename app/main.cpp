// Tarnwick: the program's entry.
#include <csignal>
#include <cstdio>

#include "app/CommandLine.h"
#include "app/Glyphs.h"
#include "app/MainUnit.h"
#include "options/OptionsUnit.h"
#include "platform/desktop/display.h"
#include "platform/desktop/key_requests.h"
#include "platform/desktop/session_manager_client.h"
#include "platform/desktop/x11_desktop.h"
#include "platform/vcl/application.h"
#include "platform/winmm/alsa/alsa_mixer_service.h"

namespace {

// Exit codes besides 0: the display or the named device cannot be opened (for --key: no
// running Tarnwick to ask); a command line that makes no sense.
constexpr int kCannotOpen = 1;
constexpr int kUsage = 2;

int Complain(const std::string& Text, int ExitCode) {
  std::fprintf(stderr, "tarnwick: %s\n", Text.c_str());
  return ExitCode;
}

}  // namespace

int main(int argc, char** argv) {
  // A peer that closed its end makes a write fail on that connection alone, instead of
  // ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  const TCommandLine commandLine = ParseCommandLine(argc, argv);
  switch (commandLine.Action) {
    case TCommandLine::TAction::Help:
      std::fputs(UsageText().c_str(), stdout);
      return 0;
    case TCommandLine::TAction::Version:
      std::fputs(VersionText(TARNWICK_VERSION).c_str(), stdout);
      return 0;
    case TCommandLine::TAction::Error:
      return Complain(commandLine.Error, kUsage);
    case TCommandLine::TAction::Key:
      // The running Tarnwick acts on it; this one only asks.
      if (const std::string problem = desktop::RequestHotKey(commandLine.Key); !problem.empty())
        return Complain(problem, kCannotOpen);
      return 0;
    case TCommandLine::TAction::Run:
      break;
  }
  // One Tarnwick a session: the start that gets the name goes on; another brings its
  // window back and ends before it touches the card or the settings.
  std::string showProblem;
  switch (desktop::ClaimOrShow(showProblem)) {
    case desktop::ShowAnswer::Shown:
      return 0;
    case desktop::ShowAnswer::Failed:
      return Complain(showProblem, kCannotOpen);
    case desktop::ShowAnswer::NoneRunning:
      break;
  }
  if (const std::string problem = desktop::PrepareX11Display(); !problem.empty())
    return Complain(problem, kCannotOpen);

  // The session manager's connection is the program's own, not the toolkit's.
  desktop::TakeSessionManagerAddress();
  vcl::TApplication* application = vcl::InitApplication(argc, argv);
  winmm::InstallMixerService(commandLine.Device
                                 ? winmm::CreateAlsaMixerService({*commandLine.Device})
                                 : winmm::CreateAlsaMixerService());
  if (mixerGetNumDevs() == 0) {
    if (commandLine.Device)
      return Complain("cannot open the mixer device '" + *commandLine.Device + "'", kCannotOpen);
    // The strips still show; they find no lines.
    Complain("no mixer device was found", 0);
  }
  desktop::InstallX11Desktop();
  // The X server going away: the settings and the startup levels are saved all the same.
  desktop::SetDisplayLostHandler([] {
    if (MainForm) MainForm->ExitSequence();
  });
  application->SetIcon(ProgramIcon());
  application->CreateForm(MainForm);
  application->CreateForm(OptionsForm);
  application->Run();
  vcl::Halt(0);
}
