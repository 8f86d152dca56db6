// The in-memory hive: keys holding typed values and subkeys, names compared without
// regard to case as the registry does.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/winreg.h"

namespace registry {

// A name folded for comparison, so "Software" and "SOFTWARE" meet.
std::string FoldName(std::string_view name);

// "Software\Tarnwick" as its components; empty components (a leading, trailing or
// doubled backslash) are dropped.
std::vector<std::string> SplitKeyPath(std::string_view path);

// Key and value names end up on one line of the text file: control characters have
// no place in them.
bool IsStorableName(std::string_view name);

struct Value {
  std::string Name;  // spelled as first written; "" is the key's default value
  DWORD Type = REG_NONE;
  std::vector<BYTE> Data;
};

class Key {
 public:
  explicit Key(std::string name) : name_(std::move(name)) {}

  const std::string& Name() const { return name_; }

  const Value* FindValue(std::string_view name) const;
  // Answers whether anything changed; a value keeps its first spelling and its place.
  bool SetValue(std::string_view name, DWORD type, std::vector<BYTE> data);
  bool DeleteValue(std::string_view name);
  const std::vector<Value>& Values() const { return values_; }

  // Descendants by path components, case-insensitively; nullptr when missing.
  const Key* Find(const std::vector<std::string>& path) const;
  Key* Find(const std::vector<std::string>& path);
  // The descendant at path, made with any missing keys on the way.
  Key& Create(const std::vector<std::string>& path);

  // Subkeys in the order the registry lists them: by name, ignoring case.
  const std::map<std::string, std::unique_ptr<Key>>& SubKeys() const { return subkeys_; }

 private:
  std::string name_;
  std::vector<Value> values_;
  std::map<std::string, std::unique_ptr<Key>> subkeys_;  // by folded name
};

// The current user's hive is the tree under this root.
inline constexpr std::string_view kRootName = "HKEY_CURRENT_USER";

}  // namespace registry
