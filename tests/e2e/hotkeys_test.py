"""The real program's hot keys and the session's end on a private desktop, with the fake
login service on a private bus: each key reaches exactly its D-Bus call, the settings
are saved before the session-ending ones, a key another program holds stays dead, and
SIGTERM ends the program through the exit sequence."""

import ctypes
import os
import re
import signal
import subprocess
import sys
import time
import unittest

from harness import (Desktop, free_console_keys, mark_stored_x, start_login_bus,
                     start_with_login_bus, thumb_shows, wait_until)

TARNWICK, PLUGIN, WITH_VCARD = sys.argv[1:4]
B, V = 4, 23  # frame, non-client height

# A session manager runs, so a plain log-off goes there rather than to logind.
KEYS = [  # key, the call it leads to, whether the settings are saved first
    ("ctrl+alt+F9", "login1 Suspend True", False),
    ("ctrl+alt+F12", "login1 PowerOff True", True),
    ("ctrl+alt+F11", "login1 Reboot True", True),
    ("ctrl+alt+F10", "gnome Logout 1", True),
    ("ctrl+alt+Insert", "login1 TerminateSession c7", True),
]

# Holds Ctrl+Alt+F11 on the root window, as another program would, until stdin closes.
GRABBER = r"""
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong,
                       ctypes.c_int, ctypes.c_int, ctypes.c_int]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
d = x.XOpenDisplay(None)
code = x.XKeysymToKeycode(d, 0xFFC8)  # F11
x.XGrabKey(d, code, 4 | 8, x.XDefaultRootWindow(d), 0, 1, 1)  # Control | Mod1
x.XSync(d, 0)
print("grabbed", flush=True)
sys.stdin.read()
"""


def describe(call):
    return " ".join([call["service"], call["method"]] + [str(a) for a in call["args"]])


class HotKeys(unittest.TestCase):
    def setUp(self):
        self.desk = Desktop(PLUGIN, WITH_VCARD)
        self.addCleanup(self.desk.close)
        self.hive = os.path.join(self.desk.env["XDG_CONFIG_HOME"], "tarnwick", "registry.reg")
        self.bus = start_login_bus(self.desk, "gnome", watch=self.hive)
        self.addCleanup(self.bus.close)
        free_console_keys(self.desk)

    def start(self):
        self.proc = start_with_login_bus(self.desk, self.bus, [TARNWICK])
        self.window = self.desk.wait_window("^tarnwick$")
        self.assertTrue(wait_until(lambda: os.path.exists(self.hive), timeout=5))

    def assert_wave_slider_shows(self, percent):
        """A tick brings the wave slider to the line's level."""
        self.assertTrue(wait_until(lambda: thumb_shows(self.desk, self.window, 1, percent)),
                        "the slider did not follow the line")

    def mark_hive(self):
        mark_stored_x(self.hive)

    def press(self, key, calls_before):
        self.desk.xdotool("key", key)
        calls = self.bus.wait_calls(calls_before + 1, timeout=30)
        return calls[calls_before:]

    def assert_key(self, key, call, saved_first):
        before = len(self.bus.calls())
        self.mark_hive()
        new = self.press(key, before)
        self.assertEqual([describe(c) for c in new], [call], key)
        marked = '"x"=dword:00000001' in new[0]["watched"]
        self.assertEqual(marked, not saved_first, f"{key}: hive saved first: {not marked}")

    def test_each_key_reaches_its_call_saving_first_except_suspend(self):
        self.start()
        startup = self.desk.level("PCM")[0]  # the start applied the startup level
        self.desk.amixer("sset", "PCM", "30%")
        self.assert_wave_slider_shows(30)
        for key, call, saved_first in KEYS:
            self.assert_key(key, call, saved_first)
            if key.endswith("F12"):
                # The exit sequence put the startup level back on the card.
                self.assertEqual(self.desk.level("PCM")[0], startup)
        self.assertIsNone(self.proc.poll())  # the program goes on until the session ends

    def test_a_key_held_by_another_program_stays_dead_and_the_others_work(self):
        grabber = subprocess.Popen(["/usr/bin/python3", "-c", GRABBER], env=self.desk.env,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(grabber.stdout.close)
        self.addCleanup(grabber.wait, 5)
        self.addCleanup(grabber.stdin.close)
        self.assertEqual(grabber.stdout.readline().strip(), "grabbed")
        self.start()
        self.desk.xdotool("key", "ctrl+alt+F11")
        wait_until(lambda: False, timeout=0.5)
        self.assertEqual(self.bus.calls(), [])
        self.assert_key("ctrl+alt+F12", "login1 PowerOff True", True)
        self.assertIsNone(self.proc.poll())

    def test_a_forged_key_press_makes_no_call_and_a_real_one_makes_one(self):
        self.start()
        self.forge_key_press("F9", int(self.window))
        wait_until(lambda: False, timeout=1)  # time for a forged press to act
        self.assertEqual(self.bus.calls(), [])
        self.assert_key("ctrl+alt+F9", "login1 Suspend True", False)
        wait_until(lambda: False, timeout=0.5)  # nothing more comes
        self.assertEqual([describe(c) for c in self.bus.calls()], ["login1 Suspend True"])

    def forge_key_press(self, key, window):
        """Ctrl+Alt+key as any client can send it: to the program's window (which only its
        owner hears) and to the root window, each claiming to come from the root."""
        from Xlib import X, XK, display
        from Xlib.protocol import event
        x = display.Display(self.desk.display)
        self.addCleanup(x.close)
        root = x.screen().root
        code = x.keysym_to_keycode(XK.string_to_keysym(key))
        for kind in (event.KeyPress, event.KeyRelease):
            forged = kind(time=X.CurrentTime, root=root, window=root, same_screen=1,
                          child=X.NONE, root_x=0, root_y=0, event_x=0, event_y=0,
                          state=X.ControlMask | X.Mod1Mask, detail=code)
            x.create_resource_object("window", window).send_event(forged)
            root.send_event(forged, event_mask=X.KeyPressMask | X.KeyReleaseMask)
        x.sync()

    def test_keys_work_with_caps_lock_and_num_lock_on(self):
        self.start()
        self.desk.xdotool("key", "Caps_Lock", "Num_Lock")
        xset = subprocess.run(["xset", "q"], env=self.desk.env, capture_output=True, text=True)
        self.assertRegex(xset.stdout, r"Caps Lock:\s+on.*Num Lock:\s+on")
        self.assert_key("ctrl+alt+F9", "login1 Suspend True", False)
        self.desk.xdotool("key", "Num_Lock")
        self.assert_key("ctrl+alt+F10", "gnome Logout 1", True)

    def test_a_held_key_acts_once(self):
        self.start()
        subprocess.run(["xset", "r", "on"], env=self.desk.env, check=True)
        for key, call in (("ctrl+alt+F9", "login1 Suspend True"),
                          ("ctrl+alt+F12", "login1 PowerOff True")):
            before = len(self.bus.calls())
            self.desk.xdotool("keydown", key)
            time.sleep(2)  # held: the key repeats about 30 times meanwhile
            self.desk.xdotool("keyup", key)
            self.bus.wait_calls(before + 1, timeout=3)
            wait_until(lambda: False, timeout=0.5)  # nothing more comes
            self.assertEqual([describe(c) for c in self.bus.calls()[before:]], [call], key)
        self.assert_key("ctrl+alt+F9", "login1 Suspend True", False)  # a new press acts

    def test_keys_keep_working_when_the_keyboard_map_changes(self):
        self.start()
        # Another layout; another keyboard, whose Insert key has another code; and back.
        for layout in (["-layout", "de"], ["-keycodes", "xfree86", "-layout", "fr"],
                       ["-keycodes", "evdev", "-layout", "us"]):
            subprocess.run(["setxkbmap", *layout], env=self.desk.env, check=True)
            for key, call, _ in (KEYS[0], KEYS[4]):
                with self.subTest(layout=layout, key=key):
                    self.assertEqual(self.press_once_renewed(key), [call])

    def press_once_renewed(self, key):
        """The calls a key leads to, pressed again while nothing came of it: the program
        sees the new map a moment after setxkbmap has returned."""
        before = len(self.bus.calls())

        def attempt():
            self.desk.xdotool("key", key)
            return len(self.bus.wait_calls(before + 1, timeout=3)) > before

        wait_until(attempt, timeout=10)
        wait_until(lambda: False, timeout=0.3)  # nothing more comes
        return [describe(c) for c in self.bus.calls()[before:]]

    def test_keys_work_while_the_options_dialog_is_open_and_while_hidden(self):
        self.start()
        x, y, _, _ = self.desk.geometry(self.window)
        self.desk.click(x + B + 8, y + V - B + 8)  # the Options button
        self.assertTrue(wait_until(lambda: self.visible("^Options$"), timeout=5))
        self.assert_key("ctrl+alt+F9", "login1 Suspend True", False)
        self.assert_key("ctrl+alt+F12", "login1 PowerOff True", True)
        self.desk.xdotool("key", "Escape")
        self.assertTrue(wait_until(lambda: not self.visible("^Options$"), timeout=5))

        self.desk.xdotool("windowunmap", "--sync", self.window)
        self.assert_key("ctrl+alt+F10", "gnome Logout 1", True)

    def visible(self, name):
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                              env=self.desk.env, capture_output=True).returncode == 0

    def test_sigterm_saves_the_state_puts_the_startup_levels_back_and_exits_0(self):
        self.start()
        startup = self.desk.level("PCM")[0]
        self.desk.amixer("sset", "PCM", "30%")
        self.assert_wave_slider_shows(30)
        self.mark_hive()
        self.proc.send_signal(signal.SIGTERM)
        self.assertEqual(self.proc.wait(10), 0)
        with open(self.hive) as f:
            self.assertNotIn('"x"=dword:00000001', f.read())
        self.assertEqual(self.desk.level("PCM")[0], startup)
        self.assertEqual(self.bus.calls(), [])

    def test_a_sigterm_whose_exit_sequence_fails_keeps_the_program_with_the_error(self):
        self.start()
        with open(self.hive) as f:
            text = f.read()
        with open(self.hive + ".new", "w") as f:
            f.write(re.sub(r'"master"=dword:[0-9a-f]+\n', "", text))
        os.rename(self.hive + ".new", self.hive)
        self.proc.send_signal(signal.SIGTERM)
        # The error box carries the application's title as its caption.
        self.assertTrue(wait_until(lambda: self.visible("^Tarnwick$"), timeout=5))
        time.sleep(0.3)
        self.assertIsNone(self.proc.poll())
        self.proc.kill()
        self.proc.wait()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
