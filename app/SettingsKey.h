// The settings key HKEY_CURRENT_USER\Software\Tarnwick and how it is reached.
#pragma once

#include <string>

#include "platform/registry/registry.h"

inline constexpr const char* kSoftwareKey = "Software";
inline constexpr const char* kSettingsKey = "Tarnwick";

// Opens "Software" without creating it, then "Tarnwick" under it with create.
// False when either cannot be opened: the caller then writes nowhere.
inline bool OpenSettingsKey(vcl::TRegistry& Registry) {
  return Registry.OpenKey(kSoftwareKey, false) && Registry.OpenKey(kSettingsKey, true);
}

// Tells the user, in the error box, that the settings file cannot be read, where, and
// what becomes of it; nothing when it reads.
void TellUnreadableSettings(const vcl::TRegistry& Registry);

// The error box's text for a settings file that cannot be read.
std::string UnreadableSettingsText(const registry::HiveFault& Fault);

// Tells why settings were not saved (Why: "cannot save PATH: No space left on device"),
// in the error box when OnScreen, else on standard error.
void TellUnsavedSettings(const std::string& Why, bool OnScreen);

// Whether the startup levels are applied at start and at exit: yes unless the user
// unticked "Use startup settings" and confirmed it with OK ("usebox" stored as 0).
// A missing or unreadable value keeps the levels applied.
bool UseStartupLevels(vcl::TRegistry& Registry);

// A startup level that has not been read from its line yet: the first start could not
// read the line (no device yet, or a card without it), so it took no level for it. Kept
// as text, which no stored level is, so the file says so and older files read as before.
inline constexpr const char* kLevelNotTaken = "not yet read from the card";

// Whether the startup level Name is still to be taken from its line.
bool StartupLevelPending(vcl::TRegistry& Registry, const std::string& Name);
