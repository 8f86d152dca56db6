"""The real program on a private desktop (Xvfb, openbox, trayer), driven by XTest: its
shape, dragging by the title strip, resizing by the frame, hiding to the notification
area and coming back, the icon's wheel, middle click and tip, and a notification area
that restarts."""

import os
import re
import subprocess
import sys
import time
import unittest

import xshape
from harness import Desktop, wait_until

TARNWICK, PLUGIN, WITH_VCARD = sys.argv[1:4]
B, V, TITLE = 4, 23, 17  # frame, non-client height, title strip height
GRACE = 3.0  # how long the program waits for a new notification area before showing itself


def expected_shape(width, height):
    """The pixels the window keeps: side and bottom frame, title strip, strips."""
    return xshape.pixels(xshape.window_rects(width, height, B, V, TITLE))


class OnTheDesktop(unittest.TestCase):
    def setUp(self):
        self.desk = Desktop(PLUGIN, WITH_VCARD)
        self.addCleanup(self.desk.close)
        self.proc = self.desk.start([TARNWICK])
        self.window = self.desk.wait_window("^tarnwick$")
        self.assertTrue(wait_until(lambda: self.desk.geometry(self.window)[2] == 544),
                        self.desk.geometry(self.window))

    def geometry(self):
        return self.desk.geometry(self.window)

    def visible(self, cls):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", cls],
                             env=self.desk.env, capture_output=True, text=True).stdout
        return out.split()

    def title_point(self, dx=60):
        x, y, _, _ = self.geometry()
        return x + B + dx, y + V - B + TITLE // 2

    def minimize(self):
        x, y, w, _ = self.geometry()
        self.desk.click(x + w - B - 34 + 8, y + V - B + 8)

    def visible_named(self, name):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                             env=self.desk.env, capture_output=True, text=True).stdout
        return out.split()

    def icon(self):
        self.assertTrue(wait_until(lambda: len(self.visible("^TarnwickTray$")) == 1),
                        "no tray icon")
        return self.visible("^TarnwickTray$")[0]

    def test_shape_cuts_the_caption_away_for_drawing_and_for_the_pointer(self):
        _, _, w, h = self.geometry()
        expected = expected_shape(w, h)
        for kind in (xshape.SHAPE_BOUNDING, xshape.SHAPE_INPUT):
            shape = xshape.pixels(xshape.rectangles(self.desk.display, self.window, kind))
            self.assertEqual(shape, expected, f"shape kind {kind}")

        # A window behind the caption band gets the press.
        x, y, _, _ = self.geometry()
        out = os.path.join(self.desk.dir, "xev.out")
        with open(out, "w") as log:
            behind = subprocess.Popen(["xev", "-geometry", f"400x200+{x + 20}+{y - 50}",
                                       "-event", "button"], env=self.desk.env, stdout=log)
        self.addCleanup(lambda: (behind.terminate(), behind.wait()))
        self.assertTrue(wait_until(lambda: self.visible_named("^Event Tester$")),
                        "the window behind never showed")
        self.desk.click(x + 100, y + 8)  # inside the caption band, which is cut away

        def pressed():
            with open(out) as f:
                return "ButtonPress" in f.read()
        self.assertTrue(wait_until(pressed), "the press did not reach the window behind")

    def test_drag_moves_by_the_pointer_travel_with_left_and_right_button(self):
        for button in (1, 3):
            x0, y0, _, _ = self.geometry()
            px, py = self.title_point()
            desk = self.desk
            desk.press(px, py, button, window=self.window)
            for i in range(1, 11):
                desk.xdotool("mousemove", "--sync", px + 7 * i, py + 4 * i)
                time.sleep(0.02)
            # The window follows the pointer while the button is held (on a busy machine
            # a little later); the release leaves it there.
            self.assertTrue(wait_until(lambda: self.geometry()[:2] == (x0 + 70, y0 + 40)),
                            (button, self.geometry(), (x0, y0)))
            desk.xdotool("mouseup", button)
            time.sleep(0.2)
            self.assertEqual(self.geometry()[:2], (x0 + 70, y0 + 40))

        # A press and release without moving leaves the window where it is.
        before = self.geometry()
        px, py = self.title_point()
        self.desk.click(px, py)
        time.sleep(0.3)
        self.assertEqual(self.geometry(), before)

    def test_resizing_by_the_frame_spreads_the_strips(self):
        x, y, w, h = self.geometry()
        self.desk.drag(x + w - 2, y + h - 2, x + w + 58, y + h + 40)
        self.assertTrue(wait_until(lambda: self.geometry()[2:] == (w + 60, h + 42)),
                        self.geometry())
        shape = xshape.pixels(xshape.rectangles(self.desk.display, self.window))
        self.assertEqual(shape, expected_shape(w + 60, h + 42))

    def test_minimize_to_the_icon_and_back_without_a_taskbar_entry(self):
        state = self.desk.xdotool("getwindowname", self.window)  # the window exists
        self.assertIsNotNone(state)
        props = subprocess.run(["xprop", "-id", self.window, "_NET_WM_STATE"],
                               env=self.desk.env, capture_output=True, text=True).stdout
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", props)

        self.minimize()
        self.assertTrue(wait_until(lambda: not self.visible("^tarnwick$")), "window still shown")
        icon = self.icon()
        time.sleep(0.3)
        self.assertEqual(len(self.visible("^TarnwickTray$")), 1)

        ix, iy, iw, ih = self.desk.geometry(icon)
        self.assertGreaterEqual(min(iw, ih), 16, "the tray gave the icon no room")
        self.desk.click(ix + iw // 2, iy + ih // 2)
        self.assertTrue(wait_until(lambda: self.visible("^tarnwick$")), "window not back")
        self.assertTrue(wait_until(lambda: not self.visible("^TarnwickTray$")),
                        "icon not released")
        props = subprocess.run(["xprop", "-id", self.window, "_NET_WM_STATE"],
                               env=self.desk.env, capture_output=True, text=True).stdout
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", props)
        # Window, icon and restore show no text, so no font was ever loaded (that
        # machinery costs about 3 MiB).
        with open(f"/proc/{self.proc.pid}/maps") as maps:
            fonts = [line.split()[-1] for line in maps
                     if line.rstrip().endswith((".ttf", ".otf", ".pfb", ".ttc"))]
        self.assertEqual(fonts, [])

    def test_the_icons_wheel_middle_click_and_tip(self):
        desk = self.desk
        desk.amixer("sset", "Master", "40", "unmute")
        self.minimize()
        icon = self.icon()
        ix, iy, iw, ih = desk.geometry(icon)
        desk.xdotool("mousemove", "--sync", ix + iw // 2, iy + ih // 2)

        def tip():
            return desk.xdotool("getwindowname", icon).rstrip("\n")
        # The icon's name is its tip: the title, Master's level below it.
        self.assertTrue(wait_until(lambda: tip() == "Tarnwick\nMaster 46 %"), tip())

        # Five notches up and three down, then the wheel sideways: Master two steps up,
        # each a twentieth of the range from the card's level (4.35 of its 87, so 4).
        for button in (4, 4, 4, 4, 4, 5, 5, 5, 6, 7):
            desk.xdotool("click", button)
        self.assertTrue(wait_until(lambda: desk.raw("Master") == (48, True)), desk.raw("Master"))
        time.sleep(0.3)  # room for a notch too many, which must not come
        self.assertEqual(desk.raw("Master"), (48, True))
        self.assertTrue(wait_until(lambda: tip() == "Tarnwick\nMaster 55 %"), tip())

        # A middle click mutes and a second unmutes; the level stays.
        for muted in (True, False):
            desk.xdotool("click", 2)
            self.assertTrue(wait_until(lambda: desk.raw("Master") == (48, not muted)),
                            desk.raw("Master"))

        # The tip follows another program's changes.
        desk.amixer("sset", "Master", "87")
        self.assertTrue(wait_until(lambda: tip() == "Tarnwick\nMaster 100 %"), tip())
        desk.amixer("sset", "Master", "mute")
        self.assertTrue(wait_until(lambda: tip() == "Tarnwick\nMaster muted"), tip())
        self.assertFalse(self.visible("^tarnwick$"), "the window came back")

    def docked_icon(self):
        """The program's icon window inside the notification area (not left on the root
        window by an area that went), or None."""
        for icon in self.visible("^TarnwickTray$"):
            tree = subprocess.run(["xwininfo", "-children", "-id", icon], env=self.desk.env,
                                  capture_output=True, text=True).stdout
            parent = re.search(r"Parent window id: .*", tree)
            if parent and "(the root window)" not in parent.group(0):
                return icon
        return None

    def restart_trayer(self):
        """Stops the notification area and starts it again; answers when it went and
        how long it was away."""
        trayer = next(p for p in self.desk.procs if p.args[0] == "trayer" and p.poll() is None)
        gone = time.monotonic()
        trayer.terminate()
        trayer.wait()
        self.desk.start(trayer.args)
        self.assertTrue(wait_until(self.desk._has_tray), "the notification area did not return")
        return gone, time.monotonic() - gone

    def test_a_restarted_notification_area_gets_the_icon_back(self):
        self.minimize()
        self.icon()
        # An area back within the program's grace gets the icon; one slower than that,
        # as on a loaded machine, rightly brings the window back: then hide it and try
        # again.
        for _ in range(3):
            gone, away = self.restart_trayer()
            self.assertTrue(wait_until(lambda: self.docked_icon() or self.visible("^tarnwick$")))
            if not self.visible("^tarnwick$"):
                break
            self.assertGreater(away, GRACE - 0.5, "the window came back with the area in time")
            self.minimize()
            self.icon()
        else:
            self.skipTest("the notification area never restarted within the grace")
        # Past the grace the window is still hidden.
        time.sleep(max(0.0, gone + GRACE + 1.0 - time.monotonic()))
        self.assertFalse(self.visible("^tarnwick$"))
        # The icon put back answers a click: the window comes back and the icon goes.
        icon = self.docked_icon()
        self.assertIsNotNone(icon)
        ix, iy, iw, ih = self.desk.geometry(icon)
        self.desk.click(ix + iw // 2, iy + ih // 2)
        self.assertTrue(wait_until(lambda: self.visible("^tarnwick$")), "window not back")
        self.assertTrue(wait_until(lambda: not self.visible("^TarnwickTray$")),
                        "icon not released")

    def test_a_notification_area_that_goes_away_brings_the_window_back(self):
        self.minimize()
        self.icon()
        trayer = next(p for p in self.desk.procs if p.args[0] == "trayer")
        trayer.terminate()
        trayer.wait()
        self.assertTrue(wait_until(lambda: self.visible("^tarnwick$"), timeout=8.0))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
