"""Misbehaving buses, watchers and trays around the real program, one row each: a bus
that accepts and never answers, sockets whose listen queue is full, buses that stall
after the first connection, StatusNotifierWatchers that refuse, stay silent, stop
or hand their name over, a tray that never docks, a forged tray announcement and a
forged end of the tray. Whatever they do, the window answers a click within 1 s, it ends
up either shown or behind an icon that brings it back (never neither), and SIGTERM still
saves the state and exits 0."""

import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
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
KEY_DEADLINE_S = 5  # `tarnwick --key` gives up on the bus by then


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


class FullQueue:
    """A socket whose listen queue is full and never drains: a plain connect() to it
    waits for good."""

    def __init__(self, path):
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(path)
        self.server.listen(0)
        self.path, self.address = path, f"unix:path={path}"
        self.queued = []
        for _ in range(4):
            client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            client.setblocking(False)
            try:
                client.connect(path)
            except BlockingIOError:
                client.close()
                break
            self.queued.append(client)

    def close(self):
        for client in self.queued + [self.server]:
            client.close()


class StallingProxy:
    """Passes its first `passes` connections on to the bus at `upstream` and stalls every
    later one: it takes it and never says a word."""

    def __init__(self, path, upstream, passes=1):
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(path)
        self.server.listen(16)
        self.address, self.upstream, self.passes = f"unix:path={path}", upstream, passes
        self.sockets = [self.server]
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.server.accept()
            except OSError:
                return
            self.sockets.append(client)
            if self.passes > 0:
                bus = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                bus.connect(self.upstream)
                self.sockets.append(bus)
                for a, b in ((client, bus), (bus, client)):
                    threading.Thread(target=self._pump, args=(a, b), daemon=True).start()
            self.passes -= 1

    @staticmethod
    def _pump(source, sink):
        try:
            while data := source.recv(65536):
                sink.sendall(data)
        except OSError:
            pass
        try:
            sink.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    def close(self):
        for s in self.sockets:
            s.close()


class SwellingSway:
    """A sway command socket whose first reply announces 0xFFFFFFF0 bytes and then
    streams them; `closed` once the program has hung up on it."""

    def __init__(self, path):
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(path)
        self.server.listen(4)
        self.path, self.closed, self.sockets = path, False, [self.server]
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        try:
            client, _ = self.server.accept()
        except OSError:
            return
        self.sockets.append(client)
        block = b"x" * 65536
        try:
            client.sendall(b"i3-ipc" + struct.pack("=II", 0xFFFFFFF0, 0))
            for _ in range(1024):  # 64 MiB, far past any reply of sway's
                client.sendall(block)
        except OSError:
            self.closed = True

    def close(self):
        for s in self.sockets:
            s.close()


class SlowProxy:
    """Passes every connection on to the bus at `upstream`, but holds back what the bus
    says on each connection until `delay` seconds after it was made: a loaded login."""

    def __init__(self, path, upstream, delay):
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(path)
        self.server.listen(16)
        self.address, self.upstream, self.delay = f"unix:path={path}", upstream, delay
        self.sockets = [self.server]
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.server.accept()
            except OSError:
                return
            bus = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            bus.connect(self.upstream)
            self.sockets += [client, bus]
            # Credentials travel with the connection: the bus sees the proxy's, the
            # same user's.
            threading.Thread(target=StallingProxy._pump, args=(client, bus), daemon=True).start()
            threading.Thread(target=self._late, args=(bus, client), daemon=True).start()

    def _late(self, source, sink):
        time.sleep(self.delay)
        StallingProxy._pump(source, sink)

    def close(self):
        for s in self.sockets:
            s.close()


def flood(address, seconds, stop):
    """Calls the program's object as fast as the bus takes them, wanting no answers, and
    now and then hands it descriptors, until `seconds` have passed."""
    bus = dbus.bus.BusConnection(address)
    ends = time.time() + seconds
    sent = 0
    try:
        while time.time() < ends and not stop.is_set():
            for _ in range(200):
                call = dbus.lowlevel.MethodCallMessage("org.tarnwick.Tarnwick",
                                                       "/org/tarnwick/Tarnwick",
                                                       "org.tarnwick.Tarnwick.HotKeys", "Press")
                call.append("no-such-key", signature="s")
                call.set_no_reply(True)
                bus.send_message(call)
                sent += 1
            with open(os.devnull) as null:
                call = dbus.lowlevel.MethodCallMessage("org.tarnwick.Tarnwick",
                                                       "/org/tarnwick/Tarnwick",
                                                       "org.tarnwick.Tarnwick.HotKeys", "Press")
                # As many as the bus lets one message carry.
                call.append(dbus.Array([dbus.types.UnixFd(null) for _ in range(16)],
                                       signature="h"))
                call.set_no_reply(True)
                bus.send_message(call)
            bus.flush()
    finally:
        bus.close()
    return sent


class Misbehaving(unittest.TestCase):
    def setUp(self):
        self.desk = Desktop(PLUGIN, WITH_VCARD)
        self.addCleanup(self.desk.close)
        self.hive = os.path.join(self.desk.env["XDG_CONFIG_HOME"], "tarnwick", "registry.reg")
        self.log = os.path.join(self.desk.dir, "tarnwick.log")
        self.x = display.Display(self.desk.display)
        self.addCleanup(self.x.close)

    # What the rows set up.
    def silent_system_bus(self):
        """The system bus accepts and never answers. (A silent session bus is left out:
        Qt's accessibility bridge connects to it on the GUI thread and waits there.)"""
        self.silent = SilentBus(os.path.join(self.desk.dir, "silent-bus"))
        self.addCleanup(self.silent.close)
        self.desk.env["DBUS_SYSTEM_BUS_ADDRESS"] = self.silent.address
        self.session_bus()
        free_console_keys(self.desk)

    def system_bus(self):
        """A session bus with a watcher, and a system bus of its own that the row can stop."""
        self.session_bus()
        path = os.path.join(self.desk.dir, "system-bus")
        self.system_daemon = self.desk.start(["dbus-daemon", "--session", "--nofork",
                                              f"--address=unix:path={path}"])
        self.assertTrue(wait_until(lambda: os.path.exists(path)), "no system bus")
        self.desk.env["DBUS_SYSTEM_BUS_ADDRESS"] = f"unix:path={path}"
        free_console_keys(self.desk)

    def stop_system_bus_and_press_power_keys(self):
        self.stop(self.system_daemon)
        self.press_power_keys()

    def full_queue(self, variable):
        queue = FullQueue(os.path.join(self.desk.dir, "full-" + variable.lower()))
        self.addCleanup(queue.close)
        self.desk.env[variable] = queue.path if variable == "SWAYSOCK" else queue.address
        free_console_keys(self.desk)

    def swelling_sway(self):
        self.sway = SwellingSway(os.path.join(self.desk.dir, "sway-ipc"))
        self.addCleanup(self.sway.close)
        self.desk.env["SWAYSOCK"] = self.sway.path

    def sway_hung_up(self):
        self.assertTrue(wait_until(lambda: self.sway.closed, timeout=10),
                        f"the program kept reading an oversized reply{self.program_log()}")
        self.assert_answers_a_click()

    def buses_stalling_after_the_first_connection(self):
        """The session bus (with a watcher) and the system bus each behind a proxy that
        lets the first connections through: the program's own connection to each bus
        answers (and on the session bus Qt's accessibility bridge's, the second, made on
        the GUI thread), and whatever connects after them stalls: the icon's own
        connection."""
        self.session_bus()
        for variable, passes in (("DBUS_SESSION_BUS_ADDRESS", 2), ("DBUS_SYSTEM_BUS_ADDRESS", 1)):
            proxy = StallingProxy(os.path.join(self.desk.dir, "proxy-" + variable.lower()),
                                  self.address[len("unix:path="):], passes)
            self.addCleanup(proxy.close)
            self.desk.env[variable] = proxy.address
        free_console_keys(self.desk)

    def session_bus(self, *watcher_options):
        path = os.path.join(self.desk.dir, "bus")
        self.address = f"unix:path={path}"
        self.daemon = self.desk.start(["dbus-daemon", "--session", "--nofork",
                                       f"--address={self.address}"])
        # The socket file exists a moment before the bus listens on it.
        self.assertTrue(wait_until(self.connect_to_bus), "no bus")
        self.addCleanup(self.bus.close)
        self.desk.env["DBUS_SESSION_BUS_ADDRESS"] = self.address
        self.bus_answers = True
        self.watcher = self.start_watcher(*watcher_options)

    def connect_to_bus(self):
        try:
            self.bus = dbus.bus.BusConnection(self.address)
            return True
        except dbus.DBusException:
            return False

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

    def slow_session_bus(self):
        """Every connection to the session bus is answered 2.5 s late: a first attempt
        with a 2 s deadline fails, a later one gets through."""
        self.session_bus()
        proxy = SlowProxy(os.path.join(self.desk.dir, "slow-bus"),
                          self.address[len("unix:path="):], 2.5)
        self.addCleanup(proxy.close)
        self.desk.env["DBUS_SESSION_BUS_ADDRESS"] = proxy.address

    def name_is_taken_and_a_second_start_shows_the_first(self):
        self.assertTrue(wait_until(lambda: self.bus.name_has_owner("org.tarnwick.Tarnwick"),
                                   timeout=15), f"the name was never taken{self.program_log()}")
        self.assert_answers_a_click()
        second = subprocess.run([TARNWICK], env=self.desk.env, capture_output=True, text=True,
                                timeout=30)
        self.assertEqual((second.returncode, second.stderr), (0, ""))

    def flooding_peer(self):
        stop = threading.Event()
        self.addCleanup(stop.set)
        done = []
        worker = threading.Thread(target=lambda: done.append(flood(self.address, 5, stop)),
                                  daemon=True)
        worker.start()
        ends = time.time() + 5
        while time.time() < ends:
            self.assert_answers_a_click()
        worker.join(10)
        self.assertTrue(done and done[0] > 1000, done)
        print(f"\n{self._testMethodName}: {done[0]} calls sent", file=sys.stderr)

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
    # The power keys on a system bus that accepts and never answers from the start, and
    # on one that stops answering after the start.
    "silent_system_bus_and_power_keys": (Misbehaving.silent_system_bus,
                                         Misbehaving.press_power_keys, "sni", None),
    "system_bus_stopped_and_power_keys": (Misbehaving.system_bus,
                                          Misbehaving.stop_system_bus_and_press_power_keys,
                                          "sni", None),
    "watcher_refuses_the_item": (lambda t: t.session_bus("--registration", "refuse"), None,
                                 "xembed", None),
    "watcher_never_answers_the_item": (lambda t: t.session_bus("--registration", "ignore"),
                                       None, "xembed", None),
    "watcher_stopped": (lambda t: t.session_bus(), Misbehaving.stop_watcher, "xembed", None),
    "session_bus_stopped": (lambda t: t.session_bus(), Misbehaving.stop_session_bus, "xembed",
                            None),
    "watcher_hands_its_name_over": (lambda t: t.session_bus("--handover"), None, "sni",
                                    Misbehaving.hand_watcher_over),
    # Sockets that never take a connection, and buses that stall once the program's
    # first look at them has passed.
    "sway_socket_never_takes_a_connection": (lambda t: t.full_queue("SWAYSOCK"), None,
                                             "xembed", None),
    "sway_announces_an_oversized_reply": (Misbehaving.swelling_sway, Misbehaving.sway_hung_up,
                                          "xembed", None),
    "system_bus_never_takes_a_connection": (
        lambda t: t.full_queue("DBUS_SYSTEM_BUS_ADDRESS"), Misbehaving.press_power_keys,
        "xembed", None),
    "buses_stall_after_the_first_connection": (
        Misbehaving.buses_stalling_after_the_first_connection, Misbehaving.press_power_keys,
        "xembed", None),
    # A bus that answers each connection 2.5 s late: tried again, the name taken then.
    "slow_session_bus": (Misbehaving.slow_session_bus,
                         Misbehaving.name_is_taken_and_a_second_start_shows_the_first, "sni",
                         None),
    # A peer that floods the program's object with calls and sends it descriptors.
    "peer_floods_and_sends_descriptors": (lambda t: t.session_bus(), Misbehaving.flooding_peer,
                                          "sni", None),
    "tray_never_docks": (None, lambda t: t.stop(t.trayer()), "window", None),
    "forged_manager": (None, Misbehaving.forge_manager, "xembed", None),
    "forged_destroy_notify": (None, None, "xembed", Misbehaving.forge_tray_destroyed),
}


class KeyRequests(unittest.TestCase):
    """`tarnwick --key` on a session bus that never takes the connection ends within its
    deadline, with an error."""

    def test_key_request_to_a_bus_that_never_takes_the_connection_ends_with_an_error(self):
        folder = tempfile.mkdtemp(prefix="tarnwick-key-")
        self.addCleanup(shutil.rmtree, folder, True)
        queue = FullQueue(os.path.join(folder, "bus"))
        self.addCleanup(queue.close)
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=queue.address)
        try:
            done = subprocess.run([TARNWICK, "--key", "poweroff"], env=env, capture_output=True,
                                  text=True, timeout=KEY_DEADLINE_S + 5)
        except subprocess.TimeoutExpired:
            self.fail(f"tarnwick --key still waits {KEY_DEADLINE_S + 5} s later")
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("cannot reach the session bus", done.stderr)


def make_row(setup, before, expected, after):
    def test(self):
        bind = (lambda f: (lambda: f(self)) if f else None)
        self.run_row(bind(setup), bind(before), expected, bind(after))
    return test


for row_name, row in ROWS.items():
    setattr(Misbehaving, f"test_{row_name}", make_row(*row))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[4:])  # then the tests to run, if any
