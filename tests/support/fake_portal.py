#!/usr/bin/python3
"""A stand-in for the desktop portal's global shortcuts (org.freedesktop.portal.Desktop,
interface org.freedesktop.portal.GlobalShortcuts) on a private bus.

It connects only to the bus address it is given and refuses to run unless
DBUS_SESSION_BUS_ADDRESS names that bus. Each CreateSession, BindShortcuts and session
Close is appended to the log file as one JSON line {"method": ..., ...}. Requests are
answered the portal's way: the call returns the request's path, then a Response signal
on it follows. With --answer error, CreateSession fails with a D-Bus error; with
--answer cancel, BindShortcuts' Response carries 1 (the user cancelled).

--model plasma answers as Plasma 5.27's portal does: the shortcuts are read from
CreateSession's options["shortcuts"] alone, BindShortcuts' list is ignored. --bind ID,...
gives a trigger only to those ids; the others are listed without one, as a desktop lists
keys it could not take.

For the tests, interface org.tarnwick.test.FakePortal on the same object:
Activate(s id) emits Activated for the last session, as the portal does when the user
presses the key (again while held: the desktop repeats it); Deactivate(s id) emits
Deactivated, as when the key is let go; ActivateAsStranger(s id) sends Activated from
another connection, straight to the session's owner; ActivateOtherSession(s id) emits it
from the portal for another session's path. Prints "ready" once the name is owned.

Usage: fake_portal.py ADDRESS LOG [--answer ok|error|cancel] [--model standard|plasma]
                      [--bind ID,...]
"""

import argparse
import json
import os
import sys
import time

import dbus
import dbus.lowlevel
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"
CONTROL = "org.tarnwick.test.FakePortal"


def plain(value):
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Boolean, bool)):
        return bool(value)
    if isinstance(value, int):
        return int(value)
    return str(value)


def sender_part(sender):
    return sender[1:].replace(".", "_")


class Request(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, path)

    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, response, results):
        pass


class Session(dbus.service.Object):
    def __init__(self, bus, path, record):
        super().__init__(bus, path)
        self.path = path
        self.record = record

    @dbus.service.method("org.freedesktop.portal.Session", in_signature="", out_signature="")
    def Close(self):
        self.record({"method": "Close", "session": self.path})


class Portal(dbus.service.Object):
    def __init__(self, bus, address, log, answer, model, bind):
        super().__init__(bus, PATH)
        self.bus = bus
        self.address = address
        self.log = log
        self.answer = answer
        self.model = model
        self.bind = bind
        self.created = {}  # session path: the shortcuts CreateSession gave
        self.keep = []
        self.session = None
        self.client = None

    def record(self, entry):
        entry["time"] = time.time()
        with open(self.log, "a") as f:
            f.write(json.dumps(entry) + "\n")

    def respond(self, sender, options, code, results):
        token = str(options.get("handle_token", "t%d" % len(self.keep)))
        request = Request(self.bus, f"{PATH}/request/{sender_part(sender)}/{token}")
        self.keep.append(request)
        # The answer follows the call's return, as the portal's does.
        GLib.timeout_add(20, lambda: request.Response(dbus.UInt32(code), results) and False)
        return dbus.ObjectPath(request._object_path)

    @dbus.service.method(SHORTCUTS, in_signature="a{sv}", out_signature="o",
                         sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        self.record({"method": "CreateSession", "sender": sender, "options": plain(options)})
        if self.answer == "error":
            raise dbus.exceptions.DBusException(
                "global shortcuts are not allowed here",
                name="org.freedesktop.portal.Error.NotAllowed")
        token = str(options.get("session_handle_token", "s"))
        path = f"{PATH}/session/{sender_part(sender)}/{token}"
        self.keep.append(Session(self.bus, path, self.record))
        self.session, self.client = path, sender
        self.created[path] = list(options.get("shortcuts", []))
        return self.respond(sender, options, 0, {"session_handle": dbus.String(path)})

    @dbus.service.method(SHORTCUTS, in_signature="oa(sa{sv})sa{sv}", out_signature="o",
                         sender_keyword="sender")
    def BindShortcuts(self, session, shortcuts, parent, options, sender=None):
        self.record({"method": "BindShortcuts", "session": str(session),
                     "shortcuts": plain(shortcuts), "parent": str(parent)})
        if self.answer == "cancel":
            return self.respond(sender, options, 1, {})
        if self.model == "plasma":
            shortcuts = self.created.get(str(session), [])

        def trigger(shortcut):
            if self.bind is not None and str(shortcut[0]) not in self.bind:
                return ""
            return str(shortcut[1].get("preferred_trigger", "Ctrl+Alt"))
        bound = dbus.Array([dbus.Struct((s[0], {"description": s[1]["description"],
                                                "trigger_description": trigger(s)}),
                                        signature=None) for s in shortcuts],
                           signature="(sa{sv})")
        return self.respond(sender, options, 0, {"shortcuts": bound})

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session, shortcut, timestamp, options):
        pass

    @dbus.service.method(CONTROL, in_signature="s", out_signature="")
    def Activate(self, shortcut):
        self.Activated(dbus.ObjectPath(self.session), shortcut, dbus.UInt64(0), {})

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Deactivated(self, session, shortcut, timestamp, options):
        pass

    @dbus.service.method(CONTROL, in_signature="s", out_signature="")
    def Deactivate(self, shortcut):
        self.Deactivated(dbus.ObjectPath(self.session), shortcut, dbus.UInt64(0), {})

    @dbus.service.method(CONTROL, in_signature="s", out_signature="")
    def ActivateOtherSession(self, shortcut):
        other = self.session.rsplit("/", 1)[0] + "/another"
        self.Activated(dbus.ObjectPath(other), shortcut, dbus.UInt64(0), {})

    @dbus.service.method(CONTROL, in_signature="s", out_signature="")
    def ActivateAsStranger(self, shortcut):
        stranger = dbus.bus.BusConnection(self.address)
        message = dbus.lowlevel.SignalMessage(PATH, SHORTCUTS, "Activated")
        message.append(dbus.ObjectPath(self.session), shortcut, dbus.UInt64(0),
                       dbus.Dictionary({}, signature="sv"), signature="osta{sv}")
        message.set_destination(self.client)
        stranger.send_message(message)
        stranger.flush()
        stranger.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("address")
    parser.add_argument("log")
    parser.add_argument("--answer", choices=("ok", "error", "cancel"), default="ok")
    parser.add_argument("--model", choices=("standard", "plasma"), default="standard")
    parser.add_argument("--bind", type=lambda ids: set(ids.split(",")), default=None)
    options = parser.parse_args()
    if os.environ.get("DBUS_SESSION_BUS_ADDRESS") != options.address:
        sys.exit(f"fake_portal: DBUS_SESSION_BUS_ADDRESS must name the private bus "
                 f"{options.address}; refusing to run")

    DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(options.address)
    portal = Portal(bus, options.address, options.log, options.answer, options.model,
                    options.bind)
    name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus, do_not_queue=True)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del portal, name


if __name__ == "__main__":
    main()
