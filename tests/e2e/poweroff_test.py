"""A shut-down started elsewhere, against the fake login service on a private bus: the
program holds logind's delay lock for shutdown while it runs; PrepareForShutdown(true)
runs the exit sequence (settings saved, startup levels back on the card) before the
lock's descriptor is closed, and the program ends with status 0; an exit sequence that
fails shows its error and then lets go of the lock. Without logind nothing is held and
nothing is shown."""

import os
import re
import sys
import time
import unittest

from harness import Desktop, mark_stored_x, start_login_bus, start_with_login_bus, wait_until

TARNWICK, PLUGIN, WITH_VCARD = sys.argv[1:4]
LOCK_ARGS = ["shutdown", "Tarnwick", "puts the startup levels back", "delay"]


def pcm(state):
    """The PCM line's raw level in the card's state file's text."""
    return re.search(r"^PCM Playback Volume=(\d+)", state, re.M).group(1)


class ShutdownDelay(unittest.TestCase):
    def setUp(self):
        self.desk = Desktop(PLUGIN, WITH_VCARD)
        self.addCleanup(self.desk.close)
        self.hive = os.path.join(self.desk.env["XDG_CONFIG_HOME"], "tarnwick", "registry.reg")
        self.state = os.path.join(self.desk.env["VCARD_DIR"], "state")

    def start(self, argv):
        proc = argv()
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        self.desk.wait_window("^tarnwick$")
        self.assertTrue(wait_until(lambda: os.path.exists(self.hive), timeout=5))
        return proc

    def test_a_shutdown_runs_the_exit_sequence_before_the_lock_goes(self):
        bus = start_login_bus(self.desk, watch=[self.hive, self.state])
        self.addCleanup(bus.close)
        proc = self.start(lambda: start_with_login_bus(self.desk, bus, [TARNWICK]))
        locks = bus.wait_locks(1)
        self.assertEqual([(e["event"], e["args"]) for e in locks], [("taken", LOCK_ARGS)])
        with open(self.state) as f:
            startup = pcm(f.read())
        self.desk.amixer("sset", "PCM", "30%")
        wait_until(lambda: False, timeout=0.3)  # a tick shows it on the slider
        mark_stored_x(self.hive)
        time.sleep(0.5)
        self.assertEqual(len(bus.locks()), 1, "the lock went before the shut-down")

        bus.prepare_for_shutdown(True)
        self.assertEqual(proc.wait(10), 0)
        locks = bus.wait_locks(2)
        self.assertEqual([e["event"] for e in locks], ["taken", "released"])
        hive, state = locks[1]["watched_files"]
        # When the lock was closed the settings were saved and the level was back.
        self.assertNotIn('"x"=dword:00000001', hive)
        self.assertEqual(pcm(state), startup)

    def test_a_shutdown_whose_exit_sequence_fails_shows_the_error_and_lets_go(self):
        bus = start_login_bus(self.desk)
        self.addCleanup(bus.close)
        proc = self.start(lambda: start_with_login_bus(self.desk, bus, [TARNWICK]))
        self.assertEqual(len(bus.wait_locks(1)), 1)
        with open(self.hive) as f:
            text = f.read()
        with open(self.hive + ".new", "w") as f:
            f.write(re.sub(r'"master"=dword:[0-9a-f]+\n', "", text))
        os.rename(self.hive + ".new", self.hive)
        bus.prepare_for_shutdown(True)
        box = lambda: self.desk._search("--onlyvisible", "--name", "^Tarnwick$")  # noqa: E731
        self.assertTrue(wait_until(box, timeout=10), "no error box")
        self.assertEqual(len(bus.locks()), 1, "let go before the error was answered")
        self.desk.xdotool("windowactivate", "--sync", box()[0])
        self.desk.xdotool("key", "Return")
        # The shut-down is not held up any longer; the program stays, as after a refusal.
        self.assertEqual([e["event"] for e in bus.wait_locks(2)], ["taken", "released"])
        self.assertIsNone(proc.poll())

    def test_without_logind_nothing_is_held_and_nothing_shown(self):
        for case in ("no system bus", "a bus without logind"):
            with self.subTest(case):
                env = dict(self.desk.env)
                if case == "a bus without logind":
                    bus = start_login_bus(self.desk)
                    bus.stop_fake()
                proc = self.start(lambda: self.desk.start([TARNWICK]))
                time.sleep(1)  # an error box would show by now
                self.assertIsNone(proc.poll())
                self.assertEqual(self.desk._search("--onlyvisible", "--name", "^Tarnwick$"),
                                 [])
                proc.terminate()
                self.assertEqual(proc.wait(10), 0)
                if case == "a bus without logind":
                    self.assertEqual(bus.locks(), [])
                    bus.close()
                self.desk.env = env


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
