// Global shortcuts through the desktop portal (org.freedesktop.portal.GlobalShortcuts),
// where a Wayland desktop offers it: X key grabs see keys only while an X11 window has
// the focus there.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace desktop {

// A Wayland session: WAYLAND_DISPLAY set, or XDG_SESSION_TYPE=wayland.
bool WaylandSession();

class PortalShortcuts {
 public:
  struct Shortcut {
    std::string Id;
    std::string Description;
    std::string Trigger;  // preferred trigger, as "CTRL+ALT+F12"
  };
  using Activated = std::function<void(const std::string& Id)>;
  // The ids the desktop holds now: called after each binding, and with none when the
  // portal is missing, refused, did not answer in time or went away.
  using Held = std::function<void(const std::vector<std::string>& Ids)>;

  // Starts the session and the binding on the session bus, and binds again whenever a
  // portal comes or the connection to the bus is made again; nothing waits for either.
  // A press of a held id calls OnActivated once until the desktop lets it go.
  PortalShortcuts(std::vector<Shortcut> Shortcuts, Activated OnActivated, Held OnHeld);
  ~PortalShortcuts();
  PortalShortcuts(const PortalShortcuts&) = delete;
  PortalShortcuts& operator=(const PortalShortcuts&) = delete;

 private:
  class Session;
  std::unique_ptr<Session> session_;
};

}  // namespace desktop
