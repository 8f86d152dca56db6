"""The keyboard on the real program: Tab walks the strips in the designed order, Page
Down on a focused slider moves its line, Space toggles a focused mute box."""

import re
import sys
import time
import unittest

from harness import Desktop, wait_until

TARNWICK, PLUGIN, WITH_VCARD = sys.argv[1:4]
STRIPS = ["Master", "PCM", "Line", "Mic", "CD", "Synth"]  # the six strips' elements


class Keyboard(unittest.TestCase):
    def setUp(self):
        self.desk = Desktop(PLUGIN, WITH_VCARD)
        self.addCleanup(self.desk.close)
        for element in STRIPS:
            self.desk.amixer("sset", element, "50%", "unmute")
        self.proc = self.desk.start([TARNWICK])
        self.window = self.desk.wait_window("^tarnwick$")
        self.desk.xdotool("windowactivate", "--sync", self.window)
        self.assertTrue(wait_until(
            lambda: self.desk.xdotool("getwindowfocus").strip() == self.window),
            "the window never took the keyboard focus")

    def raw(self, element):
        """The first playback channel's raw value: one step of a fine range may not
        show in the percentage."""
        out = self.desk.amixer("sget", element)
        return int(re.search(r"Playback (\d+) \[", out).group(1))

    def keys(self, *names):
        for name in names:
            self.desk.xdotool("key", name)
            time.sleep(0.05)

    def test_tab_order_page_keys_and_space(self):
        desk = self.desk
        before = {element: (self.raw(element), desk.level(element)[1]) for element in STRIPS}
        # The first control in the tab order has the focus: the master slider. One Tab
        # takes it to the wave slider, whose Page Down lowers the PCM line.
        self.keys("Tab", "Next")
        self.assertTrue(wait_until(lambda: self.raw("PCM") < before["PCM"][0]), self.raw("PCM"))
        for element in ("Master", "Line", "Mic", "CD", "Synth"):
            self.assertEqual((self.raw(element), desk.level(element)[1]), before[element], element)

        # Four more Tabs reach the last slider, then the six mute boxes: the CD box is
        # the fifth of them, and Space mutes its line.
        self.keys(*["Tab"] * (4 + 5), "space")
        self.assertTrue(wait_until(lambda: desk.level("CD")[1] is False), desk.level("CD"))
        self.assertEqual(desk.level("Mic")[1], True)
        self.assertEqual(desk.level("Synth")[1], True)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
