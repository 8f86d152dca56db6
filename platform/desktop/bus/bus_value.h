// A D-Bus value with its type, for the code above the bus layer: it builds arguments and
// reads answers through this alone, never through a D-Bus library's own types.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/desktop/bus/local_socket.h"

namespace desktop {

class BusValue {
 public:
  // A descriptor read from a message is the reader's own copy, closed with the last value
  // that holds it.
  using Fd = std::shared_ptr<const UniqueFd>;

  BusValue() = default;

  static BusValue Bool(bool Value) { return {"b", Value}; }
  static BusValue Int32(std::int32_t Value) { return {"i", static_cast<std::int64_t>(Value)}; }
  static BusValue Uint32(std::uint32_t Value) { return {"u", static_cast<std::uint64_t>(Value)}; }
  static BusValue Int64(std::int64_t Value) { return {"x", Value}; }
  static BusValue Uint64(std::uint64_t Value) { return {"t", Value}; }
  static BusValue Double(double Value) { return {"d", Value}; }
  static BusValue String(std::string Value) { return {"s", std::move(Value)}; }
  static BusValue ObjectPath(std::string Value) { return {"o", std::move(Value)}; }
  static BusValue Bytes(std::string Value) { return {"ay", std::move(Value)}; }
  static BusValue Descriptor(Fd Value) { return {"h", std::move(Value)}; }
  // A variant holds one value of any type.
  static BusValue Variant(BusValue Inner);
  static BusValue Struct(std::vector<BusValue> Members);
  // An array of values of the type Element (a signature), which an empty array needs.
  static BusValue Array(std::string Element, std::vector<BusValue> Items = {});
  // A dictionary a{sv}: the keys with their values, each put in a variant.
  static BusValue Dict(std::vector<std::pair<std::string, BusValue>> Entries = {});
  static BusValue Entry(BusValue Key, BusValue Value);

  // The type as a D-Bus signature of one complete type ("s", "a{sv}", "(iiay)").
  const std::string& Signature() const { return signature_; }
  bool Is(const char* Signature) const { return signature_ == Signature; }

  // The value's contents; a different type reads as false, 0 or empty.
  bool AsBool() const;
  std::int64_t AsInt() const;  // any integer type
  double AsDouble() const;
  // A string, object path, signature or byte array.
  const std::string& AsString() const;
  int AsFd() const;  // -1 when not a descriptor
  // The members of a struct or dictionary entry, the items of an array, the one value of
  // a variant.
  const std::vector<BusValue>& Items() const;
  // A variant's value, or the value itself when it is none.
  const BusValue& Unwrapped() const;
  // In an array of dictionary entries keyed by string: the value under Key (unwrapped
  // from its variant), or null.
  const BusValue* Find(const std::string& Key) const;

 private:
  using Data = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string,
                            Fd, std::vector<BusValue>>;
  BusValue(std::string Signature, Data Contents)
      : signature_(std::move(Signature)), data_(std::move(Contents)) {}

  std::string signature_;
  Data data_;
};

using BusValues = std::vector<BusValue>;

}  // namespace desktop
