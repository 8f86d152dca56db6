// The registry editor's export format, the hive file's text:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Tarnwick]
//   "x"=dword:00000078
//   "name"="text with \\ and \" escaped"
//   @=hex(7):61,00,00
//
// Every key has its own section, so empty keys survive a save. Strings are kept as
// UTF-8 bytes with their terminator; data that no shorter form states exactly is
// written as hex(type), so types and sizes come back as they were.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/registry/hive.h"

namespace registry {

inline constexpr std::string_view kFileHeader = "Windows Registry Editor Version 5.00";

struct ParseError {
  int Line = 0;  // 1-based line where the faulty entry starts
  std::string Message;
};

// The hive the text describes, or nothing with the reason in error.
std::optional<Key> ParseHive(std::string_view text, ParseError& error);

// The text of a hive; ParseHive reads it back to the same keys and values.
std::string FormatHive(const Key& hive);

}  // namespace registry
