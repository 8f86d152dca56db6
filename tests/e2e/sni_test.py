"""The real program on a private desktop whose session bus (a private dbus-daemon) has a
StatusNotifierWatcher: hiding to the notification area makes one item on the bus, and
activating the item brings the window back and takes the item away. What the watcher
says may come late: the icon ends up with it all the same. The tests play the host as KDE
Plasma's is: Scroll's delta in Qt's units (120 a notch, up positive)."""

import os
import re
import subprocess
import sys
import time
import unittest

import dbus
import dbus.mainloop.glib
from gi.repository import GLib

from harness import Desktop, wait_until

TARNWICK, PLUGIN, WITH_VCARD = sys.argv[1:4]
HERE = os.path.dirname(os.path.abspath(__file__))
FAKE_WATCHER = os.path.join(HERE, "..", "support", "fake_sni_watcher.py")
B, V = 4, 23  # frame, non-client height
SHOW_DEADLINE_S = 3  # a start waits this long for the running one to show its window
WIDTH, HEIGHT = 544, 379  # the window's first-run size
WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"


def write_hive(desk, minimized):
    """The settings a later run finds, with the window stored hidden or not."""
    folder = os.path.join(desk.env["XDG_CONFIG_HOME"], "tarnwick")
    os.makedirs(folder, exist_ok=True)
    values = {"x": 100, "y": 100, "height": HEIGHT, "width": WIDTH, "minimized": minimized,
              "master": 0, "wave": 0, "aux": 0, "mic": 0, "cd": 0, "midi": 0, "usebox": 0}
    with open(os.path.join(folder, "registry.reg"), "w") as f:
        f.write("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Tarnwick]\n")
        for name, value in values.items():
            f.write(f'"{name}"=dword:{value:08x}\n')


class OnAPrivateSessionBus(unittest.TestCase):
    """A desktop with an XEmbed tray and a private session bus; the watcher is started
    by each test, with the behaviour it asks for."""

    def setUp(self):
        self.desk = Desktop(PLUGIN, WITH_VCARD)
        self.addCleanup(self.desk.close)
        socket = os.path.join(self.desk.dir, "bus")
        address = f"unix:path={socket}"
        self.desk.start(["dbus-daemon", "--session", "--nofork", f"--address={address}"])
        self.assertTrue(wait_until(lambda: os.path.exists(socket)), "no bus")
        self.desk.env.update(DBUS_SESSION_BUS_ADDRESS=address, XDG_CURRENT_DESKTOP="KDE")
        self.bus = dbus.bus.BusConnection(address)
        self.addCleanup(self.bus.close)

    def start_watcher(self, *options):
        self.desk.start(["/usr/bin/python3", FAKE_WATCHER, *options])
        self.assertTrue(wait_until(lambda: self.bus.name_has_owner(WATCHER)), "no watcher")

    def start_shown(self):
        self.proc = self.desk.start([TARNWICK])
        self.window = self.desk.wait_window("^tarnwick$")
        self.assertTrue(wait_until(lambda: self.desk.geometry(self.window)[2] == WIDTH),
                        self.desk.geometry(self.window))

    def watcher(self):
        return self.bus.get_object(WATCHER, "/StatusNotifierWatcher", introspect=False)

    def visible(self, cls):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", cls],
                             env=self.desk.env, capture_output=True, text=True).stdout
        return out.split()

    def items(self):
        return [str(s) for s in self.watcher().Get(WATCHER, "RegisteredStatusNotifierItems",
                                                   dbus_interface=dbus.PROPERTIES_IFACE)]

    def icons(self):
        """Where the program's icon is: its items at the watcher and its XEmbed icons."""
        return len(self.items()), len(self.visible("^TarnwickTray$"))

    def minimize(self):
        x, y, w, _ = self.desk.geometry(self.window)
        self.desk.click(x + w - B - 34 + 8, y + V - B + 8)

    def program_log(self):
        with open(os.path.join(self.desk.dir, "tarnwick.log"), errors="replace") as f:
            return "\n--- tarnwick's output\n" + f.read()[-2000:]


class WithAStatusNotifierWatcher(OnAPrivateSessionBus):
    def setUp(self):
        super().setUp()
        self.start_watcher()
        self.start_shown()

    def test_scroll_secondary_activate_and_the_tooltip(self):
        desk = self.desk
        desk.amixer("sset", "Master", "40", "unmute")
        self.minimize()
        self.assertTrue(wait_until(lambda: len(self.items()) == 1), self.items())
        name = self.items()[0]
        item = dbus.Interface(self.bus.get_object(name, "/StatusNotifierItem"), ITEM)
        # The host hears of a new tip on a connection of its own, with a loop to deliver it.
        signals = dbus.bus.BusConnection(self.desk.env["DBUS_SESSION_BUS_ADDRESS"],
                                         mainloop=dbus.mainloop.glib.DBusGMainLoop())
        self.addCleanup(signals.close)
        told = []
        signals.add_signal_receiver(lambda: told.append(1), "NewToolTip", ITEM, name)

        def tip():
            props = item.GetAll(ITEM, dbus_interface=dbus.PROPERTIES_IFACE)
            return str(props["Title"]), str(props["ToolTip"][2]), str(props["ToolTip"][3])

        def heard():
            while GLib.MainContext.default().iteration(False):
                pass
            return len(told)
        self.assertEqual(tip(), ("Tarnwick", "Tarnwick", "Master 46 %"))

        # A touchpad's travel, 30 at a time: every fourth completes a notch, and what is
        # left over counts with the next (ten and two: three notches). A step is a
        # twentieth of the range from the card's level: 4.35 of its 87, so 4.
        for _ in range(10):
            item.Scroll(30, "vertical")
        self.assertTrue(wait_until(lambda: desk.raw("Master") == (48, True)), desk.raw("Master"))
        for _ in range(2):
            item.Scroll(30, "vertical")
        self.assertTrue(wait_until(lambda: desk.raw("Master") == (52, True)), desk.raw("Master"))
        # Sideways nothing; a wheel's five notches up and three down: two steps up.
        item.Scroll(1200, "horizontal")
        for delta in (120, 120, 120, 120, 120, -120, -120, -120):
            item.Scroll(delta, "vertical")
        self.assertTrue(wait_until(lambda: desk.raw("Master") == (60, True)), desk.raw("Master"))
        time.sleep(0.3)  # room for a notch too many, which must not come
        self.assertEqual(desk.raw("Master"), (60, True))
        self.assertTrue(wait_until(lambda: tip()[2] == "Master 69 %"), tip())

        # The middle click mutes and a second unmutes.
        for muted in (True, False):
            item.SecondaryActivate(0, 0)
            self.assertTrue(wait_until(lambda: desk.raw("Master") == (60, not muted)),
                            desk.raw("Master"))

        # Another program's change: the host is told, and reads the new text.
        before = heard()
        desk.amixer("sset", "Master", "87")
        self.assertTrue(wait_until(lambda: heard() > before), "no NewToolTip")
        self.assertEqual(tip(), ("Tarnwick", "Tarnwick", "Master 100 %"))
        self.assertFalse(self.visible("^tarnwick$"), "the window came back")

    def test_hidden_window_is_one_item_that_brings_it_back_when_activated(self):
        self.assertEqual(self.items(), [])
        self.minimize()
        self.assertTrue(wait_until(lambda: not self.visible("^tarnwick$")), "window still shown")
        self.assertTrue(wait_until(lambda: len(self.items()) == 1), self.items())
        time.sleep(0.3)
        self.assertEqual(len(self.items()), 1)
        name = self.items()[0]
        self.assertRegex(name, rf"^{re.escape(ITEM)}-{self.proc.pid}-\d+$")
        # The icon is on the bus only, not docked into the XEmbed tray as well.
        self.assertEqual(self.visible("^TarnwickTray$"), [])

        item = self.bus.get_object(name, "/StatusNotifierItem")
        props = item.GetAll(ITEM, dbus_interface=dbus.PROPERTIES_IFACE)
        self.assertEqual(props["Id"], "tarnwick")
        self.assertEqual(props["Title"], "Tarnwick")
        self.assertEqual(props["Category"], "ApplicationStatus")
        self.assertEqual(props["Status"], "Active")
        self.assertEqual(props["ToolTip"][2], "Tarnwick")
        self.assertFalse(props["ItemIsMenu"])
        # An empty menu, for the hosts that show only items with one.
        self.assertEqual(props["Menu"], "/MenuBar")
        menu = dbus.Interface(self.bus.get_object(name, "/MenuBar"), "com.canonical.dbusmenu")
        revision, (root, _, children) = menu.GetLayout(0, -1, [])
        self.assertEqual((root, list(children)), (0, []))
        self.assertFalse(menu.AboutToShow(0))
        pixmaps = {int(w): bytes(data) for w, h, data in
                   item.Get(ITEM, "IconPixmap", dbus_interface=dbus.PROPERTIES_IFACE)}
        self.assertEqual(sorted(pixmaps), [16, 22, 32])
        for size, data in pixmaps.items():
            self.assertEqual(len(data), size * size * 4, size)
        # The program's 32 px picture as is, ARGB in network byte order: the dark square
        # at the corner and the first green bar at (4, 26).
        full = pixmaps[32]
        self.assertEqual(full[:4], bytes([255, 32, 40, 56]))
        at = (26 * 32 + 4) * 4
        self.assertEqual(full[at:at + 4], bytes([255, 96, 200, 120]))
        self.assertIn("org.kde.StatusNotifierItem",
                      item.Introspect(dbus_interface="org.freedesktop.DBus.Introspectable"))

        item.Activate(0, 0, dbus_interface=ITEM)
        self.assertTrue(wait_until(lambda: self.visible("^tarnwick$")), "window not back")
        self.assertTrue(wait_until(lambda: not self.bus.name_has_owner(name)),
                        "item still on the bus")
        self.assertTrue(wait_until(lambda: self.items() == []), self.items())

    def test_a_second_start_brings_the_hidden_window_back_and_ends(self):
        # One Tarnwick a session: the second start asks the first over the session bus
        # and ends with 0, before it touches the card or the settings.
        desk = self.desk
        self.assertTrue(wait_until(
            lambda: self.bus.name_has_owner("org.tarnwick.Tarnwick")), "name not owned")
        self.minimize()
        self.assertTrue(wait_until(lambda: not self.visible("^tarnwick$")), "window still shown")
        self.assertTrue(wait_until(lambda: len(self.items()) == 1), self.items())
        hive = os.path.join(desk.env["XDG_CONFIG_HOME"], "tarnwick", "registry.reg")
        card = os.path.join(desk.env["VCARD_DIR"], "state")

        def files():
            return [(open(f, "rb").read(), os.stat(f).st_mtime_ns) for f in (hive, card)]
        before = files()

        second = subprocess.run([TARNWICK], env=desk.env, capture_output=True, text=True,
                                timeout=30)
        self.assertEqual((second.returncode, second.stderr), (0, ""))
        self.assertTrue(wait_until(lambda: self.visible("^tarnwick$")), "window not back")
        self.assertTrue(wait_until(lambda: self.items() == []), self.items())
        self.assertEqual(len(self.visible("^tarnwick$")), 1)
        self.assertIsNone(self.proc.poll())
        time.sleep(0.5)  # room for a late write, which must not come
        self.assertEqual(files(), before)

    def test_show_from_anyone_only_brings_the_window_back(self):
        self.assertTrue(wait_until(
            lambda: self.bus.name_has_owner("org.tarnwick.Tarnwick")), "name not owned")
        self.minimize()
        self.assertTrue(wait_until(lambda: not self.visible("^tarnwick$")), "window still shown")
        tarnwick = self.bus.get_object("org.tarnwick.Tarnwick", "/org/tarnwick/Tarnwick",
                                       introspect=False)
        tarnwick.Show(dbus_interface="org.tarnwick.Tarnwick.Window")
        self.assertTrue(wait_until(lambda: self.visible("^tarnwick$")), "window not back")
        self.assertEqual(len(self.visible("^tarnwick$")), 1)
        self.assertIsNone(self.proc.poll())

    def test_the_item_serves_its_properties_read_only_and_answers_each_action(self):
        self.minimize()
        self.assertTrue(wait_until(lambda: len(self.items()) == 1), self.items())
        item = self.bus.get_object(self.items()[0], "/StatusNotifierItem", introspect=False)
        props = dbus.Interface(item, dbus.PROPERTIES_IFACE)
        other = "org.example.Other"
        # what is called: the error it gets (None: answered)
        cases = [
            ("Get of no such property", lambda: props.Get(ITEM, "Colour"),
             "org.freedesktop.DBus.Error.InvalidArgs"),
            ("Get on another interface", lambda: props.Get(other, "Id"),
             "org.freedesktop.DBus.Error.InvalidArgs"),
            ("Set", lambda: props.Set(ITEM, "Title", dbus.String("x", variant_level=1)),
             "org.freedesktop.DBus.Error.AccessDenied"),
            ("GetAll on another interface", lambda: self.assertEqual(props.GetAll(other), {}),
             None),
            ("a method it does not have", lambda: item.Open(dbus_interface=ITEM),
             "org.freedesktop.DBus.Error.UnknownMethod"),
            ("an interface it does not serve", lambda: item.Open(dbus_interface=other),
             "org.freedesktop.DBus.Error.UnknownInterface"),
            ("Scroll", lambda: item.Scroll(dbus.Int32(120), "vertical", dbus_interface=ITEM),
             None),
        ]
        for name, call, error in cases:
            with self.subTest(name):
                try:
                    call()
                    got = None
                except dbus.DBusException as e:
                    got = e.get_dbus_name()
                self.assertEqual(got, error)
        self.assertEqual(props.Get(ITEM, "Title"), "Tarnwick")
        # Nothing of that brought the window back or took the item away.
        time.sleep(0.3)
        self.assertEqual((self.visible("^tarnwick$"), len(self.items())), ([], 1))


class WhatTheWatcherSaysComesLater(OnAPrivateSessionBus):
    """The program learns of the watcher and its host by asking without waiting: an icon
    the XEmbed tray took before the watcher's word moves to the watcher."""

    def test_a_hidden_start_ends_with_its_icon_at_a_watcher_that_answers_late(self):
        self.start_watcher("--late", "2")
        write_hive(self.desk, minimized=1)
        self.proc = self.desk.start([TARNWICK])
        # Until the watcher answers, the icon is in the XEmbed tray.
        self.assertTrue(wait_until(lambda: self.visible("^TarnwickTray$"), timeout=15),
                        "no icon at all" + self.program_log())
        self.assertTrue(wait_until(lambda: self.icons() == (1, 0), timeout=15),
                        f"{self.icons()} items and XEmbed icons" + self.program_log())
        time.sleep(0.5)
        self.assertEqual(self.icons(), (1, 0))
        self.assertEqual(self.visible("^tarnwick$"), [], "the window showed")
        item = self.bus.get_object(self.items()[0], "/StatusNotifierItem", introspect=False)
        item.Activate(0, 0, dbus_interface=ITEM)
        self.assertTrue(wait_until(lambda: self.visible("^tarnwick$")), "window not back")

    def test_an_icon_moves_to_the_watcher_once_a_host_registers_there(self):
        self.start_watcher("--no-host")
        self.start_shown()
        self.minimize()
        # A watcher with no host shows nothing: the XEmbed tray takes the icon.
        self.assertTrue(wait_until(lambda: self.icons() == (0, 1)),
                        f"{self.icons()} items and XEmbed icons" + self.program_log())
        self.watcher().RegisterStatusNotifierHost("org.kde.StatusNotifierHost-1",
                                                  dbus_interface=WATCHER)
        self.assertTrue(wait_until(lambda: self.icons() == (1, 0)),
                        f"{self.icons()} items and XEmbed icons" + self.program_log())
        time.sleep(0.3)
        self.assertEqual(self.icons(), (1, 0))
        self.assertEqual(self.visible("^tarnwick$"), [], "the window showed")



class WithAnOwnerThatNeverAnswers(unittest.TestCase):
    def test_a_start_gives_up_after_its_deadline_and_says_why(self):
        # The name is held by a process that reads nothing (this test's own connection,
        # with no loop): a start waits a few seconds, not for good, and starts no second
        # window.
        desk = Desktop(PLUGIN, WITH_VCARD)
        self.addCleanup(desk.close)
        socket = os.path.join(desk.dir, "bus")
        address = f"unix:path={socket}"
        desk.start(["dbus-daemon", "--session", "--nofork", f"--address={address}"])
        self.assertTrue(wait_until(lambda: os.path.exists(socket)), "no bus")
        desk.env["DBUS_SESSION_BUS_ADDRESS"] = address
        bus = dbus.bus.BusConnection(address)
        self.addCleanup(bus.close)
        bus.request_name("org.tarnwick.Tarnwick", dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
        started = time.monotonic()
        out = subprocess.run([TARNWICK], env=desk.env, capture_output=True, text=True,
                             timeout=60)
        # The owner has 3 s to answer; the rest is the start's own.
        self.assertLess(time.monotonic() - started, SHOW_DEADLINE_S + 4)
        self.assertEqual(out.returncode, 1, out.stderr)
        self.assertIn("tarnwick: the running Tarnwick did not show its window", out.stderr)
        self.assertFalse(os.path.exists(os.path.join(desk.env["XDG_CONFIG_HOME"], "tarnwick")))


class StartsAtTheSameInstant(unittest.TestCase):
    """Two starts at the same instant, again and again: one of them owns the name and
    runs, the other asks it to show its window and ends by itself with 0."""

    def test_two_starts_at_once_leave_exactly_one_tarnwick(self):
        desk = Desktop(PLUGIN, WITH_VCARD)
        self.addCleanup(desk.close)
        socket = os.path.join(desk.dir, "bus")
        address = f"unix:path={socket}"
        desk.start(["dbus-daemon", "--session", "--nofork", f"--address={address}"])
        self.assertTrue(wait_until(lambda: os.path.exists(socket)), "no bus")
        desk.env["DBUS_SESSION_BUS_ADDRESS"] = address
        bus = dbus.bus.BusConnection(address)
        self.addCleanup(bus.close)
        for attempt in range(8):
            with self.subTest(attempt=attempt):
                pair = [subprocess.Popen([TARNWICK], env=desk.env, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, text=True) for _ in range(2)]
                try:
                    self.assertTrue(wait_until(lambda: sum(p.poll() is not None for p in pair) == 1,
                                               timeout=SHOW_DEADLINE_S + 10),
                                    [p.poll() for p in pair])
                    ended = next(p for p in pair if p.poll() is not None)
                    running = next(p for p in pair if p.poll() is None)
                    self.assertEqual((ended.returncode, ended.stderr.read()), (0, ""))
                    desk.wait_window("^tarnwick$")
                    self.assertTrue(wait_until(
                        lambda: bus.name_has_owner("org.tarnwick.Tarnwick")), "name not owned")
                    time.sleep(0.5)  # room for a second window, which must not come
                    self.assertIsNone(running.poll())
                    self.assertEqual(len(subprocess.run(
                        ["xdotool", "search", "--onlyvisible", "--class", "^tarnwick$"],
                        env=desk.env, capture_output=True, text=True).stdout.split()), 1)
                    running.terminate()
                    self.assertEqual(running.wait(10), 0, running.stderr.read())
                finally:
                    for p in pair:
                        if p.poll() is None:
                            p.kill()
                            p.wait()
                self.assertTrue(wait_until(
                    lambda: not bus.name_has_owner("org.tarnwick.Tarnwick")), "name still owned")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
