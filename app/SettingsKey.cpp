#include "app/SettingsKey.h"

#include "platform/vcl/sysutils.h"

bool UseStartupLevels(vcl::TRegistry& Registry) {
  try {
    return !Registry.ValueExists("usebox") || Registry.ReadBool("usebox");
  } catch (const vcl::ERegistryException&) {
    return true;
  }
}

bool StartupLevelPending(vcl::TRegistry& Registry, const std::string& Name) {
  try {
    return Registry.ReadString(Name) == kLevelNotTaken;
  } catch (const vcl::ERegistryException&) {
    return false;  // a number, or another type: an ordinary value with its own rules
  }
}
