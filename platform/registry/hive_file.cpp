#include "platform/registry/hive_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/registry/reg_text.h"

namespace registry {

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Answers whether closing worked; a failed close can mean lost written data.
  bool Close() {
    const int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

void Complain(const std::string& what) {
  std::fprintf(stderr, "tarnwick: %s\n", what.c_str());
}

void ComplainErrno(const std::string& what) {
  Complain(what + ": " + std::strerror(errno));
}

std::string Parent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder and any missing parents, each new one private to the user.
bool MakeFolders(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  const std::string parent = Parent(folder);
  if (parent != folder && !MakeFolders(parent)) return false;
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// No write bit at all counts as read-only for root too: saving replaces the file by a
// rename, which the file's own permission would never stop.
bool IsReadOnly(const std::string& path, const struct stat& st) {
  return (st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
}

bool ReadAll(int fd, std::string& text) {
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Writes text to name in the folder dir through a synced temporary file and a rename.
bool ReplaceFile(int dir, const std::string& name, std::string_view text, const std::string& path) {
  const std::string temp = name + ".tmp";
  // Every writer holds the lock, so a temporary file found now was left by a killed one.
  ::unlinkat(dir, temp.c_str(), 0);
  Fd file(::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  const bool written = file.ok() && WriteAll(file.get(), text) && ::fchmod(file.get(), 0600) == 0 &&
                       ::fsync(file.get()) == 0 && file.Close() &&
                       ::renameat(dir, temp.c_str(), dir, name.c_str()) == 0;
  if (!written) {
    ComplainErrno("cannot save " + path);
    ::unlinkat(dir, temp.c_str(), 0);
    return false;
  }
  ::fsync(dir);  // the rename itself lasts only once the folder is synced
  return true;
}

// Every user's hive has a Software key; callers open it without creating it.
Key WithStandingKeys(Key hive) {
  hive.Create({"Software"});
  return hive;
}

}  // namespace

std::string DefaultHivePath() {
  std::string config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
    config = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
      const passwd* user = ::getpwuid(::getuid());
      home = user ? user->pw_dir : "/";
    }
    config = std::string(home) + "/.config";
  }
  return config + "/tarnwick/registry.reg";
}

std::optional<Key> HiveFile::Load() const {
  Fd file(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.ok()) {
    if (errno == ENOENT) return WithStandingKeys(Key(std::string(kRootName)));
    ComplainErrno("cannot read " + path_);
    return std::nullopt;
  }
  std::string text;
  if (!ReadAll(file.get(), text)) {
    ComplainErrno("cannot read " + path_);
    return std::nullopt;
  }
  ParseError error;
  std::optional<Key> hive = ParseHive(text, error);
  if (!hive) {
    Complain(path_ + ":" + std::to_string(error.Line) + ": " + error.Message +
             " (the file is left as it is)");
    return std::nullopt;
  }
  return WithStandingKeys(std::move(*hive));
}

bool HiveFile::Update(const std::function<bool(Key&)>& change) const {
  const std::string folder = Parent(path_);
  if (!MakeFolders(folder)) {
    ComplainErrno("cannot create " + folder);
    return false;
  }
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.ok()) {
    ComplainErrno("cannot open " + folder);
    return false;
  }
  while (::flock(dir.get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      ComplainErrno("cannot lock " + folder);
      return false;
    }
  }
  struct stat st {};
  if (::fstat(dir.get(), &st) == 0 && IsReadOnly(folder, st)) {
    Complain("cannot save " + path_ + ": its folder is read-only");
    return false;
  }
  if (::stat(path_.c_str(), &st) == 0 && IsReadOnly(path_, st)) {
    Complain("cannot save " + path_ + ": the file is read-only");
    return false;
  }
  std::optional<Key> hive = Load();
  if (!hive) return false;
  if (!change(*hive)) return true;
  return ReplaceFile(dir.get(), BaseName(path_), FormatHive(*hive), path_);
}

}  // namespace registry
