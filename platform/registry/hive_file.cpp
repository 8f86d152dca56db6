#include "platform/registry/hive_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/registry/reg_text.h"

namespace registry {

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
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

// The file a chain of symbolic links at path ends in (path itself when it is none),
// which may not exist yet; nothing when the chain loops or cannot be read.
std::optional<std::string> FinalTarget(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return path;
      return std::nullopt;
    }
    if (!S_ISLNK(st.st_mode)) return path;
    std::string link(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n < 0) return std::nullopt;
    link.resize(static_cast<std::size_t>(n));
    path = link.starts_with('/') ? link : Parent(path) + "/" + link;
  }
  errno = ELOOP;
  return std::nullopt;
}

// Why nothing may be written at path, as an errno value; 0 when it may. No write bit at
// all counts as read-only for root too, told as the system tells anyone else: saving
// replaces the file by a rename, which the file's own permission would never stop.
int ReadOnlyError(const std::string& path, const struct stat& st) {
  if ((st.st_mode & 0222) == 0) return EACCES;
  return ::access(path.c_str(), W_OK) == 0 ? 0 : errno;
}

// Reads at most limit + 1 bytes, so a file past the limit shows as one.
bool ReadCapped(int fd, std::string& text, std::size_t limit) {
  char buffer[8192];
  while (text.size() <= limit) {
    const std::size_t want = std::min(sizeof buffer, limit + 1 - text.size());
    const ssize_t n = ::read(fd, buffer, want);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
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

// Writes text to name in the folder dir through a synced temporary file and a rename;
// answers errno of the step that failed (the old file then stands as it was), else 0.
int ReplaceFile(int dir, const std::string& name, std::string_view text) {
  const std::string temp = name + ".tmp";
  // Every writer holds the lock, so a temporary file found now was left by a killed one.
  ::unlinkat(dir, temp.c_str(), 0);
  Fd file(::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  const bool written = file.ok() && WriteAll(file.get(), text) && ::fchmod(file.get(), 0600) == 0 &&
                       ::fsync(file.get()) == 0 && file.Close() &&
                       ::renameat(dir, temp.c_str(), dir, name.c_str()) == 0;
  if (!written) {
    const int error = errno;
    ::unlinkat(dir, temp.c_str(), 0);
    return error;
  }
  ::fsync(dir);  // the rename itself lasts only once the folder is synced
  return 0;
}

// Every user's hive has a Software key; callers open it without creating it.
Key WithStandingKeys(Key hive) {
  hive.Create({"Software"});
  return hive;
}

// What tells one version of a file from another without reading it.
struct FileStamp {
  dev_t Device = 0;
  ino_t Inode = 0;
  off_t Size = 0;
  timespec Modified{};
  timespec Changed{};
};

bool operator==(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}
bool operator<(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}
bool operator==(const FileStamp& a, const FileStamp& b) {
  return a.Device == b.Device && a.Inode == b.Inode && a.Size == b.Size &&
         a.Modified == b.Modified && a.Changed == b.Changed;
}

FileStamp StampOf(const struct stat& st) {
  return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// The clock file times are taken from; a change made after this moment gets a later time.
timespec CoarseNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

// The last hive read or written, with the file version it came from. A stamp whose
// times are not before the moment it was taken could hide a change made within the
// same clock tick, so such an entry is only reused after its text is compared.
struct CachedHive {
  std::string Path;
  FileStamp Stamp;
  bool Settled = false;
  std::string Text;
  std::shared_ptr<const Key> Hive;
};

std::mutex cache_mutex;
CachedHive cache;
std::atomic<std::uint64_t> parse_count{0};

bool IsSettled(const FileStamp& stamp, const timespec& taken) {
  return stamp.Modified < taken && stamp.Changed < taken;
}

std::shared_ptr<const Key> Cached(const std::string& path, const FileStamp& stamp) {
  const std::lock_guard lock(cache_mutex);
  if (cache.Path == path && cache.Settled && cache.Stamp == stamp) return cache.Hive;
  return nullptr;
}

std::shared_ptr<const Key> CachedByText(const std::string& path, const std::string& text) {
  const std::lock_guard lock(cache_mutex);
  if (cache.Path == path && cache.Text == text) return cache.Hive;
  return nullptr;
}

void Remember(const std::string& path, const FileStamp& stamp, bool settled, std::string text,
              std::shared_ptr<const Key> hive) {
  const std::lock_guard lock(cache_mutex);
  cache = CachedHive{path, stamp, settled, std::move(text), std::move(hive)};
}

void Forget(const std::string& path) {
  const std::lock_guard lock(cache_mutex);
  if (cache.Path == path) cache = CachedHive{};
}

// The 1-based line on which text passes limit bytes.
int LineAt(std::string_view text, std::size_t limit) {
  const std::string_view within = text.substr(0, limit);
  return 1 + static_cast<int>(std::count(within.begin(), within.end(), '\n'));
}

// The last fault told on standard error for a file, so that one fault is told once
// however often the file is opened; an empty text marks the file readable again.
// Answers whether text is news. Made before main, like the cache, so that a save in an
// exit handler still finds them.
std::mutex told_mutex;
std::string told_path;
std::string told;

bool SayOnce(const std::string& path, const std::string& text) {
  const std::lock_guard lock(told_mutex);
  if (told_path == path && told == text) return false;
  told_path = path;
  told = text;
  return true;
}

// "what: " and the system's words for errno error.
std::string Reason(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

// Takes the lock file beside the hive, waiting at most wait for another save; nothing,
// and why in why, when it cannot.
std::optional<Fd> LockSaves(const std::string& lock_path, std::chrono::milliseconds wait,
                            std::string& why) {
  // Read-write, so that the lock also holds where flock is carried over POSIX locks (NFS).
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock.ok()) {
    why = Reason("cannot lock " + lock_path, errno);
    return std::nullopt;
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      why = Reason("cannot lock " + lock_path, errno);
      return std::nullopt;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      why = "cannot lock " + lock_path + ": another save has held it for " +
            std::to_string(wait.count()) + " ms";
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::optional<Fd>(std::move(lock));
}

}  // namespace

std::string Describe(const HiveFault& fault) {
  std::string text = fault.Path;
  if (fault.Line > 0) text += ":" + std::to_string(fault.Line);
  return text + ": " + fault.Reason;
}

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

std::uint64_t HiveFile::ParseCount() {
  return parse_count.load();
}

std::shared_ptr<const Key> HiveFile::Read(std::optional<HiveFault>& fault) const {
  const auto failed = [&](int line, std::string reason) {
    fault = HiveFault{path_, line, std::move(reason)};
    return nullptr;
  };
  const auto failed_errno = [&] { return failed(0, std::strerror(errno)); };
  const timespec taken = CoarseNow();
  // Non-blocking, so a FIFO put in the file's place cannot stall the open.
  Fd file(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.ok()) {
    if (errno == ENOENT) {
      return std::make_shared<const Key>(WithStandingKeys(Key(std::string(kRootName))));
    }
    return failed_errno();
  }
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return failed_errno();
  if (!S_ISREG(st.st_mode)) return failed(0, "not a regular file");
  const FileStamp stamp = StampOf(st);
  if (std::shared_ptr<const Key> hive = Cached(path_, stamp)) return hive;

  std::string text;
  if (!ReadCapped(file.get(), text, kMaxFileSize)) return failed_errno();
  if (text.size() > kMaxFileSize) {
    return failed(LineAt(text, kMaxFileSize),
                  "the file passes " + std::to_string(kMaxFileSize) + " bytes here");
  }
  std::shared_ptr<const Key> hive = CachedByText(path_, text);
  if (!hive) {
    ++parse_count;
    ParseError error;
    std::optional<Key> parsed = ParseHive(text, error);
    if (!parsed) return failed(error.Line, error.Message);
    hive = std::make_shared<const Key>(WithStandingKeys(std::move(*parsed)));
  }
  Remember(path_, stamp, IsSettled(stamp, taken), std::move(text), hive);
  return hive;
}

std::shared_ptr<const Key> HiveFile::Load() const {
  std::optional<HiveFault> fault;
  std::shared_ptr<const Key> hive = Read(fault);
  if (fault) {
    const std::string said = Describe(*fault) + " (the file is left as it is)";
    if (SayOnce(path_, said)) Complain(said);
  } else {
    SayOnce(path_, "");
  }
  return hive;
}

std::optional<HiveFault> HiveFile::Fault() const {
  std::optional<HiveFault> fault;
  Read(fault);
  return fault;
}

bool HiveFile::Update(const std::function<bool(Key&)>& change, std::string* why) const {
  std::string reason;
  if (Save(change, reason)) return true;
  if (why) {
    *why = std::move(reason);
  } else if (!reason.empty()) {
    Complain(reason);
  }
  return false;
}

bool HiveFile::Save(const std::function<bool(Key&)>& change, std::string& why) const {
  const auto cannot_save = [&](const std::string& reason) {
    why = "cannot save " + path_ + ": " + reason;
    return false;
  };
  const std::string folder = Parent(path_);
  if (!MakeFolders(folder)) {
    why = Reason("cannot create " + folder, errno);
    return false;
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) {
    if (const int error = ReadOnlyError(folder, st))
      return cannot_save(std::string(std::strerror(error)) + " (its folder is read-only)");
  }
  const std::optional<Fd> lock = LockSaves(LockPath(), lock_wait_, why);
  if (!lock) return false;

  // A hive kept behind a symbolic link is saved into the link's target.
  const std::optional<std::string> target = FinalTarget(path_);
  if (!target) {
    why = Reason("cannot follow " + path_, errno);
    return false;
  }
  const std::string target_folder = Parent(*target);
  Fd dir(::open(target_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.ok()) {
    why = Reason("cannot open " + target_folder, errno);
    return false;
  }
  if (::fstat(dir.get(), &st) == 0) {
    if (const int error = ReadOnlyError(target_folder, st))
      return cannot_save(std::string(std::strerror(error)) + " (its folder is read-only)");
  }
  if (::stat(target->c_str(), &st) == 0) {
    if (const int error = ReadOnlyError(*target, st))
      return cannot_save(std::string(std::strerror(error)) + " (the file is read-only)");
  }
  // A file that cannot be read is said by Load, once; why stays empty.
  const std::shared_ptr<const Key> loaded = Load();
  if (!loaded) return false;
  Key hive = loaded->Clone();
  if (!change(hive)) return true;
  std::string text = FormatHive(hive);
  if (text.size() > kMaxFileSize)
    return cannot_save("the hive would pass " + std::to_string(kMaxFileSize) + " bytes");
  const timespec taken = CoarseNow();
  const std::string name = BaseName(*target);
  if (const int error = ReplaceFile(dir.get(), name, text)) {
    Forget(path_);
    return cannot_save(std::strerror(error));
  }
  if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    Remember(path_, StampOf(st), IsSettled(StampOf(st), taken), std::move(text),
             std::make_shared<const Key>(std::move(hive)));
  } else {
    Forget(path_);
  }
  return true;
}

}  // namespace registry
