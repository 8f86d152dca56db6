// The five system hot keys by name, in id order: what desktops' shortcut settings and
// `tarnwick --key NAME` call them.
#pragma once

#include <array>
#include <optional>
#include <string_view>

struct THotKeyName {
  std::string_view Name;
  std::string_view Description;
};

inline constexpr std::array<THotKeyName, 5> kHotKeyNames = {{
    {"poweroff", "Shut the computer down (volume settings saved first)"},
    {"reboot", "Restart the computer (volume settings saved first)"},
    {"logoff", "Log off (volume settings saved first)"},
    {"suspend", "Suspend the computer"},
    {"force-logoff", "Force a log-off (volume settings saved first)"},
}};

// The hot key's id for Name; none for a name that is not one of the five.
inline std::optional<int> HotKeyIdOf(std::string_view Name) {
  for (int id = 0; id < static_cast<int>(kHotKeyNames.size()); ++id)
    if (kHotKeyNames[id].Name == Name) return id;
  return std::nullopt;
}
