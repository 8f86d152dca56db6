// `tarnwick --key NAME`: the running program owns a name on the user's session bus and
// acts on a hot key by name when asked there, for desktops whose own shortcut settings
// run a command (sway's bindsym, GNOME's and KDE's custom shortcuts). The same name makes
// one Tarnwick a session: a second start asks the first to show its window.
#pragma once

#include <functional>
#include <string>

#include "platform/windef.h"

// Sent to every top-level window when another start asked for the program's window:
// it shows, back from the notification area, and comes to the front.
inline constexpr UINT WM_SHOWREQUEST = 0xC0F2;

namespace desktop {

class KeyRequestServer {
 public:
  // Answers whether a hot key of that name is registered (it then acts on it).
  using Press = std::function<bool(const std::string& Name)>;

  // Serves Press(s) on the session bus while it lives (the name is asked for, without
  // waiting, where no start claimed it before). Anyone on the user's own session bus
  // may ask.
  explicit KeyRequestServer(Press OnPress);
  ~KeyRequestServer();
  KeyRequestServer(const KeyRequestServer&) = delete;
  KeyRequestServer& operator=(const KeyRequestServer&) = delete;
};

// Asks the running program to act on the hot key Name, within a few seconds; answers
// what went wrong, or nothing. Needs no application object.
std::string RequestHotKey(const std::string& Name);

// What a start found on the session bus.
enum class ShowAnswer {
  NoneRunning,  // this start holds the name, or there is no session bus: it goes on
  Shown,        // the running one shows its window: this start ends
  Failed,       // the running one did not answer in time or refused
};

// One Tarnwick a session: asks for the program's name on the session bus, without
// queueing, and serves its window there; where another start holds the name, asks that
// one to show its window, within a few seconds. A session bus that cannot be reached
// counts as none. Problem tells what went wrong when it failed. Needs no application
// object.
ShowAnswer ClaimOrShow(std::string& Problem);

}  // namespace desktop
