/*
 * Keeps a tree of keys in memory and finds names in it without regard to case. Each key stores its
 * values in a vector, in the order they were first set, and a hash index maps a folded name to its
 * position there; subkeys sit in a map under their folded names. SetValue and DeleteValue must
 * keep vector and index in step. The IsStorable checks and IsFullFor only answer whether a limit
 * would be passed: SetValue and Create do not apply them, so the caller has to ask first.
 */
#include "platform/registry/hive.h"

#include <QString>
#include <algorithm>
#include <utility>

namespace registry {

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t code = 0;
    // The smallest code point this length may carry: E0 80 AF would decode to 0x2F, below 0x800,
    // and is refused as overlong.
    char32_t least = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, code = lead & 0x07, least = 0x10000;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

std::string FoldName(std::string_view name) {
  const bool ascii = std::all_of(name.begin(), name.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) {
    if (!IsValidUtf8(name)) return std::string(name);
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))
        .toCaseFolded()
        .toStdString();
  }
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

std::vector<std::string> SplitKeyPath(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The npos of a failed find is cut down to the size, so the last part ends there and start steps
  // one past it, which ends the loop.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('\\', start), path.size());
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool IsStorableName(std::string_view name) {
  // Without the cast, a signed char would put the bytes of non-ASCII letters below 0x20 and refuse
  // them.
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

bool IsStorableKeyName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxKeyNameLength && IsStorableName(name) &&
         name.find('\\') == std::string_view::npos;
}

bool IsStorableValueName(std::string_view name) {
  return name.size() <= kMaxValueNameLength && IsStorableName(name);
}

Key::~Key() {
  // Deep trees are taken apart level by level on the heap, not on the stack.
  std::vector<std::unique_ptr<Key>> doomed;
  for (auto& [folded, sub] : subkeys_) doomed.push_back(std::move(sub));
  subkeys_.clear();
  while (!doomed.empty()) {
    // Its subkeys are moved out before it dies, so its own destructor finds none and the nesting
    // stops at one level.
    std::unique_ptr<Key> key = std::move(doomed.back());
    doomed.pop_back();
    for (auto& [folded, sub] : key->subkeys_) doomed.push_back(std::move(sub));
    key->subkeys_.clear();
  }
}

Key Key::Clone() const {
  Key copy(name_);
  std::vector<std::pair<const Key*, Key*>> pending{{this, &copy}};
  while (!pending.empty()) {
    const auto [from, to] = pending.back();
    pending.pop_back();
    to->values_ = from->values_;
    to->value_index_ = from->value_index_;
    for (const auto& [folded, sub] : from->subkeys_) {
      // The pending pointers stay good while the tree grows: map nodes do not move, and each
      // subkey is on the heap.
      auto& slot = to->subkeys_[folded];
      slot = std::make_unique<Key>(sub->name_);
      pending.emplace_back(sub.get(), slot.get());
    }
  }
  return copy;
}

const Value* Key::FindValue(std::string_view name) const {
  const auto it = value_index_.find(FoldName(name));
  return it == value_index_.end() ? nullptr : &values_[it->second];
}

bool Key::IsFullFor(std::string_view name) const {
  // A full key still takes new data for a name it already has.
  return values_.size() >= kMaxValuesPerKey && !FindValue(name);
}

bool Key::SetValue(std::string_view name, DWORD type, std::vector<BYTE> data) {
  // A new name gets the current size as its place, which is where push_back below puts the value.
  const auto [it, added] = value_index_.try_emplace(FoldName(name), values_.size());
  if (!added) {
    Value& value = values_[it->second];
    if (value.Type == type && value.Data == data) return false;
    value.Type = type;
    value.Data = std::move(data);
    return true;
  }
  values_.push_back(Value{std::string(name), type, std::move(data)});
  return true;
}

bool Key::DeleteValue(std::string_view name) {
  const auto it = value_index_.find(FoldName(name));
  if (it == value_index_.end()) return false;
  const std::size_t place = it->second;
  value_index_.erase(it);
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(place));
  // Later values have moved down by one: with place 1 gone, index 2 becomes 1 and 3 becomes 2.
  for (auto& [folded, index] : value_index_) {
    if (index > place) --index;
  }
  return true;
}

const Key* Key::Find(const std::vector<std::string>& path) const {
  const Key* key = this;
  for (const std::string& part : path) {
    const auto it = key->subkeys_.find(FoldName(part));
    if (it == key->subkeys_.end()) return nullptr;
    key = it->second.get();
  }
  return key;
}

Key* Key::Find(const std::vector<std::string>& path) {
  return const_cast<Key*>(std::as_const(*this).Find(path));
}

Key& Key::Create(const std::vector<std::string>& path) {
  Key* key = this;
  for (const std::string& part : path) {
    // A missing name leaves a null slot to fill; an existing key keeps its first spelling. An
    // empty path gives this key itself.
    auto& slot = key->subkeys_[FoldName(part)];
    if (!slot) slot = std::make_unique<Key>(part);
    key = slot.get();
  }
  return *key;
}

}  // namespace registry
