/*
 * Window handles here are numbers looked up in a table of QObjects, each wrapping a message
 * procedure. SendMessage runs the procedure at once and returns its result, while PostMessage
 * queues a Qt event that reaches the same Deliver later from the event loop. Deallocation removes
 * the handle first, so later lookups fail even if the object itself must live a little longer.
 */
#include "platform/vcl/messages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <unordered_map>

#include "platform/vcl/sysutils.h"

namespace vcl {
namespace {

// A type number reserved from Qt, so event() can tell these messages from Qt's own events before
// casting.
const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class MessageEvent final : public QEvent {
 public:
  explicit MessageEvent(const TMessage& message) : QEvent(kMessageEvent), message_(message) {}
  TMessage& message() { return message_; }

 private:
  TMessage message_;
};

class UtilityWindow final : public QObject {
 public:
  UtilityWindow(TWndMethod method, bool topLevel)
      : method_(std::move(method)), topLevel_(topLevel) {}
  bool topLevel() const { return topLevel_; }

  LRESULT Deliver(TMessage& message) {
    if (!method_) return 0;
    // Counts nested deliveries, since a procedure may send to its own window. Leave lowers the
    // count even when the procedure throws; otherwise the window would stay busy for good.
    ++depth_;
    struct Leave {
      int& depth;
      ~Leave() { --depth; }
    } leave{depth_};
    method_(message);
    return message.Result;
  }

  // Deliver answers 0 from here on, which covers events that arrive while a deferred deletion is
  // pending.
  void Retire() { method_ = nullptr; }
  bool busy() const { return depth_ > 0; }

 protected:
  bool event(QEvent* e) override {
    if (e->type() != kMessageEvent) return QObject::event(e);
    auto* message = static_cast<MessageEvent*>(e);
    // A posted message has no waiting caller, so its Result is dropped and DispatchGuarded wraps
    // the call. SendMessage has no such wrapper: an exception passes to the sender.
    DispatchGuarded([&] { Deliver(message->message()); });
    return true;
  }

 private:
  TWndMethod method_;
  bool topLevel_;
  int depth_ = 0;
};

struct WindowTable {
  std::unordered_map<std::uintptr_t, UtilityWindow*> windows;
  std::uintptr_t next = 0x1000;
};

WindowTable& Table() {
  // Never destroyed: windows that live as long as the process (the application's
  // own) stay reachable until its very end.
  static WindowTable* const table = new WindowTable;
  return *table;
}

UtilityWindow* Find(HWND wnd) {
  const auto& windows = Table().windows;
  const auto it = windows.find(reinterpret_cast<std::uintptr_t>(wnd));
  return it == windows.end() ? nullptr : it->second;
}

TExceptionHandler& ExceptionHandlerSlot() {
  static TExceptionHandler handler;
  return handler;
}

}  // namespace

namespace {
HWND Allocate(TWndMethod Method, bool TopLevel) {
  auto& table = Table();
  // Numbers only count up and are not handed out again after deallocation, so a stale handle finds
  // nothing instead of a newer window.
  const std::uintptr_t id = table.next++;
  table.windows.emplace(id, new UtilityWindow(std::move(Method), TopLevel));
  return reinterpret_cast<HWND>(id);
}
}  // namespace

HWND AllocateHWnd(TWndMethod Method) {
  return Allocate(std::move(Method), false);
}

HWND AllocateTopLevelHWnd(TWndMethod Method) {
  return Allocate(std::move(Method), true);
}

std::vector<HWND> TopLevelUtilityWindows() {
  std::vector<std::uintptr_t> ids;
  for (const auto& [id, window] : Table().windows)
    if (window->topLevel()) ids.push_back(id);
  // The map has no useful order; as ids rise, sorting them gives creation order, 0x1000 before
  // 0x1001.
  std::sort(ids.begin(), ids.end());
  std::vector<HWND> result;
  for (const std::uintptr_t id : ids) result.push_back(reinterpret_cast<HWND>(id));
  return result;
}

void DeallocateHWnd(HWND Wnd) {
  UtilityWindow* window = Find(Wnd);
  // An unknown or already deallocated handle is ignored.
  if (!window) return;
  Table().windows.erase(reinterpret_cast<std::uintptr_t>(Wnd));
  window->Retire();
  // Deleting the object drops the events still queued for it; a window that is
  // handling a message right now goes once that message is done.
  if (window->busy())
    window->deleteLater();
  else
    delete window;
}

bool IsWindow(HWND Wnd) {
  return Find(Wnd) != nullptr;
}

LRESULT SendMessage(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  UtilityWindow* window = Find(Wnd);
  if (!window) return 0;
  TMessage message{Msg, WParam, LParam, 0};
  return window->Deliver(message);
}

bool PostMessage(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  UtilityWindow* window = Find(Wnd);
  if (!window) return false;
  // Qt takes ownership of the event, which holds its own copy of the message.
  QCoreApplication::postEvent(window, new MessageEvent(TMessage{Msg, WParam, LParam, 0}));
  return true;
}

void ProcessMessages() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// An empty Handler brings back the printing to stderr in HandleException.
void SetExceptionHandler(TExceptionHandler Handler) {
  ExceptionHandlerSlot() = std::move(Handler);
}

void HandleException(const std::exception_ptr& error) {
  if (const auto& handler = ExceptionHandlerSlot()) {
    handler(error);
    return;
  }
  std::fprintf(stderr, "%s\n", WithFullStop(ExceptionMessage(error)).c_str());
}

}  // namespace vcl
