"""Session managers that misbehave, one row each, against the real program under a private
Xvfb: a scriptable manager on libSM's server side (tests/support/fake_session_manager.cpp)
registers the program, then sends half a header and falls silent, sends garbage, announces
a 2 GiB message, closes its end right after a checkpoint or a die, or sends Pings without
end and never reads the answers. Whatever it does, the window answers a click within 1 s
throughout; where the program runs on, it is alive 3 s later (20 s of Pings later) and
SIGTERM saves the state and exits 0; a die ends it with status 0, never with SIGPIPE; the
manager that never reads has been dropped."""

import os
import select
import signal
import subprocess
import sys
import time
import unittest

from harness import Desktop, mark_stored_x, wait_until

TARNWICK, PLUGIN, WITH_VCARD, FAKE_MANAGER = sys.argv[1:5]
B = 4  # frame
ANSWER_S = 1.0  # a click on the window shows on the card within this time
WATCH_S = 3.0  # how long the program is watched after the manager misbehaved
FLOOD_S = 20.0  # the same for the manager that sends Pings without end


class FakeManager:
    """The fake session manager in MODE, its address read from its first line."""

    def __init__(self, desk, mode):
        with open(os.path.join(desk.dir, "manager.log"), "w") as log:
            self.proc = subprocess.Popen([FAKE_MANAGER, mode], stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, stderr=log, text=True,
                                         bufsize=1)
        first = self.line(10)
        if not first.startswith("SESSION_MANAGER="):
            raise RuntimeError(f"the fake session manager did not start: {first!r}")
        self.address = first.split("=", 1)[1]

    def line(self, timeout):
        """Its next line of output, or "" if none comes within timeout seconds."""
        if not select.select([self.proc.stdout], [], [], timeout)[0]:
            return ""
        return self.proc.stdout.readline().strip()

    def misbehave(self):
        """Cues the misbehaviour; answers its report."""
        self.proc.stdin.write("now\n")
        self.proc.stdin.flush()
        return self.line(10)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.proc.stdin.close()
        self.proc.stdout.close()


class MisbehavingSessionManager(unittest.TestCase):
    def setUp(self):
        self.desk = Desktop(PLUGIN, WITH_VCARD, tray=False)
        self.addCleanup(self.desk.close)
        self.hive = os.path.join(self.desk.env["XDG_CONFIG_HOME"], "tarnwick", "registry.reg")

    def program_log(self):
        text = ""
        for name in ("tarnwick.log", "manager.log"):
            path = os.path.join(self.desk.dir, name)
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    text += f"\n--- {name}\n{f.read()[-2000:]}"
        return text

    def assert_answers_a_click(self):
        """Clicks the Wave box: the card's switch follows within a second."""
        x, y, w, h = self.place
        q = (w - 2 * B) // 6
        before = self.desk.level("PCM")[1]
        # xdotool's --sync waits long for a move to where the pointer already is.
        self.desk.xdotool("mousemove", 0, 0)
        self.desk.click(x + B + q + 7, y + h - B - q // 2)
        self.assertTrue(wait_until(lambda: self.desk.level("PCM")[1] != before, timeout=ANSWER_S,
                                   step=0.02),
                        f"no answer to a click within {ANSWER_S} s (exit status "
                        f"{self.proc.poll()}){self.program_log()}")

    def run_row(self, mode, runs_on, watch_s, then_says):
        manager = FakeManager(self.desk, mode)
        self.addCleanup(manager.close)
        # The program's ICE authority file is a private one, and empty.
        self.desk.env.update(SESSION_MANAGER=manager.address,
                             ICEAUTHORITY=os.path.join(self.desk.dir, "ice-authority"))
        proc = self.proc = self.desk.start([TARNWICK])
        # Where the window stands, read once: the program may die under a later read.
        self.place = self.desk.geometry(self.desk.wait_window("^tarnwick$"))
        self.assertTrue(wait_until(lambda: os.path.exists(self.hive), timeout=5))
        self.assertEqual(manager.line(20), "registered",
                         f"the program never registered{self.program_log()}")
        self.assert_answers_a_click()
        self.assertEqual(manager.misbehave(), "misbehaved", self.program_log())

        if not runs_on:
            self.assertEqual(proc.wait(20), 0, self.program_log())
            return
        watched = time.time()
        while time.time() - watched < watch_s:
            self.assert_answers_a_click()
        self.assertIsNone(proc.poll(), f"the program ended{self.program_log()}")
        if then_says:
            self.assertEqual(manager.line(1), then_says, self.program_log())

        x = self.place[0]
        mark_stored_x(self.hive)
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(10), 0, self.program_log())
        with open(self.hive) as f:
            self.assertIn(f'"x"=dword:{x:08x}', f.read())


# name: (what the manager does once the program has registered, whether the program runs
# on (a die ends it), how long it is watched then, what the manager says by then)
ROWS = {
    "half_a_header_then_silence": ("half-header", True, WATCH_S, None),
    "garbage": ("garbage", True, WATCH_S, None),
    "error_announcing_2_gib": ("oversized", True, WATCH_S, None),
    "checkpoint_then_close": ("checkpoint", True, WATCH_S, None),
    "die_then_close": ("die", False, 0, None),
    # The answers fill the socket: the program has cut the manager off, not waited on it.
    "pings_never_read": ("flood", True, FLOOD_S, "cut off"),
}


def make_row(*row):
    def test(self):
        self.run_row(*row)
    return test


for row_name, row in ROWS.items():
    setattr(MisbehavingSessionManager, f"test_{row_name}", make_row(*row))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[5:])  # then the tests to run, if any
