"""A settings save that fails as the real program ends, on a private desktop with the fake
login service on a private bus: the settings folder on a small private tmpfs filled to
the last byte, or a folder made read-only. SIGTERM, a click on Close and a hot key
(Ctrl+Alt+F12, then the SIGTERM a shut-down brings) each put the startup level back on
the card and end the program with status 0 within 10 s; the file stays as it was; the
reason, the file's path and the system's words, is told once: in a box for Close, on
standard error otherwise. The hot key's call still reaches the login service, made once
the level is back."""

import ctypes
import errno
import os
import re
import signal
import sys
import time
import unittest

from harness import Desktop, free_console_keys, start_login_bus, start_with_login_bus, wait_until

TARNWICK, PLUGIN, WITH_VCARD = sys.argv[1:4]
B, V = 4, 23  # frame, non-client height
END_S = 10  # from the closer's act to the program's end
STARTUP, MOVED = 78, 10  # PCM's level when the program starts, and set while it runs

# name: (what is done to the settings folder, the system's words for it)
FAULTS = {
    "disk_full": ("fill", "No space left on device"),
    "read_only_folder": ("read-only", "Permission denied (its folder is read-only)"),
}
CLOSERS = ("sigterm", "close_button", "hot_key")


def enter_private_mounts():
    """Puts this process, and all it starts, in a mount namespace of its own, so the
    tmpfs mounted here is seen by no one else; False where the system allows none."""
    libc = ctypes.CDLL(None, use_errno=True)
    clone_newns, clone_newuser = 0x00020000, 0x10000000
    if os.geteuid() == 0:
        if libc.unshare(clone_newns) != 0:
            return False
    else:
        uid, gid = os.geteuid(), os.getegid()
        if libc.unshare(clone_newuser | clone_newns) != 0:
            return False
        for name, text in (("setgroups", "deny"), ("uid_map", f"{uid} {uid} 1"),
                           ("gid_map", f"{gid} {gid} 1")):
            with open(f"/proc/self/{name}", "w") as f:
                f.write(text)
    ms_rec, ms_private = 0x4000, 0x40000
    return libc.mount(None, b"/", None, ms_rec | ms_private, None) == 0


def mount_tmpfs(folder, size):
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.mount(b"tmpfs", folder.encode(), b"tmpfs", 0,
                  f"size={size},mode=0700".encode()) != 0:
        raise OSError(ctypes.get_errno(), f"cannot mount a tmpfs on {folder}")


def unmount(folder):
    mnt_detach = 2
    ctypes.CDLL(None, use_errno=True).umount2(folder.encode(), mnt_detach)


def fill(folder):
    """Writes a file into folder until its file system has no byte left."""
    block = b"f" * 4096
    with open(os.path.join(folder, "filler"), "wb", buffering=0) as f:
        try:
            while True:
                f.write(block)
        except OSError as e:
            if e.errno != errno.ENOSPC:
                raise


def describe(call):
    return " ".join([call["service"], call["method"]] + [str(a) for a in call["args"]])


def pcm(state):
    """The PCM line's raw level in the card's state file's text."""
    return re.search(r"^PCM Playback Volume=(\d+)", state, re.M).group(1)


class FailedSave(unittest.TestCase):
    def setUp(self):
        self.desk = Desktop(PLUGIN, WITH_VCARD, tray=False)
        self.addCleanup(self.desk.close)
        self.folder = os.path.join(self.desk.env["XDG_CONFIG_HOME"], "tarnwick")
        self.hive = os.path.join(self.folder, "registry.reg")
        self.state = os.path.join(self.desk.env["VCARD_DIR"], "state")
        self.bus = start_login_bus(self.desk, watch=[self.hive, self.state])
        self.addCleanup(self.bus.close)
        free_console_keys(self.desk)
        os.makedirs(self.folder)
        mount_tmpfs(self.folder, "256k")
        self.addCleanup(unmount, self.folder)
        self.addCleanup(os.chmod, self.folder, 0o700)

    def told(self):
        """The lines on the program's standard error that give the reason."""
        with open(os.path.join(self.desk.dir, "tarnwick.log"), errors="replace") as f:
            return [line.rstrip("\n") for line in f if "cannot save" in line]

    def boxes(self):
        return self.desk._search("--onlyvisible", "--name", "^Tarnwick$")

    def run_case(self, fault, closer):
        spoil, words = FAULTS[fault]
        self.desk.amixer("sset", "PCM", f"{STARTUP}%")
        proc = start_with_login_bus(self.desk, self.bus, [TARNWICK])
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        window = self.desk.wait_window("^tarnwick$")
        # The first run stores the card's levels as the startup levels.
        self.assertTrue(wait_until(lambda: os.path.exists(self.hive), timeout=5))
        x, y, w, _ = self.desk.geometry(window)
        with open(self.state) as f:
            startup = pcm(f.read())
        level = self.desk.level("PCM")[0]
        self.desk.amixer("sset", "PCM", f"{MOVED}%")
        # Moved by its title strip, so the exit sequence has a place to save.
        self.desk.drag(x + 60, y + 27, x + 160, y + 127, window=window)
        self.assertTrue(wait_until(lambda: self.desk.geometry(window)[:2] == (x + 100, y + 100)))
        x, y = x + 100, y + 100
        if spoil == "fill":
            fill(self.folder)
        else:
            os.chmod(self.folder, 0o555)
        with open(self.hive, "rb") as f:
            before = f.read()

        acted = time.time()
        if closer == "sigterm":
            proc.send_signal(signal.SIGTERM)
        elif closer == "close_button":
            self.desk.click(x + w - B - 17 + 8, y + V - B + 8)
            self.assertTrue(wait_until(self.boxes, timeout=END_S), "no box")
            self.assertEqual(len(self.boxes()), 1)
            # Told once the level is back, which it stays while the box waits.
            self.assertEqual(self.desk.level("PCM")[0], level)
            self.desk.xdotool("windowactivate", "--sync", self.boxes()[0], "key", "Return")
        else:
            self.desk.xdotool("key", "ctrl+alt+F12")
            calls = self.bus.wait_calls(1, timeout=END_S)
            self.assertEqual([describe(c) for c in calls], ["login1 PowerOff True"])
            hive_then, state_then = calls[0]["watched_files"]
            self.assertEqual(pcm(state_then), startup, "the call came before the level")
            self.assertEqual(hive_then.encode(), before)
            self.assertIsNone(proc.poll())  # it runs on until the shut-down ends it
            proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(max(0.1, acted + END_S - time.time())), 0)

        self.assertEqual(self.desk.level("PCM")[0], level)
        with open(self.hive, "rb") as f:
            self.assertEqual(f.read(), before)
        self.assertFalse(os.path.exists(self.hive + ".tmp"))
        said = [f"tarnwick: cannot save {self.hive}: {words}"]
        self.assertEqual(self.told(), [] if closer == "close_button" else said)
        self.assertEqual(len(self.bus.calls()), 1 if closer == "hot_key" else 0)


def make_case(fault, closer):
    def test(self):
        self.run_case(fault, closer)
    return test


for fault_name in FAULTS:
    for closer_name in CLOSERS:
        setattr(FailedSave, f"test_{fault_name}_{closer_name}", make_case(fault_name, closer_name))


if __name__ == "__main__":
    if not enter_private_mounts():
        print("no private mount namespace here: no tmpfs of the test's own", file=sys.stderr)
        sys.exit(1)
    unittest.main(argv=sys.argv[:1] + sys.argv[4:])
