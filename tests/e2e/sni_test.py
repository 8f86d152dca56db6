"""The real program on a private desktop whose session bus (a private dbus-daemon) has a
StatusNotifierWatcher: hiding to the notification area makes one item on the bus, and
activating the item brings the window back and takes the item away. The test plays the
host as KDE Plasma's is: Scroll's delta in Qt's units (120 a notch, up positive)."""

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
WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"


class WithAStatusNotifierWatcher(unittest.TestCase):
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
        self.desk.start(["/usr/bin/python3", FAKE_WATCHER])
        self.assertTrue(wait_until(lambda: self.bus.name_has_owner(WATCHER)), "no watcher")
        self.proc = self.desk.start([TARNWICK])
        self.window = self.desk.wait_window("^tarnwick$")
        self.assertTrue(wait_until(lambda: self.desk.geometry(self.window)[2] == 544),
                        self.desk.geometry(self.window))

    def visible(self, cls):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", cls],
                             env=self.desk.env, capture_output=True, text=True).stdout
        return out.split()

    def items(self):
        watcher = self.bus.get_object(WATCHER, "/StatusNotifierWatcher")
        return [str(s) for s in watcher.Get(WATCHER, "RegisteredStatusNotifierItems",
                                            dbus_interface=dbus.PROPERTIES_IFACE)]

    def minimize(self):
        x, y, w, _ = self.desk.geometry(self.window)
        self.desk.click(x + w - B - 34 + 8, y + V - B + 8)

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
        out = subprocess.run([TARNWICK], env=desk.env, capture_output=True, text=True,
                             timeout=60)
        self.assertEqual(out.returncode, 1, out.stderr)
        self.assertIn("tarnwick: the running Tarnwick did not show its window", out.stderr)
        self.assertFalse(os.path.exists(os.path.join(desk.env["XDG_CONFIG_HOME"], "tarnwick")))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
