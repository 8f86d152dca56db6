// The hive file under trouble: refused writes, a corrupt file, killed and concurrent
// writers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>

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

// Each way a write can be refused, set up after the key was opened.
struct RefusedWrite {
  const char* name;
  std::function<void(const std::string& folder, TRegistry& reg)> refuse;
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

// Permission bits count even for root, so these hold whoever runs the tests.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedWriteTest,
    ::testing::Values(
        RefusedWrite{"ReadOnlyFile",
                     [](const std::string& folder, TRegistry&) {
                       ASSERT_EQ(chmod((folder + "/registry.reg").c_str(), 0444), 0);
                     }},
        RefusedWrite{"ReadOnlyFolder",
                     [](const std::string& folder, TRegistry&) {
                       ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
                     }},
        // The system itself refuses, whatever the rights: the temporary file cannot
        // be made.
        RefusedWrite{"TemporaryFileBlocked",
                     [](const std::string& folder, TRegistry&) {
                       ASSERT_EQ(mkdir((folder + "/registry.reg.tmp").c_str(), 0700), 0);
                       ASSERT_EQ(mkdir((folder + "/registry.reg.tmp/x").c_str(), 0700), 0);
                     }},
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
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(HivePath() + ":" + std::to_string(c.line) + ":"), std::string::npos)
        << said;
    EXPECT_EQ(ReadHive(), c.text);
  }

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
  for (const pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Tarnwick", false));
  for (int w = 0; w < kWriters; ++w) {
    EXPECT_EQ(reg.ReadInteger("writer" + std::to_string(w)), kWrites) << w;
  }
}

}  // namespace
