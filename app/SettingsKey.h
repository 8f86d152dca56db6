// The settings key HKEY_CURRENT_USER\Software\Tarnwick and how it is reached.
#pragma once

#include "platform/registry/registry.h"

inline constexpr const char* kSoftwareKey = "Software";
inline constexpr const char* kSettingsKey = "Tarnwick";

// Opens "Software" without creating it, then "Tarnwick" under it with create.
// False when either cannot be opened: the caller then writes nowhere.
inline bool OpenSettingsKey(vcl::TRegistry& Registry) {
  return Registry.OpenKey(kSoftwareKey, false) && Registry.OpenKey(kSettingsKey, true);
}

// Whether the startup levels are applied at start and at exit: yes unless the user
// unticked "Use startup settings" and confirmed it with OK ("usebox" stored as 0).
// A missing or unreadable value keeps the levels applied.
bool UseStartupLevels(vcl::TRegistry& Registry);
