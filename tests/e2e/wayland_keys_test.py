"""The five keys beyond X key grabs, on the real program with the fake login service on a
private bus: bound through the desktop portal's global shortcuts in a Wayland-flagged
session (the fake portal on the same bus), and asked for by name with --key."""

import json
import os
import socket
import subprocess
import sys
import threading
import time
import unittest

from harness import (Desktop, free_console_keys, mark_stored_x, start_login_bus,
                     start_with_login_bus, wait_until)

TARNWICK, PLUGIN, WITH_VCARD = sys.argv[1:4]
FAKE_PORTAL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support",
                           "fake_portal.py")

SHORTCUTS = [  # id, preferred trigger
    ("poweroff", "CTRL+ALT+F12"),
    ("reboot", "CTRL+ALT+F11"),
    ("logoff", "CTRL+ALT+F10"),
    ("suspend", "CTRL+ALT+F9"),
    ("force-logoff", "CTRL+ALT+Insert"),
]


class CuttingProxy:
    """Passes every connection on to the bus socket at `upstream` until cut() drops them
    all, as a bus does when it loses its clients; connections made after pass again."""

    def __init__(self, path, upstream):
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(path)
        self.server.listen(16)
        self.address, self.upstream = f"unix:path={path}", upstream
        self.links, self.lock = [], threading.Lock()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.server.accept()
            except OSError:
                return
            bus = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            bus.connect(self.upstream)
            with self.lock:
                self.links.append((client, bus))
            for a, b in ((client, bus), (bus, client)):
                threading.Thread(target=self._pump, args=(a, b), daemon=True).start()

    @staticmethod
    def _pump(source, sink):
        try:
            while data := source.recv(65536):
                sink.sendall(data)
        except OSError:
            pass
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def cut(self):
        with self.lock:
            links, self.links = self.links, []
        for pair in links:
            for s in pair:
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                s.close()

    def close(self):
        self.server.close()
        self.cut()


def describe(call):
    return " ".join([call["service"], call["method"]] + [str(a) for a in call["args"]])


class KeysFixture(unittest.TestCase):
    def setUp(self):
        self.desk = Desktop(PLUGIN, WITH_VCARD)
        self.addCleanup(self.desk.close)
        self.hive = os.path.join(self.desk.env["XDG_CONFIG_HOME"], "tarnwick", "registry.reg")
        self.bus = start_login_bus(self.desk, watch=self.hive)
        self.addCleanup(self.bus.close)
        free_console_keys(self.desk)

    def start(self, session_bus=None, **env):
        """session_bus: the program's own way to the private bus (a proxy to it), for its
        session bus alone."""
        self.desk.env.update(env)
        if session_bus is None:
            self.proc = start_with_login_bus(self.desk, self.bus, [TARNWICK])
        else:
            self.bus.check(self.desk.env)
            self.desk.env["DBUS_SESSION_BUS_ADDRESS"] = session_bus
            try:
                self.proc = self.desk.start([TARNWICK])
            finally:
                self.desk.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        self.desk.wait_window("^tarnwick$")
        self.assertTrue(wait_until(lambda: os.path.exists(self.hive), timeout=5))

    def mark_hive(self):
        mark_stored_x(self.hive)

    def calls_after(self, action, before=None):
        """The login calls that action leads to: waits for the first, then a moment to
        show that no other follows."""
        before = len(self.bus.calls()) if before is None else before
        action()
        self.bus.wait_calls(before + 1, timeout=5)
        time.sleep(0.5)
        return self.bus.calls()[before:]


class Portal(KeysFixture):
    def start_portal(self, answer="ok", *options):
        self.portal_log = os.path.join(self.desk.dir, "portal.jsonl")
        open(self.portal_log, "w").close()
        self.portal = subprocess.Popen(
            ["/usr/bin/python3", FAKE_PORTAL, self.bus.address, self.portal_log, "--answer",
             answer, *options], env=self.desk.env, stdout=subprocess.PIPE, text=True)
        self.addCleanup(self.portal.wait, 5)
        self.addCleanup(self.portal.terminate)
        self.addCleanup(self.portal.stdout.close)
        self.assertEqual(self.portal.stdout.readline().strip(), "ready")

    def stop_portal(self):
        self.portal.terminate()
        self.portal.wait(5)

    def start_bound(self, *options):
        """The program started with a portal that has answered its BindShortcuts."""
        self.start_portal("ok", *options)
        self.start(XDG_SESSION_TYPE="wayland")
        self.assertTrue(wait_until(lambda: any(c["method"] == "BindShortcuts"
                                               for c in self.portal_calls()), timeout=10))

    def assert_acts(self, action, expected):
        new = self.calls_after(action)
        self.assertEqual([describe(c) for c in new], expected)

    def assert_nothing_after(self, action):
        before = len(self.bus.calls())
        action()
        time.sleep(0.5)
        self.assertEqual(self.bus.calls()[before:], [])

    def portal_calls(self):
        with open(self.portal_log) as f:
            return [json.loads(line) for line in f if line.strip()]

    def control(self, method, shortcut):
        subprocess.run(["gdbus", "call", "--address", self.bus.address, "-d",
                        "org.freedesktop.portal.Desktop", "-o", "/org/freedesktop/portal/desktop",
                        "-m", f"org.tarnwick.test.FakePortal.{method}", shortcut],
                       check=True, capture_output=True, env=self.desk.env)

    def test_the_five_keys_are_bound_once_and_act_on_activated_from_the_portal_alone(self):
        self.start_portal()
        self.start(XDG_SESSION_TYPE="wayland")
        self.assertTrue(wait_until(lambda: any(c["method"] == "BindShortcuts"
                                               for c in self.portal_calls()), timeout=10))
        time.sleep(0.5)
        calls = self.portal_calls()
        self.assertEqual([c["method"] for c in calls], ["CreateSession", "BindShortcuts"])
        create, bind = calls
        # The same keys go with the session, and the session's token is the same at
        # every start, so a desktop that names its keys after it keeps one set.
        for given in (create["options"]["shortcuts"], bind["shortcuts"]):
            self.assertEqual([(s[0], s[1]["preferred_trigger"]) for s in given], SHORTCUTS)
            self.assertTrue(all(s[1]["description"] for s in given))
        self.assertEqual(create["options"]["session_handle_token"], "tarnwick")

        # The X grabs went with the binding: a press reaches nothing twice.
        self.desk.xdotool("key", "ctrl+alt+F9")
        time.sleep(0.5)
        self.assertEqual(self.bus.calls(), [])
        # Another peer's Activated, sent straight to the program, is not the portal's.
        self.control("ActivateAsStranger", "suspend")
        time.sleep(0.5)
        self.assertEqual(self.bus.calls(), [])

        self.mark_hive()
        new = self.calls_after(lambda: self.control("Activate", "suspend"))
        self.assertEqual([describe(c) for c in new], ["login1 Suspend True"])
        self.assertIn('"x"=dword:00000001', new[0]["watched"])  # suspend saves nothing

        startup = self.desk.level("PCM")[0]
        self.desk.amixer("sset", "PCM", "30%")
        wait_until(lambda: False, timeout=0.3)  # a tick shows it on the slider
        new = self.calls_after(lambda: self.control("Activate", "poweroff"))
        self.assertEqual([describe(c) for c in new], ["login1 PowerOff True"])
        self.assertNotIn('"x"=dword:00000001', new[0]["watched"])  # saved first
        self.assertEqual(self.desk.level("PCM")[0], startup)
        self.assertIsNone(self.proc.poll())

    def assert_x_grabs_stay(self, answer, methods):
        self.start_portal(answer)
        self.start(XDG_SESSION_TYPE="wayland")
        self.assertTrue(wait_until(lambda: [c["method"] for c in self.portal_calls()] == methods,
                                   timeout=10), self.portal_calls())
        new = self.calls_after(lambda: self.desk.xdotool("key", "ctrl+alt+F9"))
        self.assertEqual([describe(c) for c in new], ["login1 Suspend True"])

    def test_a_portal_that_answers_with_an_error_leaves_the_x_grabs_working(self):
        self.assert_x_grabs_stay("error", ["CreateSession"])

    def test_a_binding_the_user_cancels_closes_the_session_and_leaves_the_x_grabs(self):
        self.assert_x_grabs_stay("cancel", ["CreateSession", "BindShortcuts", "Close"])

    def test_only_the_keys_a_plasma_portal_lists_with_a_trigger_leave_the_x_grabs(self):
        # Plasma 5.27 reads the session's keys and lists suspend without a trigger.
        self.start_bound("--model", "plasma", "--bind", "poweroff,reboot,logoff,force-logoff")
        self.assert_acts(lambda: self.desk.xdotool("key", "ctrl+alt+F9"),
                         ["login1 Suspend True"])
        self.assert_nothing_after(lambda: self.control("Activate", "suspend"))
        self.assert_nothing_after(lambda: self.desk.xdotool("key", "ctrl+alt+F11"))
        self.assert_acts(lambda: self.control("Activate", "reboot"), ["login1 Reboot True"])

    def test_a_held_key_acts_once_and_another_sessions_key_not_at_all(self):
        self.start_bound()
        # The portal's own signal, for a session that is not the program's.
        self.assert_nothing_after(lambda: self.control("ActivateOtherSession", "suspend"))

        def hold():
            for _ in range(3):  # the desktop repeats a held key
                self.control("Activate", "suspend")
        self.assert_acts(hold, ["login1 Suspend True"])
        self.control("Deactivate", "suspend")
        self.assert_acts(lambda: self.control("Activate", "suspend"), ["login1 Suspend True"])

    def test_a_portal_that_leaves_gives_the_grabs_back_and_the_next_one_binds_again(self):
        self.start_bound()
        self.assert_nothing_after(lambda: self.desk.xdotool("key", "ctrl+alt+F9"))
        self.stop_portal()
        # The grabs come back once the program has seen the portal go.
        before = len(self.bus.calls())
        self.assertTrue(wait_until(lambda: self.desk.xdotool("key", "ctrl+alt+F9") or
                                   len(self.bus.calls()) > before, timeout=10, step=0.5))

        self.start_portal()
        self.assertTrue(wait_until(lambda: [c["method"] for c in self.portal_calls()] ==
                                   ["CreateSession", "BindShortcuts"], timeout=10),
                        self.portal_calls())
        # Activated counts once the binding is answered; the grab is let go with it.
        before = len(self.bus.calls())
        self.assertTrue(wait_until(lambda: self.control("Activate", "reboot") or
                                   self.control("Deactivate", "reboot") or
                                   len(self.bus.calls()) > before, timeout=10, step=0.5))
        self.assertEqual([describe(c) for c in self.bus.calls()[before:]],
                         ["login1 Reboot True"])
        self.assert_nothing_after(lambda: self.desk.xdotool("key", "ctrl+alt+F9"))

    def hold_suspend(self):
        """Activated of suspend until it acts, and never Deactivated: the desktop holds the
        key down. Activated counts from the binding's answer on, and only once then."""
        before = len(self.bus.calls())
        self.assertTrue(wait_until(lambda: self.control("Activate", "suspend") or
                                   len(self.bus.calls()) > before, timeout=10, step=0.5),
                        "no press of suspend was heard")
        time.sleep(0.5)  # and nothing more follows
        self.assertEqual([describe(c) for c in self.bus.calls()[before:]],
                         ["login1 Suspend True"])

    def wait_portal_calls(self, methods):
        self.assertTrue(wait_until(lambda: [c["method"] for c in self.portal_calls()] ==
                                   methods, timeout=10), self.portal_calls())

    def test_a_key_held_as_the_portal_restarts_is_a_press_again_with_the_next_portal(self):
        self.start_bound()
        self.hold_suspend()
        self.stop_portal()
        self.start_portal()
        self.wait_portal_calls(["CreateSession", "BindShortcuts"])
        # The key went with the old portal: its next Activated is a press.
        self.hold_suspend()

    def test_a_lost_connection_binds_again_from_the_new_one_and_forgets_the_held_key(self):
        self.start_portal()
        proxy = CuttingProxy(os.path.join(self.desk.dir, "session-proxy"),
                             self.bus.address.split("path=", 1)[1].split(",", 1)[0])
        self.addCleanup(proxy.close)
        # The program's session bus behind the proxy; its system bus, the portal and the
        # test's own calls stay on the private bus itself.
        self.start(proxy.address, XDG_SESSION_TYPE="wayland")
        self.assertTrue(wait_until(lambda: any(c["method"] == "BindShortcuts"
                                               for c in self.portal_calls()), timeout=10))
        self.hold_suspend()

        proxy.cut()
        self.wait_portal_calls(["CreateSession", "BindShortcuts"] * 2)
        self.hold_suspend()
        first, again = self.portal_calls()[0], self.portal_calls()[2]
        self.assertNotEqual(first["sender"], again["sender"])  # from the new connection
        self.assertEqual(again["options"]["session_handle_token"], "tarnwick")
        self.assertIsNone(self.proc.poll())

    def test_an_x11_session_asks_no_portal(self):
        self.start_portal()
        self.desk.env.pop("WAYLAND_DISPLAY", None)
        self.start(XDG_SESSION_TYPE="x11")
        new = self.calls_after(lambda: self.desk.xdotool("key", "ctrl+alt+F9"))
        self.assertEqual([describe(c) for c in new], ["login1 Suspend True"])
        self.assertEqual(self.portal_calls(), [])


class KeyCommand(KeysFixture):
    def key(self, name):
        return subprocess.run([TARNWICK, "--key", name], env=self.desk.env,
                              capture_output=True, text=True, timeout=20)

    def test_key_asks_the_running_program_and_says_when_none_runs(self):
        out = self.key("suspend")
        self.assertEqual((out.returncode, out.stderr),
                         (1, "tarnwick: no running Tarnwick on the session bus\n"))
        out = self.key("bogus")
        self.assertEqual(out.returncode, 2)
        self.assertIn("unknown key 'bogus'", out.stderr)
        self.assertEqual(self.bus.calls(), [])

        self.start()
        self.assertTrue(wait_until(lambda: subprocess.run(
            ["gdbus", "call", "--address", self.bus.address, "-d", "org.freedesktop.DBus", "-o",
             "/org/freedesktop/DBus", "-m", "org.freedesktop.DBus.NameHasOwner",
             "org.tarnwick.Tarnwick"], capture_output=True, text=True).stdout.strip()
            == "(true,)", timeout=5))
        self.mark_hive()
        outs = []
        new = self.calls_after(lambda: outs.append(self.key("suspend")))
        self.assertEqual((outs[0].returncode, outs[0].stderr), (0, ""))
        self.assertEqual([describe(c) for c in new], ["login1 Suspend True"])
        new = self.calls_after(lambda: outs.append(self.key("reboot")))
        self.assertEqual(outs[1].returncode, 0)
        self.assertEqual([describe(c) for c in new], ["login1 Reboot True"])
        self.assertNotIn('"x"=dword:00000001', new[0]["watched"])  # saved first


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
