"""Fast drags by the title strip on a private desktop (Xvfb, openbox), idle and with
every core busy: the window manager reports each move late, and every drag still ends
exactly at the pointer's travel."""

import os
import subprocess
import sys
import unittest

from harness import Desktop, Pointer, fast_drag, stop, wait_until

TARNWICK, PLUGIN, WITH_VCARD = sys.argv[1:4]
B, V, TITLE = 4, 23, 17  # frame, non-client height, title strip height
DRAGS, STEPS, PAUSE = 25, 30, 0.004


class FastDrags(unittest.TestCase):
    def setUp(self):
        self.desk = Desktop(PLUGIN, WITH_VCARD, tray=False)
        self.addCleanup(self.desk.close)
        self.desk.start([TARNWICK])
        self.window = self.desk.wait_window("^tarnwick$")
        self.assertTrue(wait_until(lambda: self.desk.geometry(self.window)[2] == 544),
                        self.desk.geometry(self.window))
        self.pointer = Pointer(self.desk.display)
        self.addCleanup(self.pointer.close)

    def missed_drags(self):
        """The drags, down and right then back, that ended away from the pointer's
        travel: (drag, the pointer's way, the window's place)."""
        missed = []
        for i in range(DRAGS):
            sign = 1 if i % 2 == 0 else -1
            x, y, _, _ = self.desk.geometry(self.window)
            # Not where the last drag left the pointer: a press waits for the pointer to move.
            at = (x + B + 60 + 20 * (i % 2), y + V - B + TITLE // 2)
            before, after = fast_drag(self.desk, self.pointer, self.window, at,
                                      (3 * sign, 2 * sign), STEPS, PAUSE)
            way = (before[0] + 3 * sign * STEPS, before[1] + 2 * sign * STEPS)
            if after != way:
                missed.append((i, way, after))
        return missed

    def test_each_fast_drag_ends_at_the_pointers_travel(self):
        missed = self.missed_drags()
        self.assertEqual(missed, [], f"{len(missed)} of {DRAGS} drags ended elsewhere")

    def test_the_same_with_every_core_busy(self):
        # One busy loop per core, started here and stopped by their own ids.
        busy = [subprocess.Popen([sys.executable, "-c", "while True: pass"])
                for _ in range(os.cpu_count() or 1)]
        try:
            missed = self.missed_drags()
        finally:
            stop(busy)
        self.assertEqual(missed, [], f"{len(missed)} of {DRAGS} drags ended elsewhere")

if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
