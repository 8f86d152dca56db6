// The hive's file: where it lives, reading it, and saving it so that no reader ever
// sees half a file and no writer loses another's change.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/registry/hive.h"

namespace registry {

// $XDG_CONFIG_HOME/tarnwick/registry.reg, or ~/.config/tarnwick/registry.reg when the
// variable is unset, empty or not an absolute path.
std::string DefaultHivePath();

class HiveFile {
 public:
  explicit HiveFile(std::string path) : path_(std::move(path)) {}

  const std::string& Path() const { return path_; }

  // The hive as the file holds it now, with the Software key every user's hive has
  // (a missing file is a hive with only that key). A file that
  // cannot be read or parsed gives nothing, and standard error says where and why.
  std::optional<Key> Load() const;

  // Read-modify-write under the folder's lock: change gets the hive as it is now and
  // answers whether it changed it; a changed hive replaces the file through a synced
  // temporary file and a rename. Answers false, saying why on standard error, when the
  // file cannot be read, parsed or written. A file or folder without write permission
  // is read-only here even for root, since a rename would otherwise ignore it.
  bool Update(const std::function<bool(Key&)>& change) const;

 private:
  std::string path_;
};

}  // namespace registry
