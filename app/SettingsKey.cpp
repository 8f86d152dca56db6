/*
 * Words the messages about settings faults and answers two questions about stored values, turning
 * a registry exception into a plain yes or no.
 */
#include "app/SettingsKey.h"

#include <cstdio>

#include "platform/vcl/application.h"
#include "platform/vcl/sysutils.h"

std::string UnreadableSettingsText(const registry::HiveFault& Fault) {
  // A Line of 0 is left out, so the reason follows the path directly.
  const std::string where = Fault.Line > 0 ? "line " + std::to_string(Fault.Line) + ": " : "";
  return "The settings file " + Fault.Path + " cannot be read: " + where + Fault.Reason +
         ".\n\nThe file is kept as it is and is not overwritten. Until it is mended or "
         "removed, Tarnwick opens at its designed place and size, puts no startup levels on "
         "the card and saves no settings.";
}

void TellUnreadableSettings(const vcl::TRegistry& Registry) {
  if (const std::optional<registry::HiveFault> fault = Registry.FileFault())
    vcl::Application->ShowError(UnreadableSettingsText(*fault));
}

void TellUnsavedSettings(const std::string& Why, bool OnScreen) {
  if (OnScreen)
    vcl::Application->ShowError("The settings were not saved: " + Why);
  else
    std::fprintf(stderr, "tarnwick: %s\n", Why.c_str());
}

bool UseStartupLevels(vcl::TRegistry& Registry) {
  try {
    // Existence is asked first, so a missing value answers true without a read; a stored 0 answers
    // false.
    return !Registry.ValueExists("usebox") || Registry.ReadBool("usebox");
  } catch (const vcl::ERegistryException&) {
    return true;
  }
}

bool StartupLevelPending(vcl::TRegistry& Registry, const std::string& Name) {
  try {
    // Only the exact marker text counts as pending; any other string answers false.
    return Registry.ReadString(Name) == kLevelNotTaken;
  } catch (const vcl::ERegistryException&) {
    return false;  // a number, or another type: an ordinary value with its own rules
  }
}
