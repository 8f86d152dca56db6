#include "app/SettingsKey.h"

#include "platform/vcl/sysutils.h"

bool UseStartupLevels(vcl::TRegistry& Registry) {
  try {
    return !Registry.ValueExists("usebox") || Registry.ReadBool("usebox");
  } catch (const vcl::ERegistryException&) {
    return true;
  }
}
