"""Faults from outside on the real program: the X server going away under it, a
settings file that cannot be read."""

import os
import sys
import unittest

from harness import Desktop, wait_until

TARNWICK, PLUGIN, WITH_VCARD = sys.argv[1:4]


class Faults(unittest.TestCase):
    def setUp(self):
        self.desk = Desktop(PLUGIN, WITH_VCARD)
        self.addCleanup(self.desk.close)

    def test_the_x_server_going_away_saves_the_state_and_exits_0(self):
        desk = self.desk
        desk.amixer("sset", "PCM", "60%")
        proc = desk.start([TARNWICK])
        window = desk.wait_window("^tarnwick$")
        self.assertTrue(wait_until(lambda: desk.geometry(window)[2] == 544), "not laid out")
        x, y, _, _ = desk.geometry(window)
        desk.drag(x + 60, y + 27, x + 160, y + 127, window=window)  # by the title strip
        self.assertTrue(wait_until(lambda: desk.geometry(window)[:2] == (x + 100, y + 100)))
        desk.amixer("sset", "PCM", "20%")  # moved by someone else; the startup level is 60%

        xvfb = desk.procs[0]
        xvfb.kill()
        xvfb.wait()
        self.assertEqual(proc.wait(10), 0)
        with open(os.path.join(desk.env["XDG_CONFIG_HOME"], "tarnwick", "registry.reg")) as f:
            text = f.read()
        self.assertIn(f'"x"=dword:{x + 100:08x}', text)
        self.assertIn(f'"y"=dword:{y + 100:08x}', text)
        self.assertIn(desk.level("PCM")[0], range(59, 62))

    def test_an_unreadable_settings_file_is_told_on_screen_and_kept(self):
        desk = self.desk
        folder = os.path.join(desk.env["XDG_CONFIG_HOME"], "tarnwick")
        os.makedirs(folder)
        broken = ("Windows Registry Editor Version 5.00\n\n"
                  "[HKEY_CURRENT_USER\\Software\\Tarnwick]\n\"x\"=dword:7g\n")
        with open(os.path.join(folder, "registry.reg"), "w") as f:
            f.write(broken)
        proc = desk.start([TARNWICK])
        # The error box, captioned with the program's title, comes before the window.
        boxes = []
        self.assertTrue(wait_until(lambda: boxes.extend(
            desk._search("--onlyvisible", "--name", "^Tarnwick$")) or boxes), "no box")
        desk.xdotool("windowactivate", "--sync", boxes[0], "key", "Return")
        self.assertTrue(wait_until(
            lambda: not desk._search("--onlyvisible", "--name", "^Tarnwick$")), "box stays")
        window = desk.wait_window("^tarnwick$")
        x, y, w, _ = desk.geometry(window)
        desk.click(x + w - 4 - 17 + 8, y + 19 + 8)  # Close
        self.assertEqual(proc.wait(10), 0)
        with open(os.path.join(folder, "registry.reg")) as f:
            self.assertEqual(f.read(), broken)
        with open(os.path.join(desk.dir, "tarnwick.log")) as f:
            said = [line for line in f if "registry.reg" in line]
        self.assertEqual(len(said), 1, said)
        self.assertIn("registry.reg:4: ", said[0])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
