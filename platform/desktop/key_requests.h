// `tarnwick --key NAME`: the running program owns a name on the user's session bus and
// acts on a hot key by name when asked there, for desktops whose own shortcut settings
// run a command (sway's bindsym, GNOME's and KDE's custom shortcuts). The same name makes
// one Tarnwick a session: a second start asks the first to show its window.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/windef.h"

// Sent to every top-level window when another start asked for the program's window:
// it shows, back from the notification area, and comes to the front.
inline constexpr UINT WM_SHOWREQUEST = 0xC0F2;

namespace desktop {

inline constexpr char kKeyRequestService[] = "org.tarnwick.Tarnwick";
inline constexpr char kKeyRequestPath[] = "/org/tarnwick/Tarnwick";
inline constexpr char kKeyRequestInterface[] = "org.tarnwick.Tarnwick.HotKeys";
inline constexpr char kWindowInterface[] = "org.tarnwick.Tarnwick.Window";

class KeyRequestServer {
 public:
  // Answers whether a hot key of that name is registered (it then acts on it).
  using Press = std::function<bool(const std::string& Name)>;

  // Serves Press(s) on the session bus while it lives; asks for the name without
  // waiting. Anyone on the user's own session bus may ask.
  explicit KeyRequestServer(Press OnPress);
  ~KeyRequestServer();
  KeyRequestServer(const KeyRequestServer&) = delete;
  KeyRequestServer& operator=(const KeyRequestServer&) = delete;

 private:
  class Object;
  std::unique_ptr<Object> object_;
};

// Asks the running program to act on the hot key Name, within a few seconds; answers
// what went wrong, or nothing. Needs no application object.
std::string RequestHotKey(const std::string& Name);

// What a start that looked for a running Tarnwick found.
enum class ShowAnswer {
  NoneRunning,  // no session bus, or no one owns the name: this start goes on
  Shown,        // the running one shows its window: this start ends
  Failed,       // the running one did not answer in time or refused
};

// Asks the Tarnwick running in this session, if any, to show its window, within a few
// seconds; a session bus that cannot be reached counts as none. Problem tells what went
// wrong when it failed. Needs no application object.
ShowAnswer RequestShow(std::string& Problem);

}  // namespace desktop
