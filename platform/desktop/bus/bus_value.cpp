/*
 * Builds typed values and reads them back without raising an error on a type mismatch. The
 * composite builders derive the signature from their parts, while the readers ask which
 * alternative the data holds and answer a neutral value otherwise. Structs, arrays, dictionary
 * entries and variants all store a vector of values, so the signature alone tells them apart.
 */
#include "platform/desktop/bus/bus_value.h"

namespace desktop {
namespace {

// Static, so that a reader returning a reference has something that outlives the call to refer to
// on a mismatch.
const std::string& NoText() {
  static const std::string none;
  return none;
}

const std::vector<BusValue>& NoItems() {
  static const std::vector<BusValue> none;
  return none;
}

}  // namespace

BusValue BusValue::Variant(BusValue Inner) {
  return {"v", std::vector<BusValue>{std::move(Inner)}};
}

BusValue BusValue::Struct(std::vector<BusValue> Members) {
  std::string signature = "(";
  for (const BusValue& member : Members) signature += member.Signature();
  return {signature + ")", std::move(Members)};
}

BusValue BusValue::Array(std::string Element, std::vector<BusValue> Items) {
  return {"a" + Element, std::move(Items)};
}

BusValue BusValue::Dict(std::vector<std::pair<std::string, BusValue>> Entries) {
  std::vector<BusValue> items;
  items.reserve(Entries.size());
  for (auto& [key, value] : Entries) items.push_back(Entry(String(key), Variant(std::move(value))));
  return Array("{sv}", std::move(items));
}

BusValue BusValue::Entry(BusValue Key, BusValue Value) {
  // Must come before the return, which moves Key and Value away. A string key with a variant value
  // gives "{sv}".
  std::string signature = "{" + Key.Signature() + Value.Signature() + "}";
  return {std::move(signature), std::vector<BusValue>{std::move(Key), std::move(Value)}};
}

bool BusValue::AsBool() const {
  const bool* value = std::get_if<bool>(&data_);
  return value && *value;
}

std::int64_t BusValue::AsInt() const {
  if (const auto* value = std::get_if<std::int64_t>(&data_)) return *value;
  // Values above the signed maximum wrap: 2^64 - 1 reads as -1.
  if (const auto* value = std::get_if<std::uint64_t>(&data_))
    return static_cast<std::int64_t>(*value);
  return 0;
}

double BusValue::AsDouble() const {
  const double* value = std::get_if<double>(&data_);
  return value ? *value : 0.0;
}

const std::string& BusValue::AsString() const {
  const std::string* value = std::get_if<std::string>(&data_);
  return value ? *value : NoText();
}

int BusValue::AsFd() const {
  const Fd* value = std::get_if<Fd>(&data_);
  // The value keeps ownership: the number is good only while some holder of the descriptor lives.
  return value && *value ? (*value)->Get() : -1;
}

const std::vector<BusValue>& BusValue::Items() const {
  const auto* items = std::get_if<std::vector<BusValue>>(&data_);
  return items ? *items : NoItems();
}

const BusValue& BusValue::Unwrapped() const {
  // Takes off one layer only: a variant inside a variant comes back as a variant.
  return signature_ == "v" && !Items().empty() ? Items().front() : *this;
}

// The first match wins when a key occurs twice. The pointer leads into this value and must not
// outlive it.
const BusValue* BusValue::Find(const std::string& Key) const {
  for (const BusValue& entry : Items()) {
    const std::vector<BusValue>& pair = entry.Items();
    if (pair.size() == 2 && pair[0].AsString() == Key) return &pair[1].Unwrapped();
  }
  return nullptr;
}

}  // namespace desktop
