#include "platform/registry/hive.h"

#include <QString>
#include <algorithm>

namespace registry {

std::string FoldName(std::string_view name) {
  const bool ascii = std::all_of(name.begin(), name.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) {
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
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('\\', start), path.size());
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool IsStorableName(std::string_view name) {
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

namespace {

template <typename Values>
auto FindNamed(Values& values, std::string_view name) {
  const std::string folded = FoldName(name);
  return std::find_if(values.begin(), values.end(),
                      [&](const Value& v) { return FoldName(v.Name) == folded; });
}

}  // namespace

const Value* Key::FindValue(std::string_view name) const {
  const auto it = FindNamed(values_, name);
  return it == values_.end() ? nullptr : &*it;
}

bool Key::SetValue(std::string_view name, DWORD type, std::vector<BYTE> data) {
  if (const auto it = FindNamed(values_, name); it != values_.end()) {
    if (it->Type == type && it->Data == data) return false;
    it->Type = type;
    it->Data = std::move(data);
    return true;
  }
  values_.push_back(Value{std::string(name), type, std::move(data)});
  return true;
}

bool Key::DeleteValue(std::string_view name) {
  const std::string folded = FoldName(name);
  return std::erase_if(values_, [&](const Value& v) { return FoldName(v.Name) == folded; }) > 0;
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
    auto& slot = key->subkeys_[FoldName(part)];
    if (!slot) slot = std::make_unique<Key>(part);
    key = slot.get();
  }
  return *key;
}

}  // namespace registry
