// The hive's text: what a save writes and what a read accepts or refuses.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/registry/reg_text.h"

namespace registry {
namespace {

// Pins the hive's text format in both directions. SampleHive builds a tree through Key, FormatHive
// must turn it into kSampleText byte for byte, and ParseHive must turn that text back into an
// equal tree. Trees are compared through Listing, which does not go through the formatter, so an
// error there cannot hide itself. The sample tree and its text describe the same data and must
// change together. The remaining tests feed ParseHive handwritten text, first in looser spellings
// it accepts, then in forms it must refuse with the right line.
std::vector<BYTE> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

// A string's data as stored: its text and a terminator.
std::vector<BYTE> Sz(std::string_view text) {
  std::vector<BYTE> data = Bytes(text);
  data.push_back(0);
  return data;
}

// Every key and value of a hive, one line each, independent of the file format.
std::string Listing(const Key& key, const std::string& path = "") {
  // The root is listed under an empty path, so a listing starts with a bare newline.
  std::string out = path + "\n";
  for (const Value& value : key.Values()) {
    out += "  " + value.Name + " type " + std::to_string(value.Type) + ":";
    for (const BYTE b : value.Data) {
      // Room for a space, two hex digits and the terminating null.
      char hex[4];
      std::snprintf(hex, sizeof hex, " %02x", b);
      out += hex;
    }
    out += "\n";
  }
  for (const auto& [folded, sub] : key.SubKeys()) out += Listing(*sub, path + "\\" + sub->Name());
  return out;
}

// The values are picked for the form they take in the text. Data that fits its type gets the short
// form: 78 00 00 00, low byte first, becomes dword:00000078. A two-byte REG_DWORD, a string
// without its terminator and a string holding a newline do not fit, and fall back to hex with the
// type number, so that no byte is lost.
Key SampleHive() {
  Key hive{std::string(kRootName)};
  Key& tarnwick = hive.Create({"Software", "Tarnwick"});
  tarnwick.SetValue("x", REG_DWORD, {0x78, 0, 0, 0});
  tarnwick.SetValue("neg", REG_DWORD, {0xd4, 0xfe, 0xff, 0xff});
  tarnwick.SetValue("name", REG_SZ, Sz("C:\\dir \"q\""));
  tarnwick.SetValue("", REG_SZ, Sz("d"));
  tarnwick.SetValue("short", REG_DWORD, {1, 2});
  tarnwick.SetValue("unterminated", REG_SZ, Bytes("ab"));
  tarnwick.SetValue("lines", REG_SZ, Sz("a\nb"));
  tarnwick.SetValue("empty", REG_BINARY, {});
  // The explicit length of 5 keeps the embedded nulls; without it the view would end after "a".
  tarnwick.SetValue("multi", REG_MULTI_SZ, Bytes(std::string_view("a\0b\0\0", 5)));
  std::vector<BYTE> big(40);
  // Forty bytes are enough to force a wrap: 23 fit on the first line, 00 to 16, and the other 17
  // go on a continuation line.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<BYTE>(i);
  tarnwick.SetValue("big", REG_BINARY, big);
  // Zed is made before alpha, yet the text lists alpha, Tarnwick, Zed: subkeys are ordered without
  // regard to case, while values stay in the order they were set.
  hive.Create({"Software", "Zed"});
  hive.Create({"Software", "alpha"}).SetValue("q", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0});
  return hive;
}

// Software has no values but still gets a section, so a key that is empty survives a save.
constexpr const char* kSampleText =
    "Windows Registry Editor Version 5.00\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software]\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\alpha]\n"
    "\"q\"=hex(b):01,00,00,00,00,00,00,00\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Tarnwick]\n"
    "\"x\"=dword:00000078\n"
    "\"neg\"=dword:fffffed4\n"
    "\"name\"=\"C:\\\\dir \\\"q\\\"\"\n"
    "@=\"d\"\n"
    "\"short\"=hex(4):01,02\n"
    "\"unterminated\"=hex(1):61,62\n"
    "\"lines\"=hex(1):61,0a,62,00\n"
    "\"empty\"=hex:\n"
    "\"multi\"=hex(7):61,00,62,00,00\n"
    "\"big\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\n"
    "  17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Zed]\n"
    "\n";

TEST(HiveText, WritesTheExportFormatAndReadsItBackExactly) {
  const Key hive = SampleHive();
  EXPECT_EQ(FormatHive(hive), kSampleText);

  ParseError error;
  const std::optional<Key> read = ParseHive(kSampleText, error);
  ASSERT_TRUE(read) << error.Line << ": " << error.Message;
  EXPECT_EQ(Listing(*read), Listing(hive));
}

TEST(HiveText, ReadsWhatAUserMightWrite) {
  // Covers a byte order mark, CRLF line ends, a comment line, spaces around "=", a capital DWORD
  // with fewer than eight digits, and hex data continued on an indented line. The final "X"
  // replaces x's 7B with 1, while the value keeps its first spelling and place.
  const std::string text =
      "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
      "\r\n"
      "; settings kept by hand\r\n"
      "[HKEY_CURRENT_USER\\Software\\Tarnwick]\r\n"
      "\"x\" = DWORD:7B\r\n"
      "\"bytes\"=hex:01,\\\r\n"
      "    02, 03\r\n"
      "[hkey_current_user\\SOFTWARE\\tarnwick]\r\n"
      "\"X\"=dword:1\r\n"
      "\"y\"=\"\"\r\n";
  ParseError error;
  const std::optional<Key> hive = ParseHive(text, error);
  ASSERT_TRUE(hive) << error.Line << ": " << error.Message;
  // Sections naming the same key in another case merge; a later value replaces one
  // named alike.
  EXPECT_EQ(Listing(*hive),
            "\n\\Software\n\\Software\\Tarnwick\n"
            "  x type 4: 01 00 00 00\n"
            "  bytes type 3: 01 02 03\n"
            "  y type 1: 00\n");
}

TEST(HiveText, RefusesTextItCannotKeepAndSaysWhichLine) {
  const std::string header = "Windows Registry Editor Version 5.00\n\n";
  const std::string key = "[HKEY_CURRENT_USER\\Software\\Tarnwick]\n";
  const struct {
    std::string text;
    int line;
  } cases[] = {
      {"REGEDIT4\n\n" + key, 1},
      {header + "\"x\"=dword:1\n", 3},
      {header + key + "\"x\"=dword:123456789\n", 4},
      {header + key + "\"x\"=dword:12g\n", 4},
      {header + key + "\"x\"=qword:1\n", 4},
      {header + key + "\"x\"=\"open\n", 4},
      {header + key + "\"x\"=\"C:\\temp\"\n", 4},
      {header + key + "\"x\"=\"a\" b\n", 4},
      {header + key + "\"x\"=hex:01,,02\n", 4},
      {header + key + "\"x\"=hex:100\n", 4},
      {header + key + "\"x\"=hex(4:01\n", 4},
      {header + key + "\"x\"=hex:01,\\\n", 4},
      {header + key + "\"x\"=-\n", 4},
      {header + key + "x=dword:1\n", 4},
      {header + key + "\"x\" dword:1\n", 4},
      {header + "[HKEY_LOCAL_MACHINE\\Software]\n", 3},
      {header + "[HKEY_CURRENT_USER\\Software\\\\Tarnwick]\n", 3},
      {header + "[-HKEY_CURRENT_USER\\Software]\n", 3},
      {header + "[HKEY_CURRENT_USER\\Software\n", 3},
  };
  for (const auto& c : cases) {
    // Made anew for each case, so a line or message from the one before cannot satisfy the checks.
    ParseError error;
    EXPECT_FALSE(ParseHive(c.text, error)) << c.text;
    EXPECT_EQ(error.Line, c.line) << c.text;
    EXPECT_FALSE(error.Message.empty()) << c.text;
  }
}

}  // namespace
}  // namespace registry
