// Ending the session and suspending: our own declarations, shaped like the desktop
// calls the program is written against. Both answer nonzero when the request was handed
// on; whether the desktop then carries it out is not known to the caller.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/windef.h"

inline constexpr UINT EWX_LOGOFF = 0;
inline constexpr UINT EWX_SHUTDOWN = 1;
inline constexpr UINT EWX_REBOOT = 2;
// Log off at once, without asking the running programs.
inline constexpr UINT EWX_FORCE = 4;

BOOL ExitWindowsEx(UINT uFlags, DWORD dwReserved);
// fSuspend nonzero: suspend (to memory) rather than hibernate. fForce zero: the running
// programs are asked first.
BOOL SetSystemPowerState(BOOL fSuspend, BOOL fForce);

namespace desktop {

class PowerService {
 public:
  virtual ~PowerService() = default;
  virtual bool ExitWindows(UINT Flags) = 0;
  // Suspend: to memory; otherwise hibernate.
  virtual bool SetPowerState(bool Suspend, bool Force) = 0;
};

// Installs the service the two calls use and answers the one it replaces; nullptr puts
// a fresh recording stand-in in place.
std::unique_ptr<PowerService> InstallPowerService(std::unique_ptr<PowerService> Service);
PowerService& CurrentPowerService();

// The stand-in: ends nothing, keeps each request as text ("ExitWindowsEx(1, 0)",
// "SetSystemPowerState(-1, 0)", any nonzero flag as -1) and answers Answer.
class RecordingPower final : public PowerService {
 public:
  bool ExitWindows(UINT Flags) override;
  bool SetPowerState(bool Suspend, bool Force) override;

  std::vector<std::string> Requests;
  bool Answer = false;
};

}  // namespace desktop
