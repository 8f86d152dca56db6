// What one hive may hold. A file past any of these is refused as a malformed one is,
// and a write that would pass them fails, so no file can make a load or a save run
// away with time, memory or stack.
#pragma once

#include <cstddef>

namespace registry {

// Keys below HKEY_CURRENT_USER along one path; the program itself uses two.
inline constexpr std::size_t kMaxKeyDepth = 32;
// Bytes in one key name, and in one value name (the registry's own limits in characters).
inline constexpr std::size_t kMaxKeyNameLength = 255;
inline constexpr std::size_t kMaxValueNameLength = 16383;
inline constexpr std::size_t kMaxValuesPerKey = 4096;
// Bytes of the file, read or written; the program's own key takes under 1 KB.
inline constexpr std::size_t kMaxFileSize = 1024 * 1024;

}  // namespace registry
