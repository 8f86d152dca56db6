"""Hot key to session request: Ctrl+Alt+F12 pressed through XTest on a private Xvfb until
the PowerOff call arrives at the fake login service on a private bus (the exit sequence,
with its settings write and six mixer writes on the virtual card, included). Prints the
median and the spread over the presses."""

import ctypes
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import (Desktop, free_console_keys, start_login_bus,  # noqa: E402
                     start_with_login_bus)

TARNWICK, PLUGIN, WITH_VCARD = sys.argv[1:4]
PRESSES = int(os.environ.get("HOTKEY_PRESSES", "30"))
XK_CONTROL_L, XK_ALT_L, XK_F12 = 0xFFE3, 0xFFE9, 0xFFC9


class XTest:
    def __init__(self, display):
        self.x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
        self.xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        self.d = self.x11.XOpenDisplay(display.encode())
        if not self.d:
            raise RuntimeError("cannot open the display")

    def chord(self, *keysyms):
        codes = [self.x11.XKeysymToKeycode(self.d, k) for k in keysyms]
        for c in codes:
            self.xtst.XTestFakeKeyEvent(self.d, c, 1, 0)
        for c in reversed(codes):
            self.xtst.XTestFakeKeyEvent(self.d, c, 0, 0)
        self.x11.XFlush(self.d)


def main():
    desk = Desktop(PLUGIN, WITH_VCARD)
    bus = None
    try:
        bus = start_login_bus(desk)
        free_console_keys(desk)
        start_with_login_bus(desk, bus, [TARNWICK])
        desk.wait_window("^tarnwick$")
        keys = XTest(desk.display)
        keys.chord(XK_CONTROL_L, XK_ALT_L, XK_F12)  # the first press opens the bus connection
        bus.wait_calls(1)
        times = []
        for i in range(PRESSES):
            time.sleep(0.15)
            start = time.time()
            keys.chord(XK_CONTROL_L, XK_ALT_L, XK_F12)
            calls = bus.wait_calls(i + 2, timeout=5)
            if len(calls) < i + 2:
                raise RuntimeError("a press reached no call")
            times.append((calls[i + 1]["time"] - start) * 1000)
        print(f"hot key press to PowerOff at the login service, median of {PRESSES}: "
              f"{statistics.median(times):.1f} ms (min {min(times):.1f}, "
              f"max {max(times):.1f}); goal <= 20 ms")
    finally:
        if bus:
            bus.close()
        desk.close()


if __name__ == "__main__":
    main()
