"""tools/vcard/with-vcard: the command takes the wrapper's place, so stopping the wrapper
stops the command, and the card's temporary folder goes once the command has ended."""

import os
import signal
import subprocess
import sys
import time
import unittest

WITH_VCARD, PLUGIN = sys.argv[1:3]

# Prints its process id and the card's configuration, then waits to be stopped.
REPORT_AND_WAIT = 'echo $$ "${ALSA_CONFIG_PATH##*:}"; exec sleep 600'


def wait_until(condition, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


class WithVcard(unittest.TestCase):
    def setUp(self):
        self.env = dict(os.environ, VCARD_PLUGIN=PLUGIN)
        self.env.pop("VCARD_DIR", None)

    def start(self, *argv):
        proc = subprocess.Popen([WITH_VCARD, *argv], env=self.env, stdout=subprocess.PIPE,
                                text=True)
        self.addCleanup(lambda: (proc.poll() is None and proc.kill(), proc.wait(),
                                 proc.stdout.close()))
        return proc

    def test_stopping_the_wrapper_stops_the_command_and_the_folder_goes(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGKILL):
            with self.subTest(signal=sig.name):
                proc = self.start("sh", "-c", REPORT_AND_WAIT)
                pid, conf = proc.stdout.readline().split()
                # One process: the command is the wrapper, not its child.
                self.assertEqual(int(pid), proc.pid)
                folder = os.path.dirname(conf)
                self.assertTrue(os.path.isfile(conf))
                proc.send_signal(sig)
                self.assertEqual(proc.wait(20), -sig)
                self.assertTrue(wait_until(lambda: not os.path.exists(folder)),
                                f"{folder} is still there")

    def test_the_command_sees_the_card_and_its_status_is_the_wrappers(self):
        script = "amixer -D vcard sget Master >/dev/null && exit 3"
        proc = self.start("sh", "-c", script)
        self.assertEqual(proc.wait(60), 3)
        proc = self.start("/nonexistent/command")
        self.assertEqual(proc.wait(60), 127)

    def test_a_kept_folder_stays(self):
        folder = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"with-vcard-test.{os.getpid()}")
        self.addCleanup(subprocess.run, ["rm", "-rf", folder])
        self.env["VCARD_DIR"] = folder
        self.assertEqual(self.start("true").wait(60), 0)
        self.assertTrue(os.path.isfile(os.path.join(folder, "vcard.conf")))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
