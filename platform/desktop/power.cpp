/*
 * Hands the two power calls to one installed service, kept in a slot that is filled on first use
 * and never left null, so CurrentPowerService can dereference it unchecked.
 */
#include "platform/desktop/power.h"

#include <utility>

namespace desktop {
namespace {

std::unique_ptr<PowerService>& Installed() {
  static std::unique_ptr<PowerService> service = std::make_unique<RecordingPower>();
  return service;
}

}  // namespace

std::unique_ptr<PowerService> InstallPowerService(std::unique_ptr<PowerService> Service) {
  if (!Service) Service = std::make_unique<RecordingPower>();
  // The caller now owns the old service; references taken earlier from CurrentPowerService are
  // good only as long as it lives.
  return std::exchange(Installed(), std::move(Service));
}

PowerService& CurrentPowerService() {
  return *Installed();
}

bool RecordingPower::ExitWindows(UINT Flags) {
  Requests.push_back("ExitWindowsEx(" + std::to_string(Flags) + ", 0)");
  return Answer;
}

bool RecordingPower::SetPowerState(bool Suspend, bool Force) {
  Requests.push_back(std::string("SetSystemPowerState(") + (Suspend ? "-1" : "0") + ", " +
                     (Force ? "-1" : "0") + ")");
  return Answer;
}

}  // namespace desktop

BOOL ExitWindowsEx(UINT uFlags, DWORD) {
  return desktop::CurrentPowerService().ExitWindows(uFlags) ? 1 : 0;
}

BOOL SetSystemPowerState(BOOL fSuspend, BOOL fForce) {
  return desktop::CurrentPowerService().SetPowerState(fSuspend != 0, fForce != 0) ? 1 : 0;
}
