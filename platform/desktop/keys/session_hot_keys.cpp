#include "platform/desktop/keys/session_hot_keys.h"

#include <QTimer>
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "platform/desktop/bus/bus_connection.h"
#include "platform/desktop/key_requests.h"
#include "platform/desktop/keys/portal_shortcuts.h"
#include "platform/vcl/messages.h"

namespace desktop {
namespace {

// The key as the portal's preferred trigger names it (xkbcommon's key names).
std::string TriggerOf(UINT Modifiers, UINT VirtKey) {
  std::string trigger;
  if (Modifiers & MOD_CONTROL) trigger += "CTRL+";
  if (Modifiers & MOD_ALT) trigger += "ALT+";
  if (Modifiers & MOD_SHIFT) trigger += "SHIFT+";
  switch (VirtKey) {
    case VK_INSERT:
      return trigger + "Insert";
    case VK_F9:
    case VK_F10:
    case VK_F11:
    case VK_F12:
      return trigger + "F" + std::to_string(VirtKey - VK_F9 + 9);
    default:
      return {};
  }
}

class SessionHotKeys final : public HotKeyService {
 public:
  explicit SessionHotKeys(std::unique_ptr<HotKeyService> Grabs)
      : grabs_(std::move(Grabs)),
        requests_([this](const std::string& Name) { return Press(Name); }) {}

  void Describe(UINT Modifiers, UINT VirtKey, HotKeyName Name) override {
    names_[{Modifiers, VirtKey}] = std::move(Name);
  }

  bool Register(HWND Window, int Id, UINT Modifiers, UINT VirtKey) override {
    const auto same = [&](const Registration& r) {
      return r.modifiers == Modifiers && r.virtKey == VirtKey;
    };
    if (std::ranges::any_of(registrations_, same)) return false;
    const bool grabbed = grabs_ && grabs_->Register(Window, Id, Modifiers, VirtKey);
    // Kept grabbed or not: a key another X client holds may still come by name.
    registrations_.push_back({Window, Id, Modifiers, VirtKey, false});
    if (WaylandSession() && SessionBusNamed() && !portalAsked_) {
      // The keys of one start go to the portal together, once all are registered.
      portalAsked_ = true;
      QTimer::singleShot(0, [this] { BindThroughPortal(); });
    }
    return grabs_ ? grabbed : true;
  }

 private:
  struct Registration {
    HWND window;
    int id;
    UINT modifiers;
    UINT virtKey;
    bool desktops;  // the desktop's shortcut service holds it, not our grab
  };

  const HotKeyName* NameOf(const Registration& R) const {
    const auto found = names_.find({R.modifiers, R.virtKey});
    return found == names_.end() ? nullptr : &found->second;
  }

  // Acts as the key named Name does; false when no registered key has that name.
  bool Press(const std::string& Name) const {
    for (const Registration& r : registrations_)
      if (const HotKeyName* name = NameOf(r); name && name->Name == Name)
        return vcl::PostMessage(r.window, WM_HOTKEY, static_cast<WPARAM>(r.id),
                                HotKeyLParam(r.modifiers, r.virtKey));
    return false;
  }

  void BindThroughPortal() {
    std::vector<PortalShortcuts::Shortcut> shortcuts;
    for (const Registration& r : registrations_)
      if (const HotKeyName* name = NameOf(r))
        shortcuts.push_back({name->Name, name->Description, TriggerOf(r.modifiers, r.virtKey)});
    if (shortcuts.empty()) return;
    portal_ = std::make_unique<PortalShortcuts>(
        std::move(shortcuts), [this](const std::string& Id) { Press(Id); },
        [this](const std::vector<std::string>& Ids) { Hand(Ids); });
  }

  // The keys the desktop holds are let go, so one press cannot act twice; every other
  // key is grabbed again at once.
  void Hand(const std::vector<std::string>& Ids) {
    for (Registration& r : registrations_) {
      const HotKeyName* name = NameOf(r);
      const bool desktops = name && std::ranges::find(Ids, name->Name) != Ids.end();
      if (desktops == r.desktops) continue;
      r.desktops = desktops;
      if (!grabs_) continue;
      if (desktops)
        grabs_->Unregister(r.window, r.id);
      else
        grabs_->Register(r.window, r.id, r.modifiers, r.virtKey);
    }
  }

  std::unique_ptr<HotKeyService> grabs_;
  std::map<std::pair<UINT, UINT>, HotKeyName> names_;
  std::vector<Registration> registrations_;
  KeyRequestServer requests_;
  std::unique_ptr<PortalShortcuts> portal_;
  bool portalAsked_ = false;
};

}  // namespace

std::unique_ptr<HotKeyService> CreateSessionHotKeys(std::unique_ptr<HotKeyService> Grabs) {
  return std::make_unique<SessionHotKeys>(std::move(Grabs));
}

}  // namespace desktop
