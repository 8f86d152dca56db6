#!/usr/bin/python3
"""A StatusNotifierWatcher with a host, for tests: takes org.kde.StatusNotifierWatcher on
the bus DBUS_SESSION_BUS_ADDRESS names, keeps the items that register (each once, in
order) and forgets an item whose name leaves the bus. Prints "ready" once it owns the
name.

Misbehaving on request: --registration refuse (answers every registration with an
error) or --registration ignore (never answers one); --handover lets a later watcher
take the name over, and --take-over takes it from one that lets it.

Slow or bare on request: --late SECONDS answers each property read that much later;
--no-host has no host until one calls RegisterStatusNotifierHost.
"""

import argparse
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.kde.StatusNotifierWatcher"
PATH = "/StatusNotifierWatcher"


class Watcher(dbus.service.Object):
    def __init__(self, bus, registration, late, host):
        super().__init__(bus, PATH)
        self.bus = bus
        self.registration = registration
        self.late = late
        self.host = host
        self.unanswered = []  # replies never sent, kept so nothing answers them
        self.items = []
        bus.add_signal_receiver(self.owner_changed, "NameOwnerChanged",
                                "org.freedesktop.DBus", "org.freedesktop.DBus")

    def owner_changed(self, name, old, new):
        if not new and name in self.items:
            self.items.remove(name)
            self.StatusNotifierItemUnregistered(name)

    @dbus.service.method(NAME, in_signature="s", sender_keyword="sender",
                         async_callbacks=("reply", "error"))
    def RegisterStatusNotifierItem(self, service, sender=None, reply=None, error=None):
        if self.registration == "refuse":
            error(dbus.exceptions.DBusException("no room for items",
                                                name="org.freedesktop.DBus.Error.Failed"))
            return
        if self.registration == "ignore":
            self.unanswered.append((reply, error))
            return
        # A bare path names an object of the caller itself.
        if service.startswith("/"):
            service = sender + service
        if service not in self.items:
            self.items.append(service)
            self.StatusNotifierItemRegistered(service)
        reply()

    @dbus.service.method(NAME, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        self.host = True
        self.StatusNotifierHostRegistered()

    @dbus.service.signal(NAME, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    @dbus.service.signal(NAME, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.signal(NAME, signature="s")
    def StatusNotifierItemUnregistered(self, service):
        pass

    def properties(self):
        return {"RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
                "IsStatusNotifierHostRegistered": self.host,
                "ProtocolVersion": dbus.Int32(0)}

    def answer(self, reply, value):
        if not self.late:
            reply(value)
            return
        def later():
            reply(value)
            return False
        GLib.timeout_add(int(self.late * 1000), later)

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v",
                         async_callbacks=("reply", "error"))
    def Get(self, interface, prop, reply=None, error=None):
        self.answer(reply, self.properties()[prop])

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}",
                         async_callbacks=("reply", "error"))
    def GetAll(self, interface, reply=None, error=None):
        self.answer(reply, self.properties())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--registration", choices=["answer", "refuse", "ignore"],
                        default="answer")
    parser.add_argument("--handover", action="store_true")
    parser.add_argument("--take-over", action="store_true")
    parser.add_argument("--late", type=float, default=0.0)
    parser.add_argument("--no-host", action="store_true")
    options = parser.parse_args()
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus, options.registration, options.late, not options.no_host)
    name = dbus.service.BusName(NAME, bus, do_not_queue=True,
                                allow_replacement=options.handover,
                                replace_existing=options.take_over)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del watcher, name


if __name__ == "__main__":
    sys.exit(main())
