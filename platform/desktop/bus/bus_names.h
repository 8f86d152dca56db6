// Every well-known bus name, object path, interface and error name Tarnwick speaks or
// serves, in one place.
#pragma once

namespace desktop::names {

// The message bus's own service, which hands out names and tells who owns them.
inline constexpr char kBusDaemon[] = "org.freedesktop.DBus";
inline constexpr char kBusDaemonPath[] = "/org/freedesktop/DBus";
inline constexpr char kProperties[] = "org.freedesktop.DBus.Properties";
inline constexpr char kIntrospectable[] = "org.freedesktop.DBus.Introspectable";
inline constexpr char kPeer[] = "org.freedesktop.DBus.Peer";
inline constexpr char kServiceUnknown[] = "org.freedesktop.DBus.Error.ServiceUnknown";
inline constexpr char kNameHasNoOwner[] = "org.freedesktop.DBus.Error.NameHasNoOwner";
inline constexpr char kUnknownMethod[] = "org.freedesktop.DBus.Error.UnknownMethod";
inline constexpr char kUnknownInterface[] = "org.freedesktop.DBus.Error.UnknownInterface";
inline constexpr char kInvalidArgs[] = "org.freedesktop.DBus.Error.InvalidArgs";
inline constexpr char kAccessDenied[] = "org.freedesktop.DBus.Error.AccessDenied";
inline constexpr char kNoReply[] = "org.freedesktop.DBus.Error.NoReply";
inline constexpr char kDisconnected[] = "org.freedesktop.DBus.Error.Disconnected";

// Tarnwick's own name on the session bus: its hot keys by name and its window.
inline constexpr char kTarnwick[] = "org.tarnwick.Tarnwick";
inline constexpr char kTarnwickPath[] = "/org/tarnwick/Tarnwick";
inline constexpr char kTarnwickHotKeys[] = "org.tarnwick.Tarnwick.HotKeys";
inline constexpr char kTarnwickWindow[] = "org.tarnwick.Tarnwick.Window";
inline constexpr char kTarnwickUnknownKey[] = "org.tarnwick.Tarnwick.Error.UnknownKey";

// systemd-logind on the system bus.
inline constexpr char kLogin1[] = "org.freedesktop.login1";
inline constexpr char kLogin1Path[] = "/org/freedesktop/login1";
inline constexpr char kLogin1Manager[] = "org.freedesktop.login1.Manager";
inline constexpr char kLogin1Session[] = "org.freedesktop.login1.Session";

// The desktop portal on the session bus.
inline constexpr char kPortal[] = "org.freedesktop.portal.Desktop";
inline constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
inline constexpr char kPortalGlobalShortcuts[] = "org.freedesktop.portal.GlobalShortcuts";
inline constexpr char kPortalRequest[] = "org.freedesktop.portal.Request";
inline constexpr char kPortalSession[] = "org.freedesktop.portal.Session";

// The notification area of StatusNotifierItem hosts on the session bus.
inline constexpr char kSniWatcher[] = "org.kde.StatusNotifierWatcher";
inline constexpr char kSniWatcherPath[] = "/StatusNotifierWatcher";
inline constexpr char kSniItem[] = "org.kde.StatusNotifierItem";
inline constexpr char kSniItemPath[] = "/StatusNotifierItem";
// An item's menu, as the desktops that show one read it.
inline constexpr char kDBusMenu[] = "com.canonical.dbusmenu";
inline constexpr char kSniMenuPath[] = "/MenuBar";

}  // namespace desktop::names
