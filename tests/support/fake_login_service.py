#!/usr/bin/python3
"""A stand-in for systemd-logind and the desktops' session managers on a private bus.

It connects only to the bus address it is given, and refuses to run unless both
DBUS_SYSTEM_BUS_ADDRESS and DBUS_SESSION_BUS_ADDRESS name that same bus, so nothing
it does can reach a real one. Each method call is appended to the log file as one JSON
line: {"service": ..., "method": ..., "args": [...], "time": seconds since the epoch}. It prints "ready" once every name
is owned. With --watch FILE, each line also carries FILE's text as the call arrived
("watched"), so a test can see what was written before the call.

Usage: fake_login_service.py ADDRESS LOG [--session-managers gnome,kde,...|none]
                             [--watch FILE]
"""

import argparse
import json
import os
import sys
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

SESSION_ID = "c7"
SESSION_PATH = "/org/freedesktop/login1/session/c7"

# name: (bus name, object path, interface, method, D-Bus signature of its arguments)
SESSION_MANAGERS = {
    "gnome": ("org.gnome.SessionManager", "/org/gnome/SessionManager",
              "org.gnome.SessionManager", "Logout", "u"),
    "mate": ("org.mate.SessionManager", "/org/mate/SessionManager",
             "org.mate.SessionManager", "Logout", "u"),
    "cinnamon": ("org.cinnamon.SessionManager", "/org/cinnamon/SessionManager",
                 "org.cinnamon.SessionManager", "Logout", "u"),
    "kde": ("org.kde.Shutdown", "/Shutdown", "org.kde.Shutdown", "logout", ""),
    "xfce": ("org.xfce.SessionManager", "/org/xfce/SessionManager",
             "org.xfce.Session.Manager", "Logout", "bb"),
    "lxqt": ("org.lxqt.session", "/LXQtSession", "org.lxqt.session", "logout", ""),
}


def plain(value):
    if isinstance(value, (dbus.Boolean, bool)):
        return bool(value)
    if isinstance(value, (int,)):
        return int(value)
    return str(value)


class Recorder:
    def __init__(self, path, watch):
        self.path = path
        self.watch = watch

    def watched(self, entry):
        texts = []
        for path in self.watch:
            try:
                with open(path) as f:
                    texts.append(f.read())
            except OSError:
                texts.append(None)
        if texts:
            entry["watched"] = texts[0]
            entry["watched_files"] = texts
        return entry

    def __call__(self, service, method, *args):
        call = {"service": service, "method": method, "args": [plain(a) for a in args],
                "time": time.time()}
        self.append(self.path, self.watched(call))

    def lock(self, event, args):
        self.append(self.path + ".locks", self.watched(
            {"event": event, "args": [plain(a) for a in args], "time": time.time()}))

    @staticmethod
    def append(path, entry):
        with open(path, "a") as f:
            f.write(json.dumps(entry) + "\n")
            f.flush()
            os.fsync(f.fileno())


class Login1(dbus.service.Object):
    MANAGER = "org.freedesktop.login1.Manager"

    def __init__(self, bus, record):
        super().__init__(bus, "/org/freedesktop/login1")
        self.record = record

    @dbus.service.method(MANAGER, in_signature="b")
    def PowerOff(self, interactive):
        self.record("login1", "PowerOff", interactive)

    @dbus.service.method(MANAGER, in_signature="b")
    def Reboot(self, interactive):
        self.record("login1", "Reboot", interactive)

    @dbus.service.method(MANAGER, in_signature="b")
    def Suspend(self, interactive):
        self.record("login1", "Suspend", interactive)

    @dbus.service.method(MANAGER, in_signature="b")
    def Hibernate(self, interactive):
        self.record("login1", "Hibernate", interactive)

    @dbus.service.method(MANAGER, in_signature="s")
    def TerminateSession(self, session):
        self.record("login1", "TerminateSession", session)

    @dbus.service.method(MANAGER, in_signature="u", out_signature="o")
    def GetSessionByPID(self, pid):
        return dbus.ObjectPath(SESSION_PATH)

    @dbus.service.method(MANAGER, in_signature="ssss", out_signature="h")
    def Inhibit(self, what, who, why, mode):
        kept, handed = os.pipe()
        args = (what, who, why, mode)
        self.record.lock("taken", args)

        def released(fd, condition):
            self.record.lock("released", args)
            os.close(fd)
            return False

        GLib.io_add_watch(kept, GLib.PRIORITY_DEFAULT, GLib.IO_HUP | GLib.IO_ERR | GLib.IO_IN,
                          released)
        lock = dbus.types.UnixFd(handed)  # a duplicate goes out with the answer
        os.close(handed)
        return lock

    @dbus.service.signal(MANAGER, signature="b")
    def PrepareForShutdown(self, starting):
        pass

    @dbus.service.method("org.tarnwick.FakeLogin", in_signature="b")
    def EmitPrepareForShutdown(self, starting):
        self.PrepareForShutdown(starting)


class Session(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, SESSION_PATH)

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss",
                         out_signature="v")
    def Get(self, interface, name):
        if interface == "org.freedesktop.login1.Session" and name == "Id":
            return dbus.String(SESSION_ID, variant_level=1)
        raise dbus.exceptions.DBusException("no such property",
                                            name="org.freedesktop.DBus.Error.InvalidArgs")


def session_manager(bus, record, key):
    _, path, interface, method, signature = SESSION_MANAGERS[key]
    # dbus-python reads the argument names, so each signature gets its own function.
    if signature == "u":
        def call(self, mode):
            record(key, method, mode)
    elif signature == "bb":
        def call(self, show_dialog, allow_save):
            record(key, method, show_dialog, allow_save)
    else:
        def call(self):
            record(key, method)
    call.__name__ = method
    cls = type(f"SessionManager_{key}", (dbus.service.Object,),
               {method: dbus.service.method(interface, in_signature=signature)(call)})
    return cls(bus, path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("address")
    parser.add_argument("log")
    parser.add_argument("--session-managers", default="none")
    parser.add_argument("--watch", action="append", default=[])
    options = parser.parse_args()

    for variable in ("DBUS_SYSTEM_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS"):
        if os.environ.get(variable) != options.address:
            sys.exit(f"fake_login_service: {variable} must name the private bus "
                     f"{options.address}; refusing to run")

    DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(options.address)
    record = Recorder(options.log, options.watch)
    keep = [Login1(bus, record), Session(bus)]
    names = [dbus.service.BusName("org.freedesktop.login1", bus, do_not_queue=True)]
    wanted = [] if options.session_managers == "none" else options.session_managers.split(",")
    for key in wanted:
        keep.append(session_manager(bus, record, key))
        names.append(dbus.service.BusName(SESSION_MANAGERS[key][0], bus, do_not_queue=True))
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
