// What a hive may hold, and names that are not UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "platform/registry/hive_file.h"
#include "platform/registry/reg_text.h"
#include "platform/registry/registry.h"
#include "temp_hive.h"

namespace {

using registry::Key;
using registry::ParseError;
using vcl::TRegistry;

// Checks the limits on key depth, name length, values per key and file size from three sides: text
// handed to ParseHive, a Key tree built directly in memory, and writes made through TRegistry to a
// hive file on disk. Refused text must name the line at fault, and a refused write must leave the
// file as it was. The last test turns to names whose bytes are not valid UTF-8, written through
// TRegistry and then parsed back from the saved file.
const std::string kHeader = "Windows Registry Editor Version 5.00\n\n";
const std::string kKey = "[HKEY_CURRENT_USER\\Software\\Tarnwick]\n";

// A key path n keys deep below the root, each named name.
std::string DeepPath(std::size_t n, const std::string& name = "k") {
  // The root does not count towards n: DeepPath(2) gives HKEY_CURRENT_USER\k\k.
  std::string path = "HKEY_CURRENT_USER";
  for (std::size_t i = 0; i < n; ++i) path += "\\" + name;
  return path;
}

// The names v0, v1 and so on differ, so n lines really make n values instead of replacing one
// another.
std::string Values(std::size_t n) {
  std::string lines;
  for (std::size_t i = 0; i < n; ++i) lines += "\"v" + std::to_string(i) + "\"=dword:1\n";
  return lines;
}

TEST(HiveLimits, TextAtTheLimitsLoadsAndPastThemIsRefusedAtItsLine) {
  const struct {
    std::string text;
    int line;  // 0: loads
  } cases[] = {
      {kHeader + "[" + DeepPath(registry::kMaxKeyDepth) + "]\n", 0},
      {kHeader + "[" + DeepPath(registry::kMaxKeyDepth + 1) + "]\n", 3},
      {kHeader + "[" + DeepPath(200000) + "]\n", 3},
      {kHeader + "[" + DeepPath(1, std::string(registry::kMaxKeyNameLength, 'n')) + "]\n", 0},
      {kHeader + "[" + DeepPath(1, std::string(registry::kMaxKeyNameLength + 1, 'n')) + "]\n", 3},
      {kHeader + kKey + "\"" + std::string(registry::kMaxValueNameLength, 'v') + "\"=dword:1\n", 0},
      {kHeader + kKey + "\"" + std::string(registry::kMaxValueNameLength + 1, 'v') + "\"=dword:1\n",
       4},
      {kHeader + kKey + Values(registry::kMaxValuesPerKey) + "\"v0\"=dword:2\n", 0},
      {kHeader + kKey + Values(registry::kMaxValuesPerKey + 1), 4 + registry::kMaxValuesPerKey},
  };
  for (const auto& c : cases) {
    // Some texts run to hundreds of kilobytes, so the trace shows just the start.
    SCOPED_TRACE(c.text.substr(0, 120));
    ParseError error;
    const std::optional<Key> hive = registry::ParseHive(c.text, error);
    EXPECT_EQ(hive.has_value(), c.line == 0) << error.Message;
    if (!hive) {
      EXPECT_EQ(error.Line, c.line) << error.Message;
    }
  }
}

TEST(HiveLimits, ADeepTreeIsCopiedAndFreedWithoutRecursion) {
  // Far deeper than any stack would take one frame per key.
  auto hive = std::make_unique<Key>("root");
  Key* key = hive.get();
  // Create returns the key it made, so each pass hangs the next key below the last.
  for (int i = 0; i < 100000; ++i) key = &key->Create({"k"});
  key->SetValue("leaf", REG_DWORD, {1, 0, 0, 0});
  const Key copy = hive->Clone();
  // The original goes before the walk, so the copy must own its whole tree down to the leaf.
  hive.reset();
  const Key* walk = &copy;
  int depth = 0;
  while (!walk->SubKeys().empty()) walk = walk->SubKeys().begin()->second.get(), ++depth;
  EXPECT_EQ(depth, 100000);
  EXPECT_NE(walk->FindValue("leaf"), nullptr);
}

class HiveLimitsFile : public TempHive {};

TEST_F(HiveLimitsFile, AFilePastTheSizeLimitIsKeptAndRefusedAtTheLineItPassesIt) {
  std::string text = kHeader + kKey;
  while (text.size() <= registry::kMaxFileSize) text += "; padding to pass the limit\n";
  WriteHive(text);
  const int line =
      1 + static_cast<int>(std::count(text.begin(), text.begin() + registry::kMaxFileSize, '\n'));
  testing::internal::CaptureStderr();
  TRegistry reg;
  EXPECT_FALSE(reg.OpenKey("Software\\Tarnwick", true));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find(HivePath() + ":" + std::to_string(line) + ":"), std::string::npos) << said;
  EXPECT_EQ(ReadHive(), text);
}

TEST_F(HiveLimitsFile, WritesPastTheLimitsFailAndLeaveTheFileAlone) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Tarnwick", true));
  const std::string before = ReadHive();
  std::string deep = "d";  // Software\Tarnwick and 31 more: one past the limit
  for (std::size_t i = 1; i < registry::kMaxKeyDepth - 1; ++i) deep += "\\d";
  EXPECT_FALSE(reg.OpenKey(deep, true));
  EXPECT_FALSE(reg.OpenKey(std::string(registry::kMaxKeyNameLength + 1, 'n'), true));
  // Neither failed open moved the current key, so the writes below still go to Tarnwick.
  EXPECT_EQ(reg.CurrentPath(), "Software\\Tarnwick");
  EXPECT_THROW(reg.WriteInteger(std::string(registry::kMaxValueNameLength + 1, 'v'), 1),
               vcl::ERegistryException);
  // A string that would take the file past its size limit.
  testing::internal::CaptureStderr();
  // The value alone is as long as a whole file may be, so the header and section around it push
  // the text over.
  EXPECT_THROW(reg.WriteString("big", std::string(registry::kMaxFileSize, 'b')),
               vcl::ERegistryException);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadHive(), before);

  reg.BeginUpdate();  // the values in memory only, to stay quick
  for (std::size_t i = 0; i < registry::kMaxValuesPerKey; ++i)
    reg.WriteInteger(std::to_string(i), 1);
  reg.WriteInteger("0", 2);  // an existing value may still change
  EXPECT_THROW(reg.WriteInteger("one more", 1), vcl::ERegistryException);
  // Dropping the first "d\" leaves 30 keys, which with Software and Tarnwick make 32.
  EXPECT_TRUE(reg.OpenKey(deep.substr(2), true));  // 32 deep, the most a hive holds
  EXPECT_TRUE(reg.EndUpdate());
  // The open above moved the current key to the deepest one; the leading backslash starts again
  // from the root.
  ASSERT_TRUE(reg.OpenKey("\\Software\\Tarnwick", false));
  EXPECT_EQ(reg.ReadInteger("0"), 2);
  EXPECT_FALSE(reg.ValueExists("one more"));
}

TEST_F(HiveLimitsFile, NamesThatAreNotUtf8StayByteExactAndDistinct) {
  // Decoding loosely would merge the unlike pairs. C1 81 would give (1 << 6) | 1 = 0x41, an 'A'
  // that folds to 'a', and a decoder that puts U+FFFD for bad bytes would make the surrogate pair
  // equal.
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"name\xff", "name\xfe", false},
      {"A\xff", "a\xff", false},                         // no folding at all outside UTF-8
      {"\xc1\x81", "a", false},                          // an overlong 'a' is not an 'a'
      {"\xed\xa0\x80", "\xef\xbf\xbd", false},           // a lone surrogate is not U+FFFD
      {"\xc3\x89t\xc3\xa9", "\xc3\xa9T\xc3\x89", true},  // valid UTF-8 ignores case
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    WriteHive(kHeader);
    {
      TRegistry reg;
      ASSERT_TRUE(reg.OpenKey("Software\\Tarnwick", true));
      reg.WriteInteger(c.a, 1);
      reg.WriteInteger(c.b, 2);
      ASSERT_TRUE(reg.OpenKey(c.a, true));
      // The path is absolute because the current key is now the one named a; a relative open would
      // nest b inside it.
      ASSERT_TRUE(reg.OpenKey(std::string("\\Software\\Tarnwick\\") + c.b, true));
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Tarnwick", false));
    // When the names match, the second write replaced the first, so both read 2.
    EXPECT_EQ(reg.ReadInteger(c.a), c.same ? 2 : 1);
    EXPECT_EQ(reg.ReadInteger(c.b), 2);
    ParseError error;
    const std::optional<Key> hive = registry::ParseHive(ReadHive(), error);
    ASSERT_TRUE(hive);
    const Key* key = hive->Find({"Software", "Tarnwick"});
    EXPECT_EQ(key->Values().size(), c.same ? 1u : 2u);
    EXPECT_EQ(key->SubKeys().size(), c.same ? 1u : 2u);
    EXPECT_EQ(key->Values().front().Name, c.a);  // the first spelling, byte for byte
  }
}

}  // namespace
