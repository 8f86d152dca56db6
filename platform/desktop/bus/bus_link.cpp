/*
 * Opens a connection through the relay, drives the handshake itself and then makes blocking calls,
 * all against the one deadline given at construction. The constructor leaves either a connection
 * that has said Hello or a null one with error_ set, and Call hands that error back as its reply.
 * Arguments go from variants into a libdbus message; of the answer, the first argument is turned
 * into plain strings. Failures come back as text, not as exceptions.
 */
#include "platform/desktop/bus/bus_link.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "platform/desktop/bus/bus_relay.h"

namespace desktop {
namespace {

constexpr const char* kSystemBusSocket = "unix:path=/var/run/dbus/system_bus_socket";

struct MessageUnref {
  void operator()(DBusMessage* Message) const { dbus_message_unref(Message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// A DBusError that frees itself.
class ErrorBox {
 public:
  ErrorBox() { dbus_error_init(&error_); }
  ~ErrorBox() { dbus_error_free(&error_); }
  ErrorBox(const ErrorBox&) = delete;
  ErrorBox& operator=(const ErrorBox&) = delete;
  // Lets an ErrorBox be passed as &error wherever libdbus wants a DBusError*.
  DBusError* operator&() { return &error_; }
  bool IsSet() const { return dbus_error_is_set(&error_); }
  std::string Text() const {
    return IsSet() ? std::string(error_.name) + ": " + (error_.message ? error_.message : "")
                   : std::string();
  }

 private:
  DBusError error_;
};

bool Append(DBusMessage* Call, const BusArgument& Argument) {
  if (const bool* flag = std::get_if<bool>(&Argument)) {
    // libdbus reads a boolean through a pointer to its own 32-bit dbus_bool_t, so the address of a
    // C++ bool would not do.
    const dbus_bool_t value = *flag ? TRUE : FALSE;
    return dbus_message_append_args(Call, DBUS_TYPE_BOOLEAN, &value, DBUS_TYPE_INVALID);
  }
  if (const std::uint32_t* number = std::get_if<std::uint32_t>(&Argument)) {
    const dbus_uint32_t value = *number;
    return dbus_message_append_args(Call, DBUS_TYPE_UINT32, &value, DBUS_TYPE_INVALID);
  }
  // For strings libdbus takes the address of the pointer, not the pointer itself, and copies the
  // text into the message.
  const char* text = std::get<std::string>(Argument).c_str();
  return dbus_message_append_args(Call, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
}

// The first argument as text (a string, an object path, or one inside a variant), or
// as a list of strings.
void Read(DBusMessageIter& At, BusReply& Reply) {
  switch (dbus_message_iter_get_arg_type(&At)) {
    case DBUS_TYPE_STRING:
    case DBUS_TYPE_OBJECT_PATH: {
      const char* text = nullptr;
      dbus_message_iter_get_basic(&At, &text);
      Reply.Text = text ? text : "";
      return;
    }
    case DBUS_TYPE_VARIANT: {
      DBusMessageIter inner;
      dbus_message_iter_recurse(&At, &inner);
      // A variant is unwrapped by recursion, so a string inside a variant inside a variant is
      // found too.
      Read(inner, Reply);
      return;
    }
    case DBUS_TYPE_ARRAY: {
      // An array of another type leaves the reply empty but still Ok().
      if (dbus_message_iter_get_element_type(&At) != DBUS_TYPE_STRING) return;
      DBusMessageIter item;
      for (dbus_message_iter_recurse(&At, &item);
           dbus_message_iter_get_arg_type(&item) == DBUS_TYPE_STRING;
           dbus_message_iter_next(&item)) {
        const char* text = nullptr;
        dbus_message_iter_get_basic(&item, &text);
        Reply.Texts.emplace_back(text ? text : "");
      }
      return;
    }
    default:
      return;
  }
}

}  // namespace

std::string BusAddress(Bus Which) {
  const char* named =
      std::getenv(Which == Bus::kSystem ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS");
  // A variable set to nothing counts as unset.
  if (named && *named) return named;
  return Which == Bus::kSystem ? kSystemBusSocket : std::string();
}

int RemainingMs(BusDeadline Deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      Deadline - std::chrono::steady_clock::now());
  // The floor also matters to libdbus, which takes -1 as a wait without limit or as its default
  // timeout. With 2500 ms left this gives 2500; 40 ms past the deadline, -40 becomes 1.
  return static_cast<int>(std::max<long long>(1, left.count()));
}

BusLink::BusLink(const std::string& Address, BusDeadline Deadline) : deadline_(Deadline) {
  if (Address.empty()) {
    error_ = "no session bus is named";
    return;
  }
  // libdbus's own connect() waits without a limit on a bus whose queue is full; the
  // relay's returns at once and keeps the deadline itself.
  ErrorBox error;
  // Private, so that Drop may close it without cutting off other users of the same bus in this
  // process.
  connection_ = dbus_connection_open_private(RelayedAddress(Address).c_str(), &error);
  if (!connection_) {
    error_ = error.Text();
    return;
  }
  dbus_connection_set_exit_on_disconnect(connection_, FALSE);
  // libdbus waits without a limit for the handshake before it sends the first call (it
  // flushes): the handshake is driven here, against the deadline.
  while (!dbus_connection_get_is_authenticated(connection_) &&
         std::chrono::steady_clock::now() < deadline_ &&
         dbus_connection_read_write(connection_, RemainingMs(deadline_))) {
  }
  // The loop ends on success, at the deadline or when the connection is lost; being still
  // connected here tells the deadline from the loss.
  if (!dbus_connection_get_is_authenticated(connection_)) {
    const std::string failure = RelayFailure(Address);
    error_ = dbus_connection_get_is_connected(connection_) ? "no answer within the deadline"
             : failure.empty()                             ? "the bus closed the connection"
                               : "cannot connect to the bus: " + failure;
    Drop();
    return;
  }
  // A bus expects Hello before any other call. Call can be used already, since connection_ is set
  // and it checks nothing else.
  const BusReply hello =
      Call({DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello", {}});
  if (!hello.Ok()) {
    error_ = hello.Error;
    Drop();
  }
}

BusLink::~BusLink() {
  Drop();
}

void BusLink::Drop() {
  if (!connection_) return;
  // libdbus wants a private connection closed before its last reference goes. The null afterwards
  // makes a second Drop, from the destructor, do nothing.
  dbus_connection_close(connection_);
  dbus_connection_unref(connection_);
  connection_ = nullptr;
}

BusReply BusLink::Call(const BusCall& Call) const {
  BusReply reply;
  if (!connection_) {
    reply.Error = error_;
    return reply;
  }
  const Message call(dbus_message_new_method_call(Call.Service.c_str(), Call.Path.c_str(),
                                                  Call.Interface.c_str(), Call.Method.c_str()));
  if (!call) {
    reply.Error = "out of memory";
    return reply;
  }
  for (const BusArgument& argument : Call.Arguments)
    if (!Append(call.get(), argument)) {
      reply.Error = "out of memory";
      return reply;
    }
  dbus_message_set_allow_interactive_authorization(call.get(), Call.Interactive ? TRUE : FALSE);
  dbus_message_set_auto_start(call.get(), Call.AutoStart ? TRUE : FALSE);
  ErrorBox error;
  // An error reply from the service also comes back as null with error set, so it takes the same
  // way out as a timeout. Several calls on one link share what is left of the deadline.
  const Message answer(dbus_connection_send_with_reply_and_block(connection_, call.get(),
                                                                 RemainingMs(deadline_), &error));
  if (!answer) {
    reply.Error = error.IsSet() ? error.Text() : "no answer";
    return reply;
  }
  DBusMessageIter at;
  // An answer without arguments is a success with Text and Texts empty.
  if (dbus_message_iter_init(answer.get(), &at)) Read(at, reply);
  return reply;
}

}  // namespace desktop
