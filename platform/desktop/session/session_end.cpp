/*
 * Asks the top-level windows in turn whether the process may end, tells those that agreed the
 * outcome, and exits if none refused. A signal takes a detour: its handler writes a byte to a
 * pipe, and a Qt notifier on the read end drains it and calls EndSession outside the handler.
 * QueryEndSession only asks and tells, while EndSession adds the exit.
 */
#include "platform/desktop/session/session_end.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <vector>

#include "platform/vcl/application.h"
#include "platform/vcl/messages.h"

namespace desktop {
namespace {

// A window that runs its own event loop while answering can let another request in; this flag
// turns it away.
bool querying = false;

// The handles are copied first, so that an answer which creates or destroys forms cannot disturb
// the loop over components.
std::vector<HWND> TopLevelWindows() {
  std::vector<HWND> windows;
  if (vcl::Application)
    for (int i = 0; i < vcl::Application->ComponentCount(); ++i)
      if (auto* form = dynamic_cast<vcl::TCustomForm*>(vcl::Application->Components(i)))
        windows.push_back(form->Handle());
  for (HWND wnd : vcl::TopLevelUtilityWindows()) windows.push_back(wnd);
  return windows;
}

bool Agrees(HWND Wnd) {
  // The zero start makes an exception a refusal: a throw skips the assignment.
  LRESULT answer = 0;
  vcl::DispatchGuarded([&] { answer = vcl::SendMessage(Wnd, WM_QUERYENDSESSION, 0, 0); });
  return answer != 0;
}

[[noreturn]] void EndProcess() {
  if (vcl::Application) vcl::Halt(0);
  std::exit(0);
}

// The write end is written by the signal handler only; the read end is watched on the
// GUI thread.
std::array<int, 2> signalPipe{-1, -1};

extern "C" void OnEndSignal(int Signal) {
  // write may change errno, and the handler can interrupt code that is about to read it.
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(Signal);
  [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
  errno = saved;
}

void WatchSignals() {
  // Non-blocking at both ends: a full pipe cannot stall the handler, and the drain loop stops once
  // the pipe is empty.
  if (pipe2(signalPipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) return;
  // Lives for the whole process, as the handlers do.
  auto* notifier =
      new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, [] {
    std::array<unsigned char, 64> pending;
    while (read(signalPipe[0], pending.data(), pending.size()) > 0) {
    }
    // Signals that arrive together make one request.
    EndSession();
  });
  struct sigaction action = {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) sigaction(signal, &action, nullptr);
}

}  // namespace

bool QueryEndSession() {
  if (querying) return false;
  querying = true;
  struct Leave {
    ~Leave() { querying = false; }
  } leave;

  std::vector<HWND> agreed;
  bool ends = true;
  for (HWND wnd : TopLevelWindows()) {
    // A window may be gone by now: an earlier answer can destroy windows.
    if (!vcl::IsWindow(wnd)) continue;
    if (!Agrees(wnd)) {
      ends = false;
      break;
    }
    agreed.push_back(wnd);
  }
  // With windows A, B and C where B refuses, only A is told, with wParam 0; C was never asked.
  for (HWND wnd : agreed)
    vcl::DispatchGuarded([&] { vcl::SendMessage(wnd, WM_ENDSESSION, ends ? 1 : 0, 0); });
  return ends;
}

void EndSession() {
  if (QueryEndSession()) EndProcess();
}

void InstallSessionEndWatcher() {
  static bool installed = false;
  // A call made before the application object exists leaves the flag clear, so a later one can
  // still install.
  if (installed || !QCoreApplication::instance()) return;
  installed = true;
  WatchSignals();
}

}  // namespace desktop
