// The hive file under trouble: refused writes, a corrupt file, a full file system,
// something other than a file in its place, killed, stalled and concurrent writers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "platform/registry/hive_file.h"
#include "platform/registry/reg_text.h"
#include "platform/registry/registry.h"
#include "temp_hive.h"

namespace {

using vcl::TRegistry;

constexpr const char* kBaseline =
    "Windows Registry Editor Version 5.00\n\n"
    "[HKEY_CURRENT_USER\\Software]\n\n"
    "[HKEY_CURRENT_USER\\Software\\Tarnwick]\n"
    "\"x\"=dword:00000001\n\n";

std::string WriteError(TRegistry& reg, const std::string& name, int value) {
  try {
    reg.WriteInteger(name, value);
  } catch (const vcl::ERegistryException& e) {
    return e.Message();
  }
  return "(no error)";
}

// Runs body in a child process and answers its exit status; body's result is the
// child's exit code.
int InChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    int code = 1;
    try {
      code = body();
    } catch (...) {
    }
    _exit(code);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Each way a write can be refused, set up after the key was opened, and the system's
// words for it where the file refuses the save (nullptr where the hive refuses the value).
struct RefusedWrite {
  const char* name;
  std::function<void(const std::string& folder, TRegistry& reg)> refuse;
  const char* saveFault = nullptr;
};

void PrintTo(const RefusedWrite& c, std::ostream* os) {
  *os << c.name;
}

class RefusedWriteTest : public TempHive, public ::testing::WithParamInterface<RefusedWrite> {};

TEST_P(RefusedWriteTest, RaisesFailedToSetDataAndLeavesTheFileAlone) {
  WriteHive(kBaseline);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Tarnwick", false));
  GetParam().refuse(Folder(), reg);
  const std::string before = ReadHive();
  testing::internal::CaptureStderr();
  EXPECT_EQ(WriteError(reg, "x", 2), "Failed to set data for 'x'");
  EXPECT_EQ(WriteError(reg, "new", 2), "Failed to set data for 'new'");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadHive(), before);
}

TEST_P(RefusedWriteTest, CollectedASaveFaultLetsTheWriteReturnUnsavedAndKeepsTheFirstReason) {
  WriteHive(kBaseline);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Tarnwick", false));
  reg.CollectSaveFaults();
  GetParam().refuse(Folder(), reg);
  const std::string before = ReadHive();
  testing::internal::CaptureStderr();
  const std::string first = WriteError(reg, "x", 2);
  const std::string second = WriteError(reg, "new", 2);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadHive(), before);
  if (!GetParam().saveFault) {
    EXPECT_EQ(first, "Failed to set data for 'x'");
    EXPECT_EQ(reg.SaveFault(), std::nullopt);
    return;
  }
  EXPECT_EQ(first, "(no error)");
  EXPECT_EQ(second, "(no error)");
  EXPECT_EQ(said, "");
  EXPECT_EQ(reg.SaveFault(), "cannot save " + HivePath() + ": " + GetParam().saveFault);
}

// Permission bits count even for root, so these hold whoever runs the tests.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedWriteTest,
    ::testing::Values(
        RefusedWrite{"ReadOnlyFile",
                     [](const std::string& folder, TRegistry&) {
                       ASSERT_EQ(chmod((folder + "/registry.reg").c_str(), 0444), 0);
                     },
                     "Permission denied (the file is read-only)"},
        RefusedWrite{"ReadOnlyFolder",
                     [](const std::string& folder, TRegistry&) {
                       ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
                     },
                     "Permission denied (its folder is read-only)"},
        // The system itself refuses, whatever the rights: the temporary file cannot
        // be made.
        RefusedWrite{"TemporaryFileBlocked",
                     [](const std::string& folder, TRegistry&) {
                       ASSERT_EQ(mkdir((folder + "/registry.reg.tmp").c_str(), 0700), 0);
                       ASSERT_EQ(mkdir((folder + "/registry.reg.tmp/x").c_str(), 0700), 0);
                     },
                     "File exists"},
        RefusedWrite{"KeyDeletedMeanwhile",
                     [](const std::string& folder, TRegistry&) {
                       std::filesystem::remove(folder + "/registry.reg");
                     }},
        RefusedWrite{"NoKeyOpen", [](const std::string&, TRegistry& reg) { reg.CloseKey(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TempHive, AFullDiskKeepsTheOldFileAndNoTemporaryFile) {
  WriteHive(kBaseline);
  const int status = InChild([&] {
    TRegistry reg;
    if (!reg.OpenKey("Software\\Tarnwick", false)) return 2;
    signal(SIGXFSZ, SIG_IGN);
    const rlimit none{0, 0};
    setrlimit(RLIMIT_FSIZE, &none);  // every write to a file now fails
    fclose(stderr);
    return WriteError(reg, "x", 2) == "Failed to set data for 'x'" ? 0 : 3;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadHive(), kBaseline);
  EXPECT_FALSE(std::filesystem::exists(HivePath() + ".tmp"));
}

TEST_F(TempHive, ACorruptFileIsNeverOverwrittenAndStandardErrorSaysWhere) {
  const struct {
    std::string text;
    int line;
  } cases[] = {
      {"Windows Registry Editor\n\n[HKEY_CURRENT_USER\\Software\\Tarnwick]\n", 1},
      {"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Tarnwick]\r\n"
       "\"x\"=dword:00000001\r\n\"name\"=\"half a str",
       5},
      {std::string(kBaseline) + "\"y\"=dword:1x\n", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    WriteHive(c.text);
    testing::internal::CaptureStderr();
    TRegistry reg;
    EXPECT_FALSE(reg.OpenKey("Software", false));
    EXPECT_FALSE(reg.OpenKey("Software\\Tarnwick", true));
    EXPECT_FALSE(reg.KeyExists("Software"));
    EXPECT_EQ(WriteError(reg, "x", 2), "Failed to set data for 'x'");
    const std::optional<registry::HiveFault> fault = reg.FileFault();
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string where = HivePath() + ":" + std::to_string(c.line) + ":";
    // Told once however often the file is tried, and the same fault is handed out.
    EXPECT_NE(said.find(where), std::string::npos) << said;
    EXPECT_EQ(said.find(where, said.find(where) + 1), std::string::npos) << said;
    ASSERT_TRUE(fault);
    EXPECT_EQ(registry::Describe(*fault) + " (the file is left as it is)\n",
              said.substr(said.find(where)));
    EXPECT_EQ(ReadHive(), c.text);
  }
  WriteHive(kBaseline);
  EXPECT_FALSE(TRegistry().FileFault());

  // A file spoilt while a key is open fails the accessor's reads and writes alike.
  WriteHive(kBaseline);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Tarnwick", false));
  const std::string spoilt = std::string(kBaseline) + "garbage\n";
  WriteHive(spoilt);
  testing::internal::CaptureStderr();
  EXPECT_EQ(WriteError(reg, "x", 2), "Failed to set data for 'x'");
  EXPECT_THROW(reg.ReadInteger("x"), vcl::ERegistryException);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadHive(), spoilt);
}

// Puts this process in a mount namespace of its own, so it can mount a file system that
// nobody else sees; false where the system allows none.
bool EnterPrivateMounts() {
  if (geteuid() == 0) {
    if (unshare(CLONE_NEWNS) != 0) return false;
  } else {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << uid << " " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << gid << " " << gid << " 1";
  }
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

TEST_F(TempHive, AFullFileSystemFailsTheSaveAndKeepsTheOldFile) {
  constexpr int kNoTmpfs = 77;
  const int status = InChild([&] {
    std::filesystem::create_directories(Folder());
    if (!EnterPrivateMounts() ||
        mount("tmpfs", Folder().c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
      return kNoTmpfs;
    WriteHive(kBaseline);
    TRegistry reg;
    if (!reg.OpenKey("Software\\Tarnwick", false)) return 2;
    const int filler = open((Folder() + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
    const std::string block(4096, 'f');
    while (write(filler, block.data(), block.size()) > 0) {
    }
    if (errno != ENOSPC) return 3;
    close(filler);
    if (!freopen("/dev/null", "w", stderr)) return 4;
    if (WriteError(reg, "x", 2) != "Failed to set data for 'x'") return 5;
    reg.CollectSaveFaults();
    if (WriteError(reg, "x", 3) != "(no error)" ||
        reg.SaveFault() != "cannot save " + HivePath() + ": No space left on device")
      return 9;
    if (ReadHive() != kBaseline) return 6;
    if (std::filesystem::exists(HivePath() + ".tmp")) return 7;
    // With room again the next save goes through.
    unlink((Folder() + "/filler").c_str());
    reg.WriteInteger("x", 2);
    return reg.ReadInteger("x") == 2 ? 0 : 8;
  });
  if (status == kNoTmpfs)
    GTEST_SKIP() << "no private tmpfs here; the file size limit test stands in";
  EXPECT_EQ(status, 0);
}

// A value whose length follows from its number, so a torn file cannot pass for whole.
std::string Payload(int n) {
  return std::to_string(n) + ":" + std::string(100 + (n * 397) % 3000, char('a' + n % 26));
}

TEST_F(TempHive, AWriterKilledDuringASaveLeavesTheOldOrTheNewFile) {
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Tarnwick", true));
    reg.WriteString("state", Payload(0));
  }
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (int round = 0; round < 30; ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(ready[0]);
      TRegistry reg;
      reg.OpenKey("Software\\Tarnwick", false);
      for (int n = 1;; ++n) {
        reg.WriteString("state", Payload(n));
        if (n == 1) close(ready[1]);
      }
    }
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 0);  // the child's first save is done
    close(ready[0]);
    usleep(std::uniform_int_distribution<useconds_t>(0, 20000)(random));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);

    registry::ParseError error;
    const std::optional<registry::Key> hive = registry::ParseHive(ReadHive(), error);
    ASSERT_TRUE(hive) << "round " << round << ", line " << error.Line << ": " << error.Message;
    const registry::Key* key = hive->Find({"Software", "Tarnwick"});
    ASSERT_NE(key, nullptr);
    const registry::Value* state = key->FindValue("state");
    ASSERT_NE(state, nullptr);
    const std::string text(state->Data.begin(), state->Data.end() - 1);
    EXPECT_EQ(text, Payload(std::stoi(text))) << "round " << round;
  }
  // A temporary file a killed writer left behind does not stop the next save.
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Tarnwick", false));
  reg.WriteString("state", Payload(0));
  EXPECT_EQ(reg.ReadString("state"), Payload(0));
  EXPECT_FALSE(std::filesystem::exists(HivePath() + ".tmp"));
}

TEST_F(TempHive, ConcurrentWritersLoseNoValue) {
  constexpr int kWriters = 4;
  constexpr int kWrites = 20;
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Tarnwick", true));
  }
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t child = fork();
    if (child == 0) {
      int code = 0;
      try {
        TRegistry reg;
        if (!reg.OpenKey("Software\\Tarnwick", false)) code = 2;
        for (int n = 1; n <= kWrites && code == 0; ++n) {
          reg.WriteInteger("writer" + std::to_string(w), n);
        }
      } catch (...) {
        code = 1;
      }
      _exit(code);
    }
    children.push_back(child);
  }
  // Meanwhile the file, read as another program would, is always whole; some reads
  // find the writers part-way (one of them has saved, not all have finished).
  std::size_t running = children.size();
  int partWay = 0;
  while (running > 0) {
    registry::ParseError error;
    const std::optional<registry::Key> hive = registry::ParseHive(ReadHive(), error);
    ASSERT_TRUE(hive) << error.Line << ": " << error.Message;
    int saved = 0;
    if (const registry::Key* key = hive->Find({"Software", "Tarnwick"}))
      for (const registry::Value& value : key->Values())
        saved += value.Data.front();  // a dword's low byte: how many that writer saved
    partWay += saved > 0 && saved < kWriters * kWrites;
    for (pid_t& child : children) {
      int status = 0;
      if (child > 0 && waitpid(child, &status, WNOHANG) == child) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        child = 0;
        --running;
      }
    }
  }
  EXPECT_GT(partWay, 0);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Tarnwick", false));
  for (int w = 0; w < kWriters; ++w) {
    EXPECT_EQ(reg.ReadInteger("writer" + std::to_string(w)), kWrites) << w;
  }
}

// Something other than a file where the hive should be: refused at once, never
// blocked on, read without end or replaced, and the reason told, once on standard error
// and in the fault the program shows on screen.
TEST_F(TempHive, AnythingButARegularFileIsRefusedWithItsReasonAndKeptAsItIs) {
  const struct {
    const char* name;
    std::function<void(const std::string& path)> make;
    mode_t kind;  // what lstat finds there before and after
  } cases[] = {
      {"fifo", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, S_IFIFO},
      {"link to /dev/zero",
       [](const std::string& path) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); }, S_IFLNK},
      {"folder", [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }, S_IFDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::create_directories(Folder());
    c.make(HivePath());
    const std::string said_path = ConfigHome() + "/stderr.txt";
    const std::string reason = "not a regular file";
    const int status = InChild([&] {
      alarm(30);  // a blocked open or an endless read ends the child, not the run
      if (!freopen(said_path.c_str(), "w", stderr)) return 2;
      setvbuf(stderr, nullptr, _IONBF, 0);  // as standard error is; the child ends by _exit
      TRegistry reg;
      if (reg.OpenKey("Software", false) || reg.OpenKey("Software\\Tarnwick", true)) return 3;
      if (reg.KeyExists("Software")) return 4;
      if (WriteError(reg, "x", 2) != "Failed to set data for 'x'") return 5;
      const std::optional<registry::HiveFault> fault = reg.FileFault();
      return fault && fault->Path == HivePath() && fault->Reason == reason ? 0 : 6;
    });
    EXPECT_EQ(status, 0) << "6: the fault for the screen is missing or says something else";
    const std::string said = ReadFileText(said_path);
    const std::string told = HivePath() + ": " + reason;
    EXPECT_NE(said.find(told), std::string::npos) << said;
    EXPECT_EQ(said.find(told, said.find(told) + 1), std::string::npos) << said;
    std::filesystem::remove(said_path);
    struct stat st {};
    ASSERT_EQ(lstat(HivePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.kind);
    std::filesystem::remove(HivePath());
  }
}

TEST_F(TempHive, AHiveBehindASymbolicLinkIsSavedIntoItsTarget) {
  const std::string dotfiles = ConfigHome() + "/dotfiles";
  std::filesystem::create_directories(dotfiles);
  std::filesystem::create_directories(Folder());
  const struct {
    const char* name;
    std::string link;    // what registry.reg points at
    std::string target;  // the file that ends up holding the hive
  } cases[] = {
      {"relative", "../dotfiles/a.reg", dotfiles + "/a.reg"},
      {"absolute, not there yet", dotfiles + "/b.reg", dotfiles + "/b.reg"},
      {"chain", Folder() + "/middle.reg", dotfiles + "/c.reg"},
  };
  std::filesystem::create_symlink(dotfiles + "/c.reg", Folder() + "/middle.reg");
  std::ofstream(dotfiles + "/a.reg") << kBaseline;
  std::ofstream(dotfiles + "/c.reg") << kBaseline;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(HivePath());
    std::filesystem::create_symlink(c.link, HivePath());
    {
      TRegistry reg;
      ASSERT_TRUE(reg.OpenKey("Software\\Tarnwick", true));
      reg.WriteInteger("x", 42);
    }
    EXPECT_TRUE(std::filesystem::is_symlink(HivePath()));
    EXPECT_EQ(std::filesystem::read_symlink(HivePath()), c.link);
    EXPECT_NE(ReadFileText(c.target).find("\"x\"=dword:0000002a"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(c.target + ".tmp"));
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Tarnwick", false));
    EXPECT_EQ(reg.ReadInteger("x"), 42);
  }
  EXPECT_TRUE(std::filesystem::is_symlink(Folder() + "/middle.reg"));
}

TEST_F(TempHive, ASaveStalledInAnotherProcessFailsOursAfterABoundedWait) {
  WriteHive(kBaseline);
  int inside[2], release[2];
  ASSERT_EQ(pipe(inside), 0);
  ASSERT_EQ(pipe(release), 0);
  // Another instance stopped in the middle of its save, lock held.
  const pid_t other = fork();
  if (other == 0) {
    close(inside[0]);
    close(release[1]);
    const bool saved = registry::HiveFile(HivePath()).Update([&](registry::Key& hive) {
      hive.Find({"Software", "Tarnwick"})->SetValue("x", REG_DWORD, {9, 0, 0, 0});
      char byte = 0;
      if (write(inside[1], &byte, 1) != 1 || read(release[0], &byte, 1) < 0) _exit(3);
      return true;
    });
    _exit(saved ? 0 : 2);
  }
  close(inside[1]);
  close(release[0]);
  char byte;
  ASSERT_EQ(read(inside[0], &byte, 1), 1);

  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Tarnwick", false));  // reading takes no lock
  EXPECT_EQ(reg.ReadInteger("x"), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(WriteError(reg, "x", 2), "Failed to set data for 'x'");
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find(HivePath() + ".lock"), std::string::npos) << said;
  EXPECT_EQ(ReadHive(), kBaseline);

  close(release[1]);  // the other save goes on and lands whole
  int status = 0;
  waitpid(other, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(reg.ReadInteger("x"), 9);
  reg.WriteInteger("x", 2);
  EXPECT_EQ(reg.ReadInteger("x"), 2);
  close(inside[0]);
}

TEST_F(TempHive, AStartUpParsesTheFileOnceAndEveryChangeOnDiskIsSeen) {
  std::string text = std::string(kBaseline) + "\"y\"=dword:00000002\n";
  WriteHive(text);
  const auto start_up = [] {
    // The program's start: the creation handler's accessor, then the options dialog's.
    TRegistry reg;
    reg.OpenKey("Software", false);
    reg.KeyExists("Tarnwick");
    reg.OpenKey("Tarnwick", true);
    for (int i = 0; i < 11; ++i) reg.ReadInteger(i % 2 ? "x" : "y");
    TRegistry dialog;
    dialog.OpenKey("Software", false);
    dialog.OpenKey("Tarnwick", true);
    return dialog.ReadInteger("x");
  };
  const std::uint64_t before = registry::HiveFile::ParseCount();
  EXPECT_EQ(start_up(), 1);
  EXPECT_EQ(registry::HiveFile::ParseCount() - before, 1u);

  // Rewritten in place at once, same size: same inode, and likely the same times.
  text[text.find("00000001")] = '7';
  WriteHive(text);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Tarnwick", false));
  EXPECT_EQ(reg.ReadInteger("x"), 0x70000001);
  // Our own save is not parsed again.
  const std::uint64_t saved = registry::HiveFile::ParseCount();
  reg.WriteInteger("x", 5);
  EXPECT_EQ(start_up(), 5);
  EXPECT_EQ(registry::HiveFile::ParseCount(), saved);
}

}  // namespace
