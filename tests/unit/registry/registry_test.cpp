// TRegistry over a private hive: the program's values, the three errors, key lookup.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/registry/hive_file.h"
#include "platform/registry/registry.h"
#include "temp_hive.h"

namespace {

using vcl::TRegistry;

// Every test gets a hive folder of its own from TempHive, so values written by one test are not
// there for the next.
class RegistryTest : public TempHive {
 protected:
  // The program's key, reached the way the program reaches it.
  static std::unique_ptr<TRegistry> OpenTarnwick() {
    // The order counts: "Tarnwick" is looked up relative to the key opened just before it. Only
    // this second key is created when absent. The EXPECT checks do not stop the helper, so the
    // object is returned even after a failed open.
    auto reg = std::make_unique<TRegistry>();
    EXPECT_TRUE(reg->OpenKey("Software", false));
    EXPECT_TRUE(reg->OpenKey("Tarnwick", true));
    return reg;
  }
};

// The registry error's text, or "(no error)".
std::string ErrorOf(const std::function<void()>& action) {
  // Only registry errors are turned into text. Another kind of exception passes through and fails
  // the calling test.
  try {
    action();
  } catch (const vcl::ERegistryException& e) {
    return e.Message();
  }
  return "(no error)";
}

TEST_F(RegistryTest, TheProgramsTwelveValuesRoundTripInTheExportFormat) {
  // The numbers cover negative values, zero, values past 16 bits and both ends of int. A negative
  // one is stored as its 32-bit two's complement: -300 becomes fffffed4.
  const std::pair<const char*, int> values[] = {
      {"x", -300},      {"y", 91},         {"height", 379},   {"width", 544},
      {"minimized", 1}, {"master", 70000}, {"wave", -5},      {"aux", 65535},
      {"mic", 0},       {"cd", INT_MIN},   {"midi", INT_MAX}, {"usebox", 1}};
  {
    // The inner block destroys this object before a second one reads, so the values have to come
    // back from the file and not from anything the writer remembers.
    const auto reg = OpenTarnwick();
    EXPECT_EQ(reg->CurrentPath(), "Software\\Tarnwick");
    for (const auto& [name, value] : values) reg->WriteInteger(name, value);
  }
  const auto reg = OpenTarnwick();
  for (const auto& [name, value] : values) EXPECT_EQ(reg->ReadInteger(name), value) << name;
  // ReadBool works on the same integers: the stored 1 gives true and the stored 0 gives false.
  EXPECT_TRUE(reg->ReadBool("usebox"));
  EXPECT_FALSE(reg->ReadBool("mic"));

  // Comparing the whole text pins the layout too: values stand in the order they were written, not
  // sorted, and the Software key has its own section although it holds no value.
  EXPECT_EQ(ReadHive(),
            "Windows Registry Editor Version 5.00\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software]\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\Tarnwick]\n"
            "\"x\"=dword:fffffed4\n"
            "\"y\"=dword:0000005b\n"
            "\"height\"=dword:0000017b\n"
            "\"width\"=dword:00000220\n"
            "\"minimized\"=dword:00000001\n"
            "\"master\"=dword:00011170\n"
            "\"wave\"=dword:fffffffb\n"
            "\"aux\"=dword:0000ffff\n"
            "\"mic\"=dword:00000000\n"
            "\"cd\"=dword:80000000\n"
            "\"midi\"=dword:7fffffff\n"
            "\"usebox\"=dword:00000001\n"
            "\n");
  struct stat st {};
  ASSERT_EQ(stat(HivePath().c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: the file and its folder are open
  // to their owner alone.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(stat(Folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_FALSE(std::filesystem::exists(HivePath() + ".tmp"));
}

TEST_F(RegistryTest, ReadsRaiseTheRegistryErrorsBySizeThenType) {
  WriteHive(
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_CURRENT_USER\\Software\\Tarnwick]\n"
      "\"dword\"=dword:ffffffff\n"
      "\"seven\"=dword:00000007\n"
      "\"two bytes\"=hex(4):01,02\n"
      "\"dword5\"=hex(4):01,00,00,00,00\n"
      "\"string0\"=\"\"\n"
      "\"string3\"=\"abc\"\n"
      "\"string4\"=\"abcd\"\n"
      "\"binary4\"=hex:01,02,03,04\n"
      "\"binary5\"=hex:01,02,03,04,05\n"
      "\"bigendian\"=hex(5):00,00,00,01\n"
      "\"qword\"=hex(b):01,00,00,00,00,00,00,00\n");
  // Size is checked before type. "string4" takes 5 bytes and fails on size, while "string3" takes
  // exactly 4 and so gets as far as the type error. "dword5" has the right type but 5 bytes, so it
  // too fails on size. Fewer than 4 bytes are accepted: 01,02 is read with the low byte first as
  // 0x0201, which is 513.
  const struct {
    const char* name;
    std::string outcome;  // the number read, or the error
  } cases[] = {
      {"missing", "Failed to get data for 'missing'"},
      {"string4", "Failed to get data for 'string4'"},  // 5 bytes with the terminator
      {"binary5", "Failed to get data for 'binary5'"},
      {"qword", "Failed to get data for 'qword'"},
      {"dword5", "Failed to get data for 'dword5'"},
      {"string3", "Invalid data type for 'string3'"},  // 4 bytes with the terminator
      {"string0", "Invalid data type for 'string0'"},
      {"binary4", "Invalid data type for 'binary4'"},
      {"bigendian", "Invalid data type for 'bigendian'"},
      {"dword", "-1"},
      {"two bytes", "513"},
      {"SEVEN", "7"},
  };
  const auto reg = OpenTarnwick();
  for (const auto& c : cases) {
    std::string outcome;
    // When ReadInteger raises, the assignment never happens and outcome stays empty, so the next
    // line compares the error text instead. That lets one column of the table hold either a number
    // or an error.
    const std::string error = ErrorOf([&] { outcome = std::to_string(reg->ReadInteger(c.name)); });
    EXPECT_EQ(error == "(no error)" ? outcome : error, c.outcome) << c.name;
  }
  // Any non-zero number such as 7 counts as true, and a wrong type raises the same error as in
  // ReadInteger.
  EXPECT_TRUE(reg->ReadBool("seven"));
  EXPECT_EQ(ErrorOf([&] { reg->ReadBool("string3"); }), "Invalid data type for 'string3'");
  EXPECT_EQ(reg->ReadString("string3"), "abc");
  // A missing string reads as empty, whereas ReadInteger raises an error for the same missing
  // name.
  EXPECT_EQ(reg->ReadString("missing"), "");
  EXPECT_EQ(ErrorOf([&] { reg->ReadString("dword"); }), "Invalid data type for 'dword'");
  EXPECT_TRUE(reg->ValueExists("Binary4"));
  EXPECT_FALSE(reg->ValueExists("missing"));
}

TEST_F(RegistryTest, KeyAndValueNamesIgnoreCase) {
  OpenTarnwick()->WriteInteger("x", 1);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("SOFTWARE\\tarnWICK", false));
  // The path shows the spelling stored in the hive, not the one passed to OpenKey.
  EXPECT_EQ(reg.CurrentPath(), "Software\\Tarnwick");
  EXPECT_EQ(reg.ReadInteger("X"), 1);
  // This must replace the value stored as "x", keeping its spelling, and not add a second one
  // named "X".
  reg.WriteInteger("X", 5);
  // The leading backslash starts from the root although a key is open. Even with creation allowed,
  // the existing key has to be found, so the file below has just one Tarnwick section.
  ASSERT_TRUE(reg.OpenKey("\\software\\TARNWICK", true));
  EXPECT_EQ(ReadHive(),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_CURRENT_USER\\Software]\n\n"
            "[HKEY_CURRENT_USER\\Software\\Tarnwick]\n"
            "\"x\"=dword:00000005\n\n");
}

TEST_F(RegistryTest, OpenWithoutCreateFailsOnAMissingKeyAndKeepsTheCurrentOne) {
  TRegistry reg;
  EXPECT_EQ(reg.CurrentPath(), "");
  ASSERT_TRUE(reg.OpenKey("Software", false));  // every hive has it, even a new one
  EXPECT_FALSE(reg.OpenKey("Tarnwick", false));
  EXPECT_EQ(reg.CurrentPath(), "Software");
  EXPECT_FALSE(std::filesystem::exists(HivePath()));  // a failed open writes nothing
  ASSERT_TRUE(reg.OpenKey("Tarnwick", true));
  EXPECT_EQ(reg.CurrentPath(), "Software\\Tarnwick");
  // With the key closed, the next relative name is looked up from the root and the path is empty
  // again.
  reg.CloseKey();
  EXPECT_FALSE(reg.OpenKey("Nowhere\\Deeper", false));
  EXPECT_EQ(reg.CurrentPath(), "");
}

TEST_F(RegistryTest, KeyExistsLeavesTheCurrentKeyAlone) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software", false));
  EXPECT_FALSE(reg.KeyExists("Tarnwick"));
  ASSERT_TRUE(reg.OpenKey("Tarnwick", true));
  ASSERT_TRUE(reg.OpenKey("\\Software", false));
  EXPECT_TRUE(reg.KeyExists("TARNWICK"));
  EXPECT_EQ(reg.CurrentPath(), "Software");

  ASSERT_TRUE(reg.OpenKey("Tarnwick", false));
  EXPECT_FALSE(reg.KeyExists("Tarnwick"));  // relative: Software\Tarnwick\Tarnwick
  EXPECT_TRUE(reg.KeyExists("\\Software\\Tarnwick"));
  EXPECT_EQ(reg.CurrentPath(), "Software\\Tarnwick");
  // The write shows where the current key really is: a second object finds x in Software\Tarnwick,
  // so the KeyExists calls above did not move it.
  reg.WriteInteger("x", 7);
  EXPECT_EQ(OpenTarnwick()->ReadInteger("x"), 7);
}

TEST_F(RegistryTest, EachAccessSeesTheFileAsItIsNowAndKeepsOtherKeys) {
  const auto reg = OpenTarnwick();
  reg->WriteInteger("x", 1);
  // Another program, or the user, edits the file meanwhile.
  WriteHive(
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_CURRENT_USER\\Software\\Other]\n"
      "\"keep\"=\"me\"\n\n"
      "[HKEY_CURRENT_USER\\Software\\Tarnwick]\n"
      "\"x\"=dword:00000002\n");
  // The object stayed open during the edit, yet it returns the 2 from the new file and not the 1
  // it wrote itself.
  EXPECT_EQ(reg->ReadInteger("x"), 2);
  reg->WriteInteger("y", 3);
  EXPECT_TRUE(reg->DeleteValue("x"));
  // The second delete finds nothing and reports that with false, not with an exception.
  EXPECT_FALSE(reg->DeleteValue("x"));
  EXPECT_EQ(ReadHive(),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_CURRENT_USER\\Software]\n\n"
            "[HKEY_CURRENT_USER\\Software\\Other]\n"
            "\"keep\"=\"me\"\n\n"
            "[HKEY_CURRENT_USER\\Software\\Tarnwick]\n"
            "\"y\"=dword:00000003\n\n");
}

// This test does without the fixture because it sets both variables itself and puts them back at
// the end.
TEST(HivePath, FollowsXdgConfigHomeElseHome) {
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  const char* old_home = std::getenv("HOME");
  // The text is copied because a later setenv may invalidate what getenv returned. From here on
  // the old pointers serve only to tell unset from empty.
  const std::string saved_xdg = old_xdg ? old_xdg : "";
  const std::string saved_home = old_home ? old_home : "";
  // An empty or relative XDG_CONFIG_HOME is treated like an unset one, and the path then falls
  // back to .config under HOME.
  const struct {
    const char* xdg;  // nullptr: unset
    const char* expected;
  } cases[] = {
      {"/conf", "/conf/tarnwick/registry.reg"},
      {nullptr, "/home/u/.config/tarnwick/registry.reg"},
      {"", "/home/u/.config/tarnwick/registry.reg"},
      {"relative/conf", "/home/u/.config/tarnwick/registry.reg"},
  };
  setenv("HOME", "/home/u", 1);
  for (const auto& c : cases) {
    if (c.xdg) {
      setenv("XDG_CONFIG_HOME", c.xdg, 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    EXPECT_EQ(registry::DefaultHivePath(), c.expected) << (c.xdg ? c.xdg : "(unset)");
  }
  old_xdg ? setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
  old_home ? setenv("HOME", saved_home.c_str(), 1) : unsetenv("HOME");
}

}  // namespace
