#include "platform/vcl/application.h"

#include <QApplication>
#include <QEventLoop>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/vcl/dialogs.h"
#include "platform/vcl/qt_bridge.h"
#include "platform/vcl/sysutils.h"

#include <unistd.h>

namespace vcl {

TApplication* Application = nullptr;

namespace {

std::vector<QEventLoop*>& RunningLoops() {
  static std::vector<QEventLoop*> loops;
  return loops;
}

// readlink itself: the library's path machinery would be loaded for this one call.
std::string ProgramFileName(char** argv) {
  std::array<char, PATH_MAX> exe{};
  const ssize_t length = readlink("/proc/self/exe", exe.data(), exe.size());
  if (length > 0 && static_cast<std::size_t>(length) < exe.size())
    return std::string(exe.data(), static_cast<std::size_t>(length));
  return argv && argv[0] ? argv[0] : "";
}

}  // namespace

void detail::ExecLoop(QEventLoop& Loop) {
  RunningLoops().push_back(&Loop);
  struct Leave {
    QEventLoop* loop;
    ~Leave() { std::erase(RunningLoops(), loop); }
  } leave{&Loop};
  Loop.exec();
}

void detail::QuitAllLoops() {
  for (QEventLoop* loop : RunningLoops()) loop->quit();
}

std::string TitleFromFileName(const std::string& Path) {
  std::string name = Path.substr(Path.find_last_of('/') + 1);
  name = name.substr(0, name.find('.'));
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    name[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
  }
  return name;
}

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication() {
  DestroyComponents();
  if (FHandle) DeallocateHWnd(FHandle);
}

void TApplication::SetIcon(const TIcon& Value) {
  FIcon = Value;
  QApplication::setWindowIcon(QIcon(QPixmap::fromImage(detail::ToQImage(FIcon))));
}

[[gnu::hot]] HWND TApplication::Handle() {
  if (!FHandle) FHandle = AllocateHWnd([](TMessage& Message) { Message.Result = 0; });
  return FHandle;
}

void TApplication::FormCreated(TCustomForm* Form) {
  Form->DoCreate();
  if (!FMainForm) FMainForm = Form;
}

void TApplication::FormDestroyed(TCustomForm* Form) {
  if (FMainForm == Form) FMainForm = nullptr;
}

void TApplication::Minimize() {
  if (FOnMinimize) FOnMinimize(this);
}

void TApplication::Restore() {
  if (FOnRestore) FOnRestore(this);
}

void TApplication::Run() {
  if (FMainForm && FShowMainForm) DispatchGuarded([&] { FMainForm->Show(); });
  QEventLoop loop;
  while (!FTerminated) detail::ExecLoop(loop);
}

void TApplication::Terminate() {
  FTerminated = true;
  detail::QuitAllLoops();
}

void TApplication::ProcessMessages() {
  vcl::ProcessMessages();
}

void TApplication::ShowException(const std::exception_ptr& Error) {
  ShowError(WithFullStop(ExceptionMessage(Error)));
}

void TApplication::ShowError(const std::string& Text) {
  if (FErrorBoxHook)
    FErrorBoxHook(Text, FTitle);
  else
    ShowErrorBox(Text, FTitle);
}

void TApplication::HandleException(TObject*) {
  ShowException(std::current_exception());
}

void TApplication::Halt(int ExitCode) {
  // The forms go first, with their components (the mixer closes its device).
  DestroyComponents();
  std::fflush(nullptr);
  std::exit(ExitCode);
}

TApplication* InitApplication(int argc, char** argv) {
  if (!QCoreApplication::instance()) {
    // Qt sees the program's name alone: the command line is the program's own, and
    // Qt would take options such as -platform or -display from it. Qt keeps referring
    // to argc and argv, and the application object lives until the process ends (it
    // is never destroyed: exit runs after the forms are gone).
    static std::string name = argc > 0 && argv && argv[0] ? argv[0] : "tarnwick";
    static int qtArgc = 1;
    static std::array<char*, 2> qtArgv{name.data(), nullptr};
    new QApplication(qtArgc, qtArgv.data());
  }
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    gui->setQuitOnLastWindowClosed(false);
  // Forms are laid out for the class library's 11-pixel default font.
  QFont font = QApplication::font();
  font.setPixelSize(11);
  QApplication::setFont(font);
  if (!Application) {
    Application = new TApplication;  // lives for the whole process
    Application->SetTitle(TitleFromFileName(ProgramFileName(argv)));
  }
  SetExceptionHandler([](const std::exception_ptr& Error) { Application->ShowException(Error); });
  return Application;
}

void Halt(int ExitCode) {
  Application->Halt(ExitCode);
}

}  // namespace vcl
