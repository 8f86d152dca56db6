// The in-memory hive: keys holding typed values and subkeys, names compared without
// regard to case as the registry does.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/registry/hive_limits.h"
#include "platform/registry/winreg.h"

namespace registry {

// A name folded for comparison, so "Software" and "SOFTWARE" meet. A name that is not
// valid UTF-8 is kept byte for byte: folding it would make distinct names collide.
std::string FoldName(std::string_view name);

// Whether text is well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF).
bool IsValidUtf8(std::string_view text);

// "Software\Tarnwick" as its components; empty components (a leading, trailing or
// doubled backslash) are dropped.
std::vector<std::string> SplitKeyPath(std::string_view path);

// Key and value names end up on one line of the text file: control characters have
// no place in them, and each has a length limit.
bool IsStorableName(std::string_view name);
bool IsStorableKeyName(std::string_view name);
bool IsStorableValueName(std::string_view name);

struct Value {
  std::string Name;  // spelled as first written; "" is the key's default value
  DWORD Type = REG_NONE;
  std::vector<BYTE> Data;
};

class Key {
 public:
  explicit Key(std::string name) : name_(std::move(name)) {}
  // Frees the subtree without recursion, however deep it is.
  ~Key();
  Key(Key&&) = default;
  Key& operator=(Key&&) = default;

  // A deep copy, made without recursion.
  Key Clone() const;

  const std::string& Name() const { return name_; }

  const Value* FindValue(std::string_view name) const;
  // Answers whether anything changed; a value keeps its first spelling and its place.
  bool SetValue(std::string_view name, DWORD type, std::vector<BYTE> data);
  bool DeleteValue(std::string_view name);
  const std::vector<Value>& Values() const { return values_; }
  // Whether setting name would pass the values-per-key limit.
  bool IsFullFor(std::string_view name) const;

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
  std::unordered_map<std::string, std::size_t> value_index_;  // folded name -> place
  std::map<std::string, std::unique_ptr<Key>> subkeys_;       // by folded name
};

// The current user's hive is the tree under this root.
inline constexpr std::string_view kRootName = "HKEY_CURRENT_USER";

}  // namespace registry
