// Update batches: many writes, one save, all of them or none.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>

#include "platform/registry/reg_text.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_batch.h"
#include "temp_hive.h"

namespace {

using vcl::TRegistry;
using vcl::TRegistryBatch;

constexpr const char* kBaseline =
    "Windows Registry Editor Version 5.00\n\n"
    "[HKEY_CURRENT_USER\\Software]\n\n"
    "[HKEY_CURRENT_USER\\Software\\Other]\n"
    "\"keep\"=dword:00000001\n\n";

constexpr const char* kTwelve[] = {"x",   "y",   "height", "width", "master", "wave",
                                   "aux", "mic", "cd",     "midi",  "usebox", "minimized"};

std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const vcl::ERegistryException& e) {
    return e.Message();
  }
  return "(no error)";
}

// A first run as the program makes it: the key made and its twelve values written.
void FirstRun(TRegistry& reg) {
  ASSERT_TRUE(reg.OpenKey("Software", false));
  ASSERT_FALSE(reg.KeyExists("Tarnwick"));
  ASSERT_TRUE(reg.OpenKey("Tarnwick", true));
  int n = 1;
  for (const char* name : kTwelve) reg.WriteInteger(name, n++);
}

TEST_F(TempHive, ABatchIsOneSaveOfEverythingItWrote) {
  WriteHive(kBaseline);
  TRegistry reg;
  {
    TRegistryBatch batch(reg);
    FirstRun(reg);
    // The batch sees its own writes; the file has none of them yet.
    EXPECT_TRUE(reg.KeyExists("\\Software\\Tarnwick"));
    EXPECT_EQ(reg.ReadInteger("height"), 3);
    EXPECT_EQ(ReadHive(), kBaseline);
    EXPECT_TRUE(batch.Commit());
  }
  TRegistry fresh;
  ASSERT_TRUE(fresh.OpenKey("Software\\Tarnwick", false));
  int n = 1;
  for (const char* name : kTwelve) EXPECT_EQ(fresh.ReadInteger(name), n++) << name;
  ASSERT_TRUE(fresh.OpenKey("\\Software\\Other", false));
  EXPECT_EQ(fresh.ReadInteger("keep"), 1);
  EXPECT_FALSE(std::filesystem::exists(HivePath() + ".tmp"));
}

// Each way the one save can be refused, as a kill before the save would leave it.
struct RefusedSave {
  const char* name;
  std::function<void(const std::string& folder)> refuse;
};

void PrintTo(const RefusedSave& c, std::ostream* os) {
  *os << c.name;
}

class RefusedBatchTest : public TempHive, public ::testing::WithParamInterface<RefusedSave> {};

TEST_P(RefusedBatchTest, LeavesTheOldFileAndNamesTheFirstValue) {
  WriteHive(kBaseline);
  TRegistry reg;
  reg.BeginUpdate();
  FirstRun(reg);
  GetParam().refuse(Folder());
  testing::internal::CaptureStderr();
  EXPECT_EQ(ErrorOf([&] { reg.EndUpdate(); }), "Failed to set data for 'x'");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadHive(), kBaseline);
  EXPECT_FALSE(reg.Updating());
  // The next start finds no key and makes the first run again.
  TRegistry next;
  ASSERT_TRUE(next.OpenKey("Software", false));
  EXPECT_FALSE(next.KeyExists("Tarnwick"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedBatchTest,
    ::testing::Values(
        RefusedSave{"ReadOnlyFolder",
                    [](const std::string& folder) { ASSERT_EQ(chmod(folder.c_str(), 0555), 0); }},
        RefusedSave{"TemporaryFileBlocked",
                    [](const std::string& folder) {
                      ASSERT_EQ(mkdir((folder + "/registry.reg.tmp").c_str(), 0700), 0);
                      ASSERT_EQ(mkdir((folder + "/registry.reg.tmp/x").c_str(), 0700), 0);
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TempHive, AWriteRefusedInABatchRaisesAtOnceAndAnAbandonedBatchSavesNothing) {
  WriteHive(kBaseline);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software", false));
  EXPECT_EQ(ErrorOf([&] {
              TRegistryBatch batch(reg);
              ASSERT_TRUE(reg.OpenKey("Tarnwick", true));
              reg.WriteInteger("x", 1);
              reg.WriteInteger("bad\nname", 2);
              batch.Commit();
            }),
            "Failed to set data for 'bad\nname'");
  EXPECT_FALSE(reg.Updating());
  EXPECT_EQ(ReadHive(), kBaseline);

  {
    TRegistry dropped;
    dropped.BeginUpdate();
    FirstRun(dropped);
  }  // released unsaved
  // A cancelled batch also gives back the key that was open before it.
  EXPECT_EQ(reg.CurrentPath(), "Software");
  reg.BeginUpdate();
  ASSERT_TRUE(reg.OpenKey("Tarnwick", true));
  reg.WriteInteger("x", 1);
  reg.CancelUpdate();
  EXPECT_EQ(reg.CurrentPath(), "Software");
  EXPECT_EQ(ReadHive(), kBaseline);
}

TEST_F(TempHive, ABatchIsReplayedOntoTheFileAsItIsWhenSaved) {
  WriteHive(kBaseline);
  TRegistry reg;
  reg.BeginUpdate();
  ASSERT_TRUE(reg.OpenKey("Software\\Other", false));
  reg.WriteInteger("mine", 1);
  reg.BeginUpdate();  // nested: only the outer end saves
  reg.WriteInteger("x", 2);
  EXPECT_TRUE(reg.EndUpdate());
  EXPECT_EQ(ReadHive(), kBaseline);
  {
    TRegistry other;  // another program saves meanwhile
    ASSERT_TRUE(other.OpenKey("Software\\Other", false));
    other.WriteInteger("theirs", 3);
  }
  EXPECT_TRUE(reg.EndUpdate());
  EXPECT_EQ(reg.ReadInteger("mine"), 1);
  EXPECT_EQ(reg.ReadInteger("x"), 2);
  EXPECT_EQ(reg.ReadInteger("theirs"), 3);

  // The key is gone by the time of the save: the first write it refuses is named.
  reg.BeginUpdate();
  reg.WriteInteger("x", 5);
  reg.WriteInteger("y", 6);
  WriteHive("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software]\n\n");
  const std::string replaced = ReadHive();
  testing::internal::CaptureStderr();
  EXPECT_EQ(ErrorOf([&] { reg.EndUpdate(); }), "Failed to set data for 'x'");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadHive(), replaced);
}

TEST_F(TempHive, ABatchThatOnlyMakesAKeyAnswersWhetherItWasSaved) {
  WriteHive(kBaseline);
  TRegistry reg;
  reg.BeginUpdate();
  ASSERT_TRUE(reg.OpenKey("Software\\Tarnwick", true));
  ASSERT_EQ(chmod(Folder().c_str(), 0555), 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(reg.EndUpdate());
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(chmod(Folder().c_str(), 0700), 0);
  EXPECT_EQ(ReadHive(), kBaseline);

  reg.BeginUpdate();
  EXPECT_TRUE(reg.EndUpdate());  // nothing to save
  EXPECT_EQ(ReadHive(), kBaseline);
}

TEST_F(TempHive, ABatchKilledAtAnyMomentLeavesNoneOrAllOfItsValues) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  int complete = 0;
  for (int round = 0; round < 20; ++round) {
    WriteHive(kBaseline);
    // Every other round is killed only after a first save, so that a busy machine,
    // slow to run the child at all, still kills batches over saved ones.
    const bool afterASave = round % 2 == 1;
    int saved[2];
    ASSERT_EQ(pipe(saved), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(saved[0]);
      // First runs, one after another, each all twelve values at once.
      for (int n = 1;; ++n) {
        TRegistry reg;
        TRegistryBatch batch(reg);
        reg.OpenKey("Software\\Tarnwick", true);
        for (const char* name : kTwelve) reg.WriteInteger(name, n);
        batch.Commit();
        if (n == 1) close(saved[1]);
      }
    }
    close(saved[1]);
    char byte;
    if (afterASave) {
      ASSERT_EQ(read(saved[0], &byte, 1), 0);
    }
    close(saved[0]);
    usleep(std::uniform_int_distribution<useconds_t>(0, 30000)(random));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);

    registry::ParseError error;
    const std::optional<registry::Key> hive = registry::ParseHive(ReadHive(), error);
    ASSERT_TRUE(hive) << "round " << round << ", line " << error.Line << ": " << error.Message;
    const registry::Key* key = hive->Find({"Software", "Tarnwick"});
    if (!key) continue;  // killed before the first save: the old file
    ++complete;
    ASSERT_EQ(key->Values().size(), std::size(kTwelve)) << "round " << round;
    for (const registry::Value& value : key->Values())
      EXPECT_EQ(value.Data, key->Values().front().Data) << "round " << round << " " << value.Name;
  }
  RecordProperty("complete", complete);
  EXPECT_GE(complete, 10);  // at least the rounds killed after a save
}

}  // namespace
