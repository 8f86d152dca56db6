// `tarnwick --key NAME`: the running program owns a name on the user's session bus and
// acts on a hot key by name when asked there, for desktops whose own shortcut settings
// run a command (sway's bindsym, GNOME's and KDE's custom shortcuts).
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace desktop {

inline constexpr char kKeyRequestService[] = "org.tarnwick.Tarnwick";
inline constexpr char kKeyRequestPath[] = "/org/tarnwick/Tarnwick";
inline constexpr char kKeyRequestInterface[] = "org.tarnwick.Tarnwick.HotKeys";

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

}  // namespace desktop
