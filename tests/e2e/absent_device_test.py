"""A first start without its sound device, then a start with it, on the real program
and the virtual card: no startup level is made up for a device that was not there."""

import os
import re
import signal
import sys
import unittest

from harness import Desktop

TARNWICK, PLUGIN, WITH_VCARD = sys.argv[1:4]


class AbsentDevice(unittest.TestCase):
    def setUp(self):
        self.desk = Desktop(PLUGIN, WITH_VCARD)
        self.addCleanup(self.desk.close)
        self.hive = os.path.join(self.desk.env["XDG_CONFIG_HOME"], "tarnwick", "registry.reg")

    def run_once(self, devices):
        """Starts the program on the device list, waits for its window, ends it as the
        session would (SIGTERM: state saved, startup levels back) and answers its status."""
        desk = self.desk
        desk.env["TARNWICK_ALSA_DEVICES"] = devices
        proc = desk.start([TARNWICK])
        desk.wait_window("tarnwick")
        proc.send_signal(signal.SIGTERM)
        return proc.wait(20)

    def stored_master(self):
        with open(self.hive) as f:
            return re.search(r'^"master"=(.*)$', f.read(), re.M).group(1)

    def test_the_next_start_keeps_the_users_level_and_takes_it(self):
        desk = self.desk
        desk.amixer("sset", "Master", "30%")  # the user's level
        self.assertEqual(self.run_once("nosuchdevice"), 0)
        self.assertEqual(self.stored_master(), '"not yet read from the card"')
        with open(os.path.join(desk.dir, "tarnwick.log")) as f:
            self.assertIn("no mixer device was found", f.read())

        # On the card: Master stays at 30 %, at the start and after the close.
        self.assertEqual(self.run_once("vcard"), 0)
        self.assertEqual(desk.level("Master")[0], 30)
        stored = self.stored_master()
        self.assertRegex(stored, r"^dword:[0-9a-f]{8}$")
        position = int(stored[len("dword:"):], 16)
        self.assertAlmostEqual((65535 - position) * 100 / 65535, 30, delta=1)

        # And that level is now the startup level a later close puts back.
        desk.amixer("sset", "Master", "80%")
        self.assertEqual(self.run_once("vcard"), 0)
        self.assertEqual(desk.level("Master")[0], 30)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
