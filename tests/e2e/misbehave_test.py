"""Misbehaving buses, watchers and trays around the real program, one row each: a bus
that accepts and never answers, StatusNotifierWatchers that refuse, stay silent, stop
or hand their name over, a tray that never docks, a forged tray announcement and a
forged end of the tray. Whatever they do, the window answers a click within 1 s, it ends
up either shown or behind an icon that brings it back (never neither), and SIGTERM still
saves the state and exits 0."""

import os
import signal
import socket
import subprocess
import sys
import threading
import time
import unittest

import dbus
from Xlib import X, display
from Xlib.protocol import event

from harness import Desktop, free_console_keys, mark_stored_x, wait_until

TARNWICK, PLUGIN, WITH_VCARD = sys.argv[1:4]
HERE = os.path.dirname(os.path.abspath(__file__))
FAKE_WATCHER = os.path.join(HERE, "..", "support", "fake_sni_watcher.py")
B, V, TITLE = 4, 23, 17  # frame, non-client height, title strip height
WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
ANSWER_S = 1.0  # a click on the window shows on the card within this time


class SilentBus:
    """A bus socket that accepts every connection and never says a word."""

    def __init__(self, path):
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(path)
        self.server.listen(16)
        self.address = f"unix:path={path}"
        self.clients = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.server.accept()
            except OSError:
                return
            self.clients.append(client)

    def close(self):
        self.server.close()
        for client in self.clients:
            client.close()


class Misbehaving(unittest.TestCase):
    def setUp(self):
        self.desk = Desktop(PLUGIN, WITH_VCARD)
        self.addCleanup(self.desk.close)
        self.hive = os.path.join(self.desk.env["XDG_CONFIG_HOME"], "tarnwick", "registry.reg")
        self.log = os.path.join(self.desk.dir, "tarnwick.log")
        self.x = display.Display(self.desk.display)
        self.addCleanup(self.x.close)

    # What the rows set up.
    def silent_buses(self):
        self.silent = SilentBus(os.path.join(self.desk.dir, "silent-bus"))
        self.addCleanup(self.silent.close)
        self.desk.env["DBUS_SYSTEM_BUS_ADDRESS"] = self.silent.address
        self.desk.env["DBUS_SESSION_BUS_ADDRESS"] = self.silent.address
        free_console_keys(self.desk)

    def session_bus(self, *watcher_options):
        path = os.path.join(self.desk.dir, "bus")
        self.address = f"unix:path={path}"
        self.daemon = self.desk.start(["dbus-daemon", "--session", "--nofork",
                                       f"--address={self.address}"])
        self.assertTrue(wait_until(lambda: os.path.exists(path)), "no bus")
        self.desk.env["DBUS_SESSION_BUS_ADDRESS"] = self.address
        self.bus = dbus.bus.BusConnection(self.address)
        self.addCleanup(self.bus.close)
        self.bus_answers = True
        self.watcher = self.start_watcher(*watcher_options)

    def start_watcher(self, *options):
        before = self.owner()
        watcher = self.desk.start(["/usr/bin/python3", FAKE_WATCHER, *options])
        self.assertTrue(wait_until(lambda: self.owner() not in ("", before), timeout=10),
                        "no watcher")
        return watcher

    def owner(self):
        try:
            return str(self.bus.get_name_owner(WATCHER))
        except dbus.DBusException:
            return ""

    def stop(self, proc):
        proc.send_signal(signal.SIGSTOP)
        self.addCleanup(proc.send_signal, signal.SIGCONT)

    def stop_watcher(self):
        self.bus_answers = False  # nothing here asks it from now on
        self.stop(self.watcher)

    def stop_session_bus(self):
        self.bus_answers = False
        self.stop(self.daemon)

    def trayer(self):
        return next(p for p in self.desk.procs if p.args[0] == "trayer")

    def tray_window(self):
        selection = self.x.intern_atom("_NET_SYSTEM_TRAY_S0")
        return self.x.get_selection_owner(selection)

    # The faults.
    def press_power_keys(self):
        for key in ("ctrl+alt+F12", "ctrl+alt+F10", "ctrl+alt+F9"):
            self.desk.xdotool("key", key)
            self.assert_answers_a_click()

    def forge_manager(self):
        """Announces a window that is no tray as the new tray, as any client could."""
        bogus = self.x.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
        root = self.x.screen().root
        root.send_event(event.ClientMessage(
            window=root, client_type=self.x.intern_atom("MANAGER"),
            data=(32, [X.CurrentTime, self.x.intern_atom("_NET_SYSTEM_TRAY_S0"), bogus.id, 0,
                       0])), event_mask=X.StructureNotifyMask)
        self.x.sync()

    def forge_tray_destroyed(self):
        tray = self.tray_window()
        tray.send_event(event.DestroyNotify(event=tray, window=tray),
                        event_mask=X.StructureNotifyMask)
        self.x.sync()
        # Long enough for the icon to be dropped and the window brought back.
        time.sleep(4.5)

    def hand_watcher_over(self):
        self.start_watcher("--take-over")
        self.assertTrue(wait_until(lambda: len(self.items()) == 1, timeout=5),
                        f"the item did not come to the new watcher{self.program_log()}")

    # What is seen.
    def visible(self, cls):
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--class", cls],
                              env=self.desk.env, capture_output=True, text=True).stdout.split()

    def items(self):
        try:
            watcher = self.bus.get_object(WATCHER, "/StatusNotifierWatcher", introspect=False)
            return [str(s) for s in watcher.Get(WATCHER, "RegisteredStatusNotifierItems",
                                                dbus_interface=dbus.PROPERTIES_IFACE,
                                                timeout=0.5)]
        except dbus.DBusException:
            return []

    def state(self):
        """"window", "xembed" or "sni" when exactly that is shown; else what is seen."""
        shown = bool(self.visible("^tarnwick$"))
        docked = bool(self.visible("^TarnwickTray$"))
        items = self.items() if getattr(self, "bus_answers", False) else []
        seen = [name for flag, name in ((shown, "window"), (docked, "xembed"),
                                        (bool(items), "sni")) if flag]
        return seen[0] if len(seen) == 1 else "+".join(seen) or "neither"

    def geometry(self):
        return self.desk.geometry(self.window)

    def minimize(self):
        x, y, w, _ = self.geometry()
        self.desk.click(x + w - B - 34 + 8, y + V - B + 8)

    def assert_answers_a_click(self):
        """Clicks the Wave box: the card's switch follows within a second."""
        x, y, w, h = self.geometry()
        q = (w - 2 * B) // 6
        before = self.desk.level("PCM")[1]
        # xdotool's --sync waits long for a move to where the pointer already is.
        self.desk.xdotool("mousemove", 0, 0)
        self.desk.click(x + B + q + 7, y + h - B - q // 2)
        started = time.time()
        self.assertTrue(wait_until(lambda: self.desk.level("PCM")[1] != before, timeout=ANSWER_S,
                                   step=0.02),
                        f"no answer to a click within {ANSWER_S} s{self.program_log()}")
        self.answers.append(time.time() - started)

    def restore(self, state):
        if state == "xembed":
            ix, iy, iw, ih = self.desk.geometry(self.visible("^TarnwickTray$")[0])
            self.desk.click(ix + iw // 2, iy + ih // 2)
        elif state == "sni":
            item = self.bus.get_object(self.items()[0], "/StatusNotifierItem")
            item.Activate(0, 0, dbus_interface=ITEM)
        self.assertTrue(wait_until(lambda: self.visible("^tarnwick$"), timeout=2), "not back")

    def program_log(self):
        with open(self.log, errors="replace") as f:
            return "\n--- tarnwick's output\n" + f.read()[-2000:]

    def run_row(self, setup, before, expected, after=None, settles=2.0):
        self.answers = []
        if setup:
            setup()
        self.proc = self.desk.start([TARNWICK])
        self.window = self.desk.wait_window("^tarnwick$")
        self.assertTrue(wait_until(lambda: os.path.exists(self.hive), timeout=5))
        self.assert_answers_a_click()
        if before:
            before()
        minimized = time.time()
        self.minimize()
        # Minimize hides the window first, whatever becomes of the icon.
        self.assertTrue(wait_until(lambda: not self.visible("^tarnwick$"), timeout=5),
                        f"the window did not hide{self.program_log()}")
        self.assertTrue(wait_until(lambda: self.state() == expected, timeout=settles + 8),
                        f"{self.state()} instead of {expected}{self.program_log()}")
        self.settled = time.time() - minimized
        if after:
            after()
        self.assertEqual(self.state(), expected, self.program_log())
        if expected != "window":
            self.restore(expected)
        self.assert_answers_a_click()
        self.assert_sigterm_saves_and_exits_0()
        print(f"\n{self._testMethodName}: {expected} after {self.settled:.2f} s; clicks answered "
              f"in {max(self.answers):.2f} s at most", file=sys.stderr)

    def assert_sigterm_saves_and_exits_0(self):
        x = self.geometry()[0]
        mark_stored_x(self.hive)
        self.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.proc.wait(10), 0, self.program_log())
        with open(self.hive) as f:
            self.assertIn(f'"x"=dword:{x:08x}', f.read())


# name: (set-up, fault before Minimize, what Minimize leads to, fault after it)
ROWS = {
    # The power keys, and the notification area's look for a watcher, on buses that
    # accept and never answer from the start.
    "silent_buses_and_power_keys": (Misbehaving.silent_buses, Misbehaving.press_power_keys,
                                    "xembed", None),
    "watcher_refuses_the_item": (lambda t: t.session_bus("--registration", "refuse"), None,
                                 "xembed", None),
    "watcher_never_answers_the_item": (lambda t: t.session_bus("--registration", "ignore"),
                                       None, "xembed", None),
    "watcher_stopped": (lambda t: t.session_bus(), Misbehaving.stop_watcher, "xembed", None),
    "session_bus_stopped": (lambda t: t.session_bus(), Misbehaving.stop_session_bus, "xembed",
                            None),
    "watcher_hands_its_name_over": (lambda t: t.session_bus("--handover"), None, "sni",
                                    Misbehaving.hand_watcher_over),
    "tray_never_docks": (None, lambda t: t.stop(t.trayer()), "window", None),
    "forged_manager": (None, Misbehaving.forge_manager, "xembed", None),
    "forged_destroy_notify": (None, None, "xembed", Misbehaving.forge_tray_destroyed),
}


def make_row(setup, before, expected, after):
    def test(self):
        bind = (lambda f: (lambda: f(self)) if f else None)
        self.run_row(bind(setup), bind(before), expected, bind(after))
    return test


for row_name, row in ROWS.items():
    setattr(Misbehaving, f"test_{row_name}", make_row(*row))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[4:])  # then the tests to run, if any
