// The hive's file: where it lives, reading it, and saving it so that no reader ever
// sees half a file and no writer loses another's change.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/registry/hive.h"

namespace registry {

// $XDG_CONFIG_HOME/tarnwick/registry.reg, or ~/.config/tarnwick/registry.reg when the
// variable is unset, empty or not an absolute path.
std::string DefaultHivePath();

// Why the hive file cannot be used as it is now: the file, the line the fault lies on
// (0 when it is the file as a whole), and what is wrong there.
struct HiveFault {
  std::string Path;
  int Line = 0;
  std::string Reason;
};

// "path:line: reason", or "path: reason" when no line applies.
std::string Describe(const HiveFault& fault);

// How long a save waits for another process's save before it gives up.
inline constexpr std::chrono::milliseconds kSaveLockWait{2000};

class HiveFile {
 public:
  explicit HiveFile(std::string path, std::chrono::milliseconds lock_wait = kSaveLockWait)
      : path_(std::move(path)), lock_wait_(lock_wait) {}

  const std::string& Path() const { return path_; }
  // The file beside the hive that saves lock, so that one save runs at a time.
  std::string LockPath() const { return path_ + ".lock"; }

  // The hive as the file holds it now, with the Software key every user's hive has
  // (a missing file is a hive with only that key). Only a regular file of at most
  // kMaxFileSize bytes within the hive limits is read; anything else gives nothing,
  // and standard error says where and why, once for as long as the fault stays the
  // same (a program opens its key many times). The parsed hive is kept and handed out
  // again while the file stays the same (device, inode, size, times, and its text
  // when the times are too recent to tell), so a run of calls parses it once.
  std::shared_ptr<const Key> Load() const;

  // Why Load gives nothing for the file as it is now; nothing when it reads. Says
  // nothing on standard error.
  std::optional<HiveFault> Fault() const;

  // Read-modify-write under the lock file: change gets the hive as it is now and
  // answers whether it changed it; a changed hive replaces the file through a synced
  // temporary file and a rename (through a symbolic link, the link's target is
  // replaced and the link kept). Answers false, saying why on standard error, when the
  // file cannot be read, parsed or written, the changed hive would pass kMaxFileSize,
  // or another save holds the lock past the wait. A file or folder without write
  // permission is read-only here even for root, since a rename would otherwise ignore
  // it. Given why, a failed save puts its reason there instead (what could not be done,
  // to which file or folder, and the system's words: "cannot save PATH: No space left on
  // device"), for a caller that tells it itself; a file that cannot be read is still
  // said on standard error, once, as Load says it, and why is left empty.
  bool Update(const std::function<bool(Key&)>& change, std::string* why = nullptr) const;

  // Parses of a hive file done in this process, for tests of the cache.
  static std::uint64_t ParseCount();

 private:
  // Load without a word on standard error: the hive, or nothing and the fault.
  std::shared_ptr<const Key> Read(std::optional<HiveFault>& fault) const;
  // Update without a word on standard error but Load's: false and why (empty when Load
  // has said it) when the save fails.
  bool Save(const std::function<bool(Key&)>& change, std::string& why) const;

  std::string path_;
  std::chrono::milliseconds lock_wait_;
};

}  // namespace registry
