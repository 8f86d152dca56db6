// The application object: title, icon, forms, the message loop and the error box.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "platform/vcl/forms.h"
#include "platform/vcl/graphics.h"

namespace vcl {

class TApplication : public TComponent {
 public:
  TApplication();
  ~TApplication() override;

  // The program file's name without folder and extension(s), capitalised
  // ("/usr/bin/tarnwick" gives "Tarnwick"); the error box's caption.
  const std::string& Title() const { return FTitle; }
  void SetTitle(std::string Value) { FTitle = std::move(Value); }
  const TIcon& Icon() const { return FIcon; }
  void SetIcon(const TIcon& Value);

  // The application's own window; its messages are answered with 0.
  HWND Handle();
  // The first form created by CreateForm.
  TCustomForm* MainForm() const { return FMainForm; }

  // Constructs a form owned by the application, sets Reference, then runs the form's
  // OnCreate (so the handler can use Reference). The first form becomes MainForm.
  template <class T>
  void CreateForm(T*& Reference) {
    T* form = new T(this);  // owned by the application
    Reference = form;
    FormCreated(form);
  }

  // The minimise and restore commands: they raise OnMinimize and OnRestore.
  void Minimize();
  void Restore();
  const TNotifyEvent& OnMinimize() const { return FOnMinimize; }
  void SetOnMinimize(TNotifyEvent Value) { FOnMinimize = std::move(Value); }
  const TNotifyEvent& OnRestore() const { return FOnRestore; }
  void SetOnRestore(TNotifyEvent Value) { FOnRestore = std::move(Value); }

  // Whether Run shows the main form first (true unless set otherwise).
  bool ShowMainForm() const { return FShowMainForm; }
  void SetShowMainForm(bool Value) { FShowMainForm = Value; }

  // Shows the main form (see ShowMainForm), then handles messages until Terminate.
  void Run();
  void Terminate();
  bool Terminated() const { return FTerminated; }
  void ProcessMessages();

  // Shows the exception in the error box: its message with a full stop added when the
  // last character sorts after '.', the title as caption, an error icon and OK. The
  // caller goes on afterwards. HandleException shows the exception being handled.
  void ShowException(const std::exception_ptr& Error);
  void HandleException(TObject* Sender);
  // The same error box for a fault the program tells itself: Text as it is.
  void ShowError(const std::string& Text);

  // Replaces the modal message box, so tests can see the error box without blocking.
  using TErrorBoxHook = std::function<void(const std::string& Text, const std::string& Caption)>;
  void SetErrorBoxHook(TErrorBoxHook Hook) { FErrorBoxHook = std::move(Hook); }

  // Destroys the forms and their components, then ends the process with ExitCode.
  [[noreturn]] void Halt(int ExitCode);

 private:
  void FormCreated(TCustomForm* Form);
  void FormDestroyed(TCustomForm* Form);
  friend class TCustomForm;

  std::string FTitle;
  TIcon FIcon;
  HWND FHandle = nullptr;
  TCustomForm* FMainForm = nullptr;
  bool FTerminated = false;
  bool FShowMainForm = true;
  TNotifyEvent FOnMinimize;
  TNotifyEvent FOnRestore;
  TErrorBoxHook FErrorBoxHook;
};

// The one application object, made by InitApplication.
extern TApplication* Application;

// Makes the Qt application (unless one exists) and the application object, and sends
// exceptions caught at dispatch to its error box. Later calls answer the same object.
// Qt is handed argv[0] alone; the rest of the command line is the program's.
TApplication* InitApplication(int argc, char** argv);

// Application->Halt(ExitCode).
[[noreturn]] void Halt(int ExitCode);

// The title rule: file name without folder and from its first '.' on, first letter in
// upper case, the rest in lower case.
std::string TitleFromFileName(const std::string& Path);

}  // namespace vcl
