#include "platform/desktop/session_manager_client.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/session/save_yourself.h"
#include "platform/desktop/session/session_end.h"
#include "platform/desktop/session/whole_message_watch.h"
#include "platform/vcl/application.h"

// libICE and libSM last: their headers define Bool, Status, True and False as macros.
#include <X11/ICE/ICEconn.h>
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

namespace desktop {
namespace {

std::string managerAddress;
std::string autostartId;

// A message from the manager that has not arrived whole by then drops the connection.
constexpr std::chrono::seconds kMessageDeadline{2};

// The one connection, used on the GUI thread only.
struct Client {
  SmcConn connection = nullptr;
  std::unique_ptr<WholeMessageWatch> watch;
  SaveYourselfRound round;
};
Client client;
// The manager reported an error that ends the protocol or the connection, or a write to
// it failed. Set by libICE's handlers, which also run on the connecting thread.
std::atomic<bool> fatalError = false;

// The manager's messages are handled after libSM has returned from reading them, so a
// query that opens an error box never runs inside the library.
template <typename Action>
void Later(Action&& AAction) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<Action>(AAction),
                            Qt::QueuedConnection);
}

void CloseConnection() {
  if (!client.connection) return;
  client.watch.reset();
  SmcCloseConnection(client.connection, 0, nullptr);
  client.connection = nullptr;
}

// The program runs on without a session manager.
void Drop() {
  std::fprintf(stderr, "tarnwick: the session manager's connection is dropped\n");
  CloseConnection();
}

[[noreturn]] void EndProcess() {
  CloseConnection();
  if (vcl::Application) vcl::Halt(0);
  std::exit(0);
}

void RunQuery();
void OnInteract(SmcConn, SmPointer);

void Perform(const std::vector<SaveStep>& Steps) {
  for (const SaveStep step : Steps) {
    if (!client.connection) return;
    if (fatalError) return Drop();
    switch (step) {
      case SaveStep::kRequestInteraction:
        if (!SmcInteractRequest(client.connection, SmDialogError, OnInteract, nullptr))
          Perform(client.round.ShutdownCancelled());
        break;
      case SaveStep::kRunQuery:
        Later(RunQuery);
        break;
      case SaveStep::kInteractDone:
        SmcInteractDone(client.connection, False);
        break;
      case SaveStep::kInteractDoneCancel:
        SmcInteractDone(client.connection, True);
        break;
      case SaveStep::kSaveDone:
        SmcSaveYourselfDone(client.connection, True);
        break;
      case SaveStep::kSaveFailed:
        SmcSaveYourselfDone(client.connection, False);
        break;
      case SaveStep::kEnd:
        EndProcess();
    }
  }
  if (client.connection && fatalError) Drop();
}

void RunQuery() {
  // With every window agreeing the main window ends the process inside the query; what
  // is owed to the manager then goes out on the way (see WatchExit).
  const bool agreed = QueryEndSession();
  Perform(client.round.QueryAnswered(agreed));
}

InteractStyle StyleOf(int Style) {
  switch (Style) {
    case SmInteractStyleErrors:
      return InteractStyle::kErrors;
    case SmInteractStyleAny:
      return InteractStyle::kAny;
    default:
      return InteractStyle::kNone;
  }
}

void OnSaveYourself(SmcConn, SmPointer, int, Bool Shutdown, int Style, Bool) {
  const bool shutdown = Shutdown != False;
  const InteractStyle style = StyleOf(Style);
  Later([shutdown, style] { Perform(client.round.SaveYourself(shutdown, style)); });
}

void OnInteract(SmcConn, SmPointer) {
  Later([] { Perform(client.round.Interact()); });
}

void OnDie(SmcConn, SmPointer) {
  Later([] { Perform(client.round.Die()); });
}

void OnSaveComplete(SmcConn, SmPointer) {
  Later([] { Perform(client.round.SaveComplete()); });
}

void OnShutdownCancelled(SmcConn, SmPointer) {
  Later([] { Perform(client.round.ShutdownCancelled()); });
}

// libICE's and libSM's own handlers end the process on a lost or garbled connection;
// the program outlives its session manager instead. libICE writes nothing more on a
// connection once it has called this.
void OnIceIOError(IceConn) {
  fatalError = true;
}

void OnIceError(IceConn, Bool, int, unsigned long, int ErrorClass, int Severity, IcePointer) {
  std::fprintf(stderr, "tarnwick: session manager connection error %d\n", ErrorClass);
  if (Severity != IceCanContinue) fatalError = true;
}

void OnSmcError(SmcConn, Bool, int, unsigned long, int ErrorClass, int Severity, SmPointer) {
  std::fprintf(stderr, "tarnwick: session manager protocol error %d\n", ErrorClass);
  if (Severity != IceCanContinue) fatalError = true;
}

// ICE itself (major opcode 0) and the protocols set up on this connection.
bool KnownMajor(IceConn Ice, unsigned Major) {
  if (Major == 0) return true;
  const unsigned low = static_cast<unsigned char>(Ice->his_min_opcode);
  const unsigned high = static_cast<unsigned char>(Ice->his_max_opcode);
  return Ice->process_msg_info && Major >= low && Major <= high &&
         Ice->process_msg_info[Major - low].in_use;
}

// libICE reads a message with blocking reads: it is handed one only once the whole
// message is here, so the GUI thread never waits on the manager.
void Watch(IceConn Ice) {
  client.watch = std::make_unique<WholeMessageWatch>(
      IceConnectionNumber(Ice),
      [Ice](std::span<const unsigned char> Buffered) {
        return ExamineIceFrame(Buffered, IceSwapping(Ice) != False,
                               [Ice](unsigned Major) { return KnownMajor(Ice, Major); });
      },
      [Ice] {
        return IceProcessMessages(Ice, nullptr, nullptr) == IceProcessMessagesSuccess &&
               !fatalError;
      },
      Drop, kMessageDeadline);
}

// Property values as libSM takes them: the strings must outlive the call.
class Properties {
 public:
  void Text(const char* Name, const std::string& Value) { List(Name, SmARRAY8, {Value}); }
  void List(const char* Name, const char* Type, std::vector<std::string> Values) {
    entries_.push_back({Name, Type, std::move(Values), {}});
  }
  void Byte(const char* Name, unsigned char Value) {
    List(Name, SmCARD8, {std::string(1, static_cast<char>(Value))});
  }
  void SendTo(SmcConn Connection) {
    std::vector<SmProp> props;
    props.reserve(entries_.size());
    for (Entry& entry : entries_) {
      for (std::string& value : entry.values)
        entry.parts.push_back({static_cast<int>(value.size()), value.data()});
      props.push_back({const_cast<char*>(entry.name), const_cast<char*>(entry.type),
                       static_cast<int>(entry.parts.size()), entry.parts.data()});
    }
    std::vector<SmProp*> pointers;
    for (SmProp& prop : props) pointers.push_back(&prop);
    SmcSetProperties(Connection, static_cast<int>(pointers.size()), pointers.data());
  }

 private:
  struct Entry {
    const char* name;
    const char* type;
    std::vector<std::string> values;
    std::vector<SmPropValue> parts;
  };
  std::vector<Entry> entries_;
};

void Describe(SmcConn Connection) {
  std::vector<std::string> command;
  for (const QString& argument : QCoreApplication::arguments())
    command.push_back(argument.toStdString());
  if (command.empty()) command.push_back("tarnwick");
  const passwd* user = getpwuid(getuid());
  std::vector<char> directory(4096);
  Properties properties;
  properties.Text(SmProgram, command.front());
  properties.Text(SmUserID, user ? user->pw_name : std::to_string(getuid()));
  properties.Text(SmProcessID, std::to_string(getpid()));
  if (getcwd(directory.data(), directory.size()))
    properties.Text(SmCurrentDirectory, directory.data());
  properties.List(SmRestartCommand, SmLISTofARRAY8, command);
  properties.List(SmCloneCommand, SmLISTofARRAY8, command);
  // The autostart entry starts the program at login; a saved session restarting it as
  // well would make two.
  properties.Byte(SmRestartStyleHint, SmRestartNever);
  properties.SendTo(Connection);
}

void Adopt(SmcConn Connection) {
  client.connection = Connection;
  fatalError = false;
  // A write the manager does not take fails at once instead of waiting for it to read:
  // libICE takes that for a broken connection, which is then dropped. What is sent is a
  // few short answers, so a manager that reads at all never comes near a full socket.
  IceConn ice = SmcGetIceConnection(Connection);
  const int socket = IceConnectionNumber(ice);
  const int flags = fcntl(socket, F_GETFL);
  if (flags < 0 || fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0) return Drop();
  Describe(Connection);
  if (fatalError) return Drop();
  Watch(ice);
}

// Whatever ends the process (the query, Close, a signal), the manager hears the answer
// it waits for and sees the connection closed, not broken.
void WatchExit() {
  std::atexit([] {
    if (!client.connection) return;
    Perform(client.round.Ending());
    CloseConnection();
  });
}

}  // namespace

void TakeSessionManagerAddress() {
  if (const char* address = std::getenv("SESSION_MANAGER")) managerAddress = address;
  if (const char* id = std::getenv("DESKTOP_AUTOSTART_ID")) autostartId = id;
  unsetenv("SESSION_MANAGER");
  unsetenv("DESKTOP_AUTOSTART_ID");
}

void ConnectSessionManager() {
  static bool connecting = false;
  if (connecting || managerAddress.empty() || !QCoreApplication::instance()) return;
  connecting = true;
  // libICE has no locks of its own (IceInitThreads does nothing): the connection is
  // opened on another thread while this one leaves ICE alone, then used here only.
  IceSetIOErrorHandler(OnIceIOError);
  IceSetErrorHandler(OnIceError);
  SmcSetErrorHandler(OnSmcError);
  WatchExit();
  std::thread([address = managerAddress, previous = autostartId]() mutable {
    SmcCallbacks callbacks{};
    callbacks.save_yourself.callback = OnSaveYourself;
    callbacks.die.callback = OnDie;
    callbacks.save_complete.callback = OnSaveComplete;
    callbacks.shutdown_cancelled.callback = OnShutdownCancelled;
    const unsigned long mask = SmcSaveYourselfProcMask | SmcDieProcMask | SmcSaveCompleteProcMask |
                               SmcShutdownCancelledProcMask;
    char* clientId = nullptr;
    char error[256] = "";
    SmcConn connection = SmcOpenConnection(
        address.data(), nullptr, SmProtoMajor, SmProtoMinor, mask, &callbacks,
        previous.empty() ? nullptr : previous.c_str(), &clientId, sizeof error, error);
    std::free(clientId);
    if (!connection) {
      std::fprintf(stderr, "tarnwick: no session manager connection: %s\n", error);
      return;
    }
    Later([connection] { Adopt(connection); });
  }).detach();
}

}  // namespace desktop
