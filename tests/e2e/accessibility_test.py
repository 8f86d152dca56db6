"""The real program as a screen reader sees it: under Xvfb with the virtual card and the
accessibility bus on a private session bus, read with pyatspi (screen_reader.py). Every
slider and mute box is named after its strip, the title strip's buttons after what they
do, the options dialog's controls after theirs, and a slider's value is a percentage
that moves the card as a drag does."""

import os
import subprocess
import sys
import unittest

from harness import Desktop, stop, wait_until
from screen_reader import AccessibilityBus

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from login_bus import CONFIG as BUS_CONFIG  # noqa: E402  a bus that activates nothing

TARNWICK, PLUGIN, WITH_VCARD = sys.argv[1:4]
B, V = 4, 23  # frame, non-client height
STRIPS = ["Master", "Wave", "Line-In", "Microphone", "CD", "Midi"]  # the strips' hints


class ScreenReader(unittest.TestCase):
    def setUp(self):
        self.desk = Desktop(PLUGIN, WITH_VCARD)
        self.addCleanup(self.desk.close)
        config = os.path.join(self.desk.dir, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(socket=os.path.join(self.desk.dir, "bus")))
        with open(os.path.join(self.desk.dir, "dbus-daemon.log"), "w") as log:
            bus = subprocess.Popen(["dbus-daemon", "--config-file", config, "--nofork",
                                    "--nopidfile", "--print-address=1"],
                                   stdout=subprocess.PIPE, stderr=log, text=True)
        self.addCleanup(lambda: (stop([bus]), bus.stdout.close()))
        self.desk.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        self.reader = AccessibilityBus(self.desk.env, os.path.join(self.desk.dir, "at-spi.log"))
        self.addCleanup(self.reader.close)
        self.proc = self.desk.start([TARNWICK])
        x, y, self.width, _ = self.desk.geometry(self.desk.wait_window("^tarnwick$"))
        self.client = (x + B, y + V - B)

    def controls(self, window=None):
        """The showing controls as (role, name, description), and the sliders by name."""
        found = [c for c in self.reader.ask("controls", "tarnwick")
                 if c["showing"] and (window is None or c["window"] == window)]
        return found, {c["name"]: c for c in found if c["role"] == "slider"}

    def test_strips_and_buttons_are_named_and_a_slider_sets_its_line(self):
        desk = self.desk
        found, sliders = self.controls()
        roles = [(c["role"], c["name"], c["description"]) for c in found]
        expected = [("slider", f"{s} level", s) for s in STRIPS]
        expected += [("check box", f"{s} mute", s) for s in STRIPS]
        expected += [("push button", n, n) for n in ("Options", "Minimize", "Close")]
        self.assertCountEqual(roles, expected)

        # The value reads as the level in percent, 100 at the top: Wave stands where
        # the card's PCM is.
        wave = sliders["Wave level"]
        self.assertEqual((wave["minimum"], wave["maximum"]), (0, 100))
        self.assertAlmostEqual(wave["value"], desk.level("PCM")[0], delta=1)

        # Set through the Value interface, it writes the card as a drag does.
        for percent in (25, 100, 0, 60):
            self.reader.ask("set", "tarnwick", "Wave level", percent)
            self.assertTrue(wait_until(lambda: abs(desk.level("PCM")[0] - percent) <= 1, 5),
                            (percent, desk.level("PCM")))
            self.assertAlmostEqual(self.controls()[1]["Wave level"]["value"], percent, delta=1)
        # The other lines were left alone, and the PCM switch too.
        self.assertTrue(desk.level("PCM")[1])

        # The options dialog: its buttons and box are named, with a description each.
        desk.click(self.client[0] + 8, self.client[1] + 8)  # the Options button
        dialog = []

        def dialog_shown():
            dialog[:] = self.controls("Options")[0]
            return len(dialog) >= 4
        self.assertTrue(wait_until(dialog_shown, 15), dialog)
        self.assertCountEqual([(c["role"], c["name"]) for c in dialog],
                              [("push button", "OK"), ("push button", "Cancel"),
                               ("push button", "Save startup settings"),
                               ("check box", "Use startup settings")])
        for c in dialog:
            self.assertTrue(c["description"], c)
        desk.xdotool("key", "Escape")
        self.assertTrue(wait_until(lambda: not self.controls("Options")[0], 15))

        # Close: the program ends as usual.
        desk.click(self.client[0] + self.width - 2 * B - 17 + 8, self.client[1] + 8)
        self.assertEqual(self.proc.wait(10), 0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
