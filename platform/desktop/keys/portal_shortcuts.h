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
  // Called once: true when the portal holds the shortcuts, false when it is missing,
  // refused or did not answer in time.
  using Settled = std::function<void(bool Bound)>;

  // Starts the session and the binding on the session bus; nothing waits for either.
  PortalShortcuts(std::vector<Shortcut> Shortcuts, Activated OnActivated, Settled OnSettled);
  ~PortalShortcuts();
  PortalShortcuts(const PortalShortcuts&) = delete;
  PortalShortcuts& operator=(const PortalShortcuts&) = delete;

 private:
  class Session;
  std::unique_ptr<Session> session_;
};

}  // namespace desktop
