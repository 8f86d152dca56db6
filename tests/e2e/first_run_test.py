"""The real program on a private desktop and the virtual card: the first run, a
slider dragged with the mouse, a change made by another program, and closing."""

import os
import sys
import unittest

from harness import Desktop, thumb_shows, wait_until

TARNWICK, PLUGIN, WITH_VCARD = sys.argv[1:4]
STRIPS = ["Master", "PCM", "Line", "Mic", "CD", "Synth"]  # the six strips' elements
MUTED = ["Master", "CD"]  # muted by another program before the first start
B, V, TITLE = 4, 23, 17  # frame, non-client height, title strip height


class FirstRun(unittest.TestCase):
    def setUp(self):
        self.desk = Desktop(PLUGIN, WITH_VCARD)
        self.addCleanup(self.desk.close)
        # Levels another program left before the start.
        for element in STRIPS:
            # The wave line at full level: its thumb stands at the top, where the drag
            # below takes hold of it.
            level = "100%" if element == "PCM" else "40%"
            self.desk.amixer("sset", element, level, "mute" if element in MUTED else "unmute")
        self.before = {element: self.desk.level(element) for element in STRIPS}
        self.proc = self.desk.start([TARNWICK])
        self.window = self.desk.wait_window("tarnwick")
        x, y, self.width, self.height = self.desk.geometry(self.window)
        self.client = (x + B, y + V - B)
        self.q = (self.width - 2 * B) // 6

    def strip_x(self, k):
        return self.client[0] + k * self.q + self.q // 2

    def test_levels_follow_the_mouse_and_other_programs_and_closing_restores_them(self):
        desk = self.desk
        # First run: the present levels become the startup levels; the card is unchanged.
        for element in STRIPS:
            self.assertEqual(desk.level(element), self.before[element], element)
            self.assertEqual(desk.level(element)[1], element not in MUTED, element)
        hive = os.path.join(desk.env["XDG_CONFIG_HOME"], "tarnwick", "registry.reg")
        with open(hive) as f:
            text = f.read()
        for line in ['"x"=dword:00000078', '"width"=dword:00000220', '"usebox"=dword:00000001']:
            self.assertIn(line, text)

        # Drag the Wave thumb (strip 1) from the top halfway down: the card follows.
        slider_top = self.client[1] + TITLE
        slider_height = self.height - V - self.q - TITLE
        desk.drag(self.strip_x(1), slider_top + 6, self.strip_x(1), slider_top + slider_height // 2,
                  window=self.window)
        self.assertTrue(wait_until(lambda: 35 <= desk.level("PCM")[0] <= 65), desk.level("PCM"))

        # Another program sets the wave level; within a tick the slider stands there, so
        # ticking the Wave box (which writes the slider's level with the mute) keeps it.
        # The pointer leaves the window first, so no hint covers the slider.
        desk.xdotool("mousemove", "--sync", 0, 0)
        desk.amixer("sset", "PCM", "20%")
        self.assertTrue(wait_until(lambda: thumb_shows(desk, self.window, 1, 20)),
                        "the slider did not follow the line")
        box_y = slider_top + slider_height + self.q // 2
        desk.click(self.client[0] + 1 * self.q + 7, box_y)
        self.assertTrue(wait_until(lambda: desk.level("PCM")[1] is False), desk.level("PCM"))
        self.assertIn(desk.level("PCM")[0], range(19, 22))

        # Close: the program ends, and the lines are back at the startup levels.
        desk.click(self.client[0] + self.width - 2 * B - 17 + 8, self.client[1] + 8)
        self.assertEqual(self.proc.wait(10), 0)
        for element in STRIPS:
            self.assertEqual(desk.level(element)[0], self.before[element][0], element)
        self.assertEqual(desk.level("PCM")[1], False)  # the Wave box was left ticked
        self.assertEqual(desk.level("Master")[1], False)  # muted before the first start


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
