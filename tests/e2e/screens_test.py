"""The real program on screens of other kinds: scaled screens (the window's shapes in the
X server's pixels, Minimize and the title strip working), the error box above the
always-on-top window, and a stored place on a monitor that is gone."""

import os
import subprocess
import sys
import time
import unittest

import xshape
from harness import Desktop, wait_until

TARNWICK, PLUGIN, WITH_VCARD = sys.argv[1:4]
B, V, TITLE = 4, 23, 17  # frame, non-client height, title strip height (logical pixels)
WIDTH, HEIGHT = 544, 379  # the window's first-run size (logical pixels)


def device(value, scale):
    """A logical edge in device pixels, rounded half up as the toolkit rounds."""
    return int(value * scale + 0.5)


def shape_rects(width, height):
    """The rectangles of the window's shape in logical pixels."""
    return xshape.window_rects(width, height, B, V, TITLE)


def scaled_pixels(rects, scale):
    """The pixels the rectangles cover once each edge is taken to device pixels."""
    return xshape.pixels([(device(x, scale), device(y, scale),
                           device(x + w, scale) - device(x, scale),
                           device(y + h, scale) - device(y, scale)) for x, y, w, h in rects])


def write_hive(desk, x, y, minimized=0):
    """A settings key as a later run finds it, with the window stored at (x, y)."""
    folder = os.path.join(desk.env["XDG_CONFIG_HOME"], "tarnwick")
    os.makedirs(folder, exist_ok=True)
    values = {"x": x, "y": y, "height": HEIGHT, "width": WIDTH, "minimized": minimized,
              "master": 0, "wave": 0, "aux": 0, "mic": 0, "cd": 0, "midi": 0, "usebox": 0}
    with open(os.path.join(folder, "registry.reg"), "w") as f:
        f.write("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Tarnwick]\n")
        for name, value in values.items():
            f.write(f'"{name}"=dword:{value & 0xFFFFFFFF:08x}\n')


def visible(desk, cls):
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--class", cls],
                          env=desk.env, capture_output=True, text=True).stdout.split()


class ScaledScreens(unittest.TestCase):
    # name, Xft.dpi put into the resource database (None: none), QT_SCALE_FACTOR, scale
    CASES = [("scale 1", None, None, 1.0),
             ("Xft.dpi 120", 120, None, 1.25),
             ("Xft.dpi 144", 144, None, 1.5),
             ("QT_SCALE_FACTOR 2", None, "2", 2.0)]

    def test_shapes_minimize_and_drag_hold_at_every_scale(self):
        for name, dpi, factor, scale in self.CASES:
            with self.subTest(name):
                self.check(dpi, factor, scale)

    def check(self, dpi, factor, scale):
        desk = Desktop(PLUGIN, WITH_VCARD, screen="2560x1600")
        try:
            self.check_on(desk, dpi, factor, scale)
        finally:
            desk.close()

    def check_on(self, desk, dpi, factor, scale):
        if dpi:
            subprocess.run(["xrdb", "-merge"], input=f"Xft.dpi: {dpi}\n", text=True,
                           env=desk.env, check=True)
        if factor:
            desk.env["QT_SCALE_FACTOR"] = factor
        desk.start([TARNWICK])
        window = desk.wait_window("^tarnwick$")
        # The first run's place (120, 91): the toolkit rounds each edge of the window.
        size = (device(120 + WIDTH, scale) - device(120, scale),
                device(91 + HEIGHT, scale) - device(91, scale))
        self.assertTrue(wait_until(lambda: desk.geometry(window)[2:] == size, timeout=10),
                        (desk.geometry(window), size))

        # Drawn and taking the pointer: the same region, scaled.
        expected = scaled_pixels(shape_rects(WIDTH, HEIGHT), scale)
        for kind in (xshape.SHAPE_BOUNDING, xshape.SHAPE_INPUT):
            shape = xshape.pixels(xshape.rectangles(desk.display, window, kind))
            self.assertTrue(shape == expected, f"shape kind {kind}: {len(shape - expected)} "
                            f"pixels too many, {len(expected - shape)} missing")

        # A drag by the title strip moves the window by the pointer's travel, in steps
        # that are whole in logical pixels at each of these scales. Each step waits for
        # the window: a window manager's late report of an earlier place is a race of
        # its own, not a matter of units.
        x0, y0, _, _ = desk.geometry(window)
        px, py = x0 + device(B + 60, scale), y0 + device(V - B + TITLE / 2, scale)
        desk.press(px, py)
        for i in (1, 2):
            desk.xdotool("mousemove", "--sync", px + 60 * i, py + 30 * i)
            self.assertTrue(
                wait_until(lambda: desk.geometry(window)[:2] == (x0 + 60 * i, y0 + 30 * i)),
                (i, desk.geometry(window), (x0, y0)))
        desk.xdotool("mouseup", 1)
        time.sleep(0.2)
        self.assertEqual(desk.geometry(window)[:2], (x0 + 120, y0 + 60))

        # Minimize, at the right end of the title strip, hides the window.
        x, y, _, _ = desk.geometry(window)
        desk.click(x + device(WIDTH - B - 2 * TITLE + 8, scale), y + device(V - B + 8, scale))
        self.assertTrue(wait_until(lambda: not visible(desk, "^tarnwick$"), timeout=5),
                        "Minimize did not hide the window")


class ErrorBox(unittest.TestCase):
    def test_the_box_stands_above_the_always_on_top_window(self):
        desk = Desktop(PLUGIN, WITH_VCARD, tray=False)
        self.addCleanup(desk.close)
        write_hive(desk, 240, 200)  # the window covers the screen's centre
        desk.start([TARNWICK])
        window = desk.wait_window("^tarnwick$")
        x, y, w, h = desk.geometry(window)
        # No notification area: Minimize ends in the error box.
        desk.click(x + w - B - 2 * TITLE + 8, y + V - B + 8)
        self.assertTrue(wait_until(lambda: len(visible(desk, "^tarnwick$")) == 2, timeout=10),
                        "no error box")
        box = next(w for w in visible(desk, "^tarnwick$") if w != window)
        bx, by, bw, bh = desk.geometry(box)
        self.assertTrue(x < bx + bw // 2 < x + w and y < by + bh // 2 < y + h, "box elsewhere")

        def stacking():
            out = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], env=desk.env,
                                 capture_output=True, text=True).stdout
            return [int(w, 16) for w in out.split("#")[-1].replace(",", " ").split()]
        order = stacking()
        self.assertLess(order.index(int(window)), order.index(int(box)), "box under the window")
        props = subprocess.run(["xprop", "-id", box, "_NET_WM_STATE", "WM_TRANSIENT_FOR"],
                               env=desk.env, capture_output=True, text=True).stdout
        self.assertIn("_NET_WM_STATE_ABOVE", props)
        self.assertIn(hex(int(window)), props)

        # A click on the main window (under the box's modal loop) leaves the box on top.
        desk.click(x + B + 10, y + V + 40)
        time.sleep(0.5)
        order = stacking()
        self.assertLess(order.index(int(window)), order.index(int(box)), "box under the window")


class StoredPlace(unittest.TestCase):
    # name, screen, monitors made with xrandr (None: the screen's own), stored place,
    # where the window comes up
    CASES = [
        ("off to the right of the screen", "1024x768", None, (3000, 91), (484, 91)),
        ("partly off to the left", "1024x768", None, (-300, 91), (-300, 91)),
        ("on the second of two monitors", "2048x768",
         ["left 1024/270x768/203+0+0 screen", "right 1024/270x768/203+1024+0 none"],
         (1300, 200), (1300, 200)),
        ("where the second monitor was", "2048x768", ["left 1024/270x768/203+0+0 screen"],
         (1300, 200), (484, 200)),
    ]

    def test_a_title_strip_off_every_monitor_comes_onto_the_nearest(self):
        for name, screen, monitors, stored, expected in self.CASES:
            with self.subTest(name):
                desk = Desktop(PLUGIN, WITH_VCARD, screen=screen)
                self.addCleanup(desk.close)  # one desktop at a time: closed again below
                for monitor in monitors or []:
                    subprocess.run(["xrandr", "--setmonitor", *monitor.split()], env=desk.env,
                                   check=True, capture_output=True)
                write_hive(desk, *stored)
                desk.start([TARNWICK])
                window = desk.wait_window("^tarnwick$")
                self.assertTrue(
                    wait_until(lambda: desk.geometry(window)[:2] == expected, timeout=5),
                    (desk.geometry(window), expected))
                desk.close()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
