/*
 * Translates between BusValue trees and sd-bus messages, in both directions by recursion over the
 * D-Bus type. Writing follows each value's signature, opening a container, appending its members
 * and closing it again. Reading peeks at the next type, enters containers and gathers members
 * until their end, then builds the matching value. Writers pass on sd-bus's negative errno;
 * readers answer with a bool, and ReadValues keeps what was read before a failure. A message has
 * one read position, which the readers move as they go.
 */
#include "platform/desktop/bus/bus_marshal.h"

#include <fcntl.h>

#include <cstring>

namespace desktop {
namespace {

int Append(sd_bus_message* Message, const BusValue& Value) {
  const std::string& signature = Value.Signature();
  if (signature.empty()) return -EINVAL;
  // The contents without their brackets, as sd-bus wants them for structs and dict entries: "(su)"
  // gives "su" and "{sv}" gives "sv".
  const std::string inner = signature.size() > 2 ? signature.substr(1, signature.size() - 2) : "";
  switch (signature[0]) {
    case 'a': {
      // Bytes are held as one string, not as items, and go in as a single block.
      if (signature == "ay")
        return sd_bus_message_append_array(Message, 'y', Value.AsString().data(),
                                           Value.AsString().size());
      // The element type comes from the signature, not from the items, so an empty "a{sv}" is
      // still written with element "{sv}".
      const std::string element = signature.substr(1);
      int r = sd_bus_message_open_container(Message, 'a', element.c_str());
      // r carries the first failure: the remaining items are then skipped and the container is not
      // closed.
      for (const BusValue& item : Value.Items())
        if (r >= 0) r = Append(Message, item);
      return r < 0 ? r : sd_bus_message_close_container(Message);
    }
    case 'v': {
      if (Value.Items().size() != 1) return -EINVAL;
      const BusValue& held = Value.Items().front();
      int r = sd_bus_message_open_container(Message, 'v', held.Signature().c_str());
      if (r >= 0) r = Append(Message, held);
      return r < 0 ? r : sd_bus_message_close_container(Message);
    }
    case '(':
    case '{': {
      int r =
          sd_bus_message_open_container(Message, signature[0] == '(' ? 'r' : 'e', inner.c_str());
      for (const BusValue& member : Value.Items())
        if (r >= 0) r = Append(Message, member);
      return r < 0 ? r : sd_bus_message_close_container(Message);
    }
    case 'b': {
      // sd-bus reads a 'b' through a pointer to int, which is wider than a C++ bool.
      const int flag = Value.AsBool() ? 1 : 0;
      return sd_bus_message_append_basic(Message, 'b', &flag);
    }
    case 'y': {
      const auto byte = static_cast<std::uint8_t>(Value.AsInt());
      return sd_bus_message_append_basic(Message, 'y', &byte);
    }
    case 'n':
    case 'q': {
      // One signed type serves both, as sd-bus copies the two bytes as they are: 65535 for a 'q'
      // becomes -1 here, with the same bits. The 32-bit and 64-bit cases below work alike.
      const auto number = static_cast<std::int16_t>(Value.AsInt());
      return sd_bus_message_append_basic(Message, signature[0], &number);
    }
    case 'i':
    case 'u': {
      const auto number = static_cast<std::int32_t>(Value.AsInt());
      return sd_bus_message_append_basic(Message, signature[0], &number);
    }
    case 'x':
    case 't': {
      const std::int64_t number = Value.AsInt();
      return sd_bus_message_append_basic(Message, signature[0], &number);
    }
    case 'd': {
      const double number = Value.AsDouble();
      return sd_bus_message_append_basic(Message, 'd', &number);
    }
    case 's':
    case 'o':
    case 'g':
      return sd_bus_message_append_basic(Message, signature[0], Value.AsString().c_str());
    case 'h': {
      // sd-bus puts a duplicate into the message, so the value keeps its own descriptor.
      const int fd = Value.AsFd();
      return sd_bus_message_append_basic(Message, 'h', &fd);
    }
    default:
      return -EINVAL;
  }
}

// Declared ahead because Read, ReadContainer and ReadItems call one another.
bool Read(sd_bus_message* Message, BusValue& Value);

bool ReadItems(sd_bus_message* Message, std::vector<BusValue>& Items) {
  for (;;) {
    const int end = sd_bus_message_at_end(Message, 0);
    // Positive means the end of the current container, or of the message at the top level;
    // negative is an error. Items read before a failure stay in Items, which ReadValues relies on.
    if (end != 0) return end > 0;
    BusValue item;
    if (!Read(Message, item)) return false;
    Items.push_back(std::move(item));
  }
}

bool ReadContainer(sd_bus_message* Message, char Type, const char* Contents, BusValue& Value) {
  if (sd_bus_message_enter_container(Message, Type, Contents) <= 0) return false;
  std::vector<BusValue> items;
  const bool whole = ReadItems(Message, items);
  // Leaving a container moves the position past it in the parent. It has to be read to its end
  // first, or sd-bus refuses.
  if (!whole || sd_bus_message_exit_container(Message) < 0) return false;
  switch (Type) {
    case 'a':
      // Contents gives the element type, which the items could not tell when the array is empty.
      Value = BusValue::Array(Contents, std::move(items));
      return true;
    case 'v':
      if (items.size() != 1) return false;
      Value = BusValue::Variant(std::move(items.front()));
      return true;
    case 'e':
      if (items.size() != 2) return false;
      Value = BusValue::Entry(std::move(items[0]), std::move(items[1]));
      return true;
    default:
      Value = BusValue::Struct(std::move(items));
      return true;
  }
}

template <typename Number>
bool ReadNumber(sd_bus_message* Message, char Type, Number& Out) {
  return sd_bus_message_read_basic(Message, Type, &Out) > 0;
}

bool Read(sd_bus_message* Message, BusValue& Value) {
  char type = 0;
  const char* contents = nullptr;
  if (sd_bus_message_peek_type(Message, &type, &contents) <= 0) return false;
  switch (type) {
    case 'a':
      // A byte array is copied out in one go; other arrays fall through and are read item by item.
      if (contents && std::strcmp(contents, "y") == 0) {
        const void* bytes = nullptr;
        std::size_t size = 0;
        if (sd_bus_message_read_array(Message, 'y', &bytes, &size) < 0) return false;
        Value = BusValue::Bytes(std::string(static_cast<const char*>(bytes), size));
        return true;
      }
      [[fallthrough]];
    case 'v':
    case 'r':
    case 'e':
      return ReadContainer(Message, type, contents, Value);
    case 'b': {
      int flag = 0;
      if (!ReadNumber(Message, 'b', flag)) return false;
      Value = BusValue::Bool(flag != 0);
      return true;
    }
    case 'y': {
      std::uint8_t number = 0;
      if (!ReadNumber(Message, 'y', number)) return false;
      // Small numbers are widened: a byte or a 'q' becomes a Uint32 and an 'n' an Int32. A value
      // read and appended again may thus have another type; the signature ReadMessage takes still
      // shows the one sent.
      Value = BusValue::Uint32(number);
      return true;
    }
    case 'n': {
      std::int16_t number = 0;
      if (!ReadNumber(Message, 'n', number)) return false;
      Value = BusValue::Int32(number);
      return true;
    }
    case 'q': {
      std::uint16_t number = 0;
      if (!ReadNumber(Message, 'q', number)) return false;
      Value = BusValue::Uint32(number);
      return true;
    }
    case 'i': {
      std::int32_t number = 0;
      if (!ReadNumber(Message, 'i', number)) return false;
      Value = BusValue::Int32(number);
      return true;
    }
    case 'u': {
      std::uint32_t number = 0;
      if (!ReadNumber(Message, 'u', number)) return false;
      Value = BusValue::Uint32(number);
      return true;
    }
    case 'x': {
      std::int64_t number = 0;
      if (!ReadNumber(Message, 'x', number)) return false;
      Value = BusValue::Int64(number);
      return true;
    }
    case 't': {
      std::uint64_t number = 0;
      if (!ReadNumber(Message, 't', number)) return false;
      Value = BusValue::Uint64(number);
      return true;
    }
    case 'd': {
      double number = 0;
      if (!ReadNumber(Message, 'd', number)) return false;
      Value = BusValue::Double(number);
      return true;
    }
    case 's':
    case 'o':
    case 'g': {
      const char* text = nullptr;
      if (sd_bus_message_read_basic(Message, type, &text) <= 0) return false;
      // An object path keeps its type, while a signature ('g') becomes an ordinary string.
      Value =
          type == 'o' ? BusValue::ObjectPath(text ? text : "") : BusValue::String(text ? text : "");
      return true;
    }
    case 'h': {
      int fd = -1;
      if (sd_bus_message_read_basic(Message, 'h', &fd) <= 0) return false;
      // The message closes its own copy when it goes.
      const int own = fcntl(fd, F_DUPFD_CLOEXEC, 3);
      Value = BusValue::Descriptor(std::make_shared<const UniqueFd>(own));
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

int AppendValues(sd_bus_message* Message, const BusValues& Values) {
  // Stops at the first value refused; those before it are already in the message.
  for (const BusValue& value : Values)
    if (const int r = Append(Message, value); r < 0) return r;
  return 0;
}

BusValues ReadValues(sd_bus_message* Message) {
  BusValues values;
  // Back to the very start, so the arguments come out whole even if the message was partly read
  // before.
  if (sd_bus_message_rewind(Message, 1) < 0) return values;
  ReadItems(Message, values);
  return values;
}

BusMessage ReadMessage(sd_bus_message* Message) {
  // sd-bus gives null for a header field the message lacks, and a std::string cannot be made from
  // null.
  const auto text = [](const char* Text) { return std::string(Text ? Text : ""); };
  return {text(sd_bus_message_get_sender(Message)),       text(sd_bus_message_get_path(Message)),
          text(sd_bus_message_get_interface(Message)),    text(sd_bus_message_get_member(Message)),
          text(sd_bus_message_get_signature(Message, 1)), ReadValues(Message)};
}

}  // namespace desktop
