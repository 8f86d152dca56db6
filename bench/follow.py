"""How fast Tarnwick shows a change another program makes, beside volumeicon: both run at
once on a private Xvfb with openbox and trayer, and for each change the time from the
change to the first new pixels of each window (XDamage on the window and every window
inside it) is taken. First on the virtual card (an `amixer -D vcard -s` that is
already running takes each change from a pipe; volumeicon -d vcard), then on a private
PipeWire with a null sink (`wpctl set-volume`, its start included; both programs on
ALSA's default device). The level goes back and forth
between 20 % and 80 %, so volumeicon's icon changes each time; the gaps between the
changes are random, so they fall anywhere between two of Tarnwick's ticks.
Prints median [min-max] in ms, and how many changes a window did not show within 2 s.

usage: follow.py TARNWICK VCARD_PLUGIN WITH_VCARD
FOLLOW_CHANGES sets the number of changes per device (70)."""

import os
import random
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import unittest

from Xlib import X, display
from Xlib.error import XError
from Xlib.ext import damage

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from harness import Desktop  # noqa: E402
from pipewire_test import SoundServer  # noqa: E402

TARNWICK, PLUGIN, WITH_VCARD = sys.argv[1:4]
CHANGES = int(os.environ.get("FOLLOW_CHANGES", "70"))
TIMEOUT = 2.0  # a window that shows nothing by then missed the change
LEVELS = (20, 80)  # percent


class DamageWatch:
    """Damage of named windows, each with everything inside it, as the X server reports
    each drawing (raw rectangles, so nothing needs to be acknowledged)."""

    def __init__(self, name):
        self.d = display.Display(name)
        if not self.d.has_extension("DAMAGE"):
            raise RuntimeError("the X server has no DAMAGE extension")
        self.d.damage_query_version()
        self.event = self.d.extension_event.DamageNotify
        self.owner = {}  # window id -> name
        self.seen = {}

    def find(self, wm_class, timeout=30):
        """The largest viewable window of this class (volumeicon's is the tray icon)."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            best = None
            for w in self._tree(self.d.screen().root):
                try:
                    names = w.get_wm_class() or ()
                    if wm_class not in names:
                        continue
                    if w.get_attributes().map_state != X.IsViewable:
                        continue
                    g = w.get_geometry()
                except XError:
                    continue
                if g.width > 10 and (best is None or g.width * g.height > best[1]):
                    best = (w, g.width * g.height)
            if best:
                return best[0]
            time.sleep(0.1)
        raise RuntimeError(f"no viewable window of class {wm_class}")

    def _tree(self, w):
        try:
            children = w.query_tree().children
        except XError:
            return
        for c in children:
            yield c
            yield from self._tree(c)

    def watch(self, name, window):
        for w in [window, *self._tree(window)]:
            try:
                if w.get_attributes().win_class != X.InputOutput:
                    continue  # nothing is drawn in an input-only window
            except XError:
                continue
            w.damage_create(damage.DamageReportRawRectangles)
            self.owner[w.id] = name
        self.d.sync()

    def drain(self, since=None):
        while self.d.pending_events():
            e = self.d.next_event()
            if e.type == self.event and since is not None:
                name = self.owner.get(e.drawable.id)
                if name and name not in self.seen:
                    self.seen[name] = time.perf_counter() - since

    def wait(self, names, since):
        """Milliseconds from `since` to each window's first damage; None when none came."""
        self.seen = {}
        deadline = since + TIMEOUT
        while len(self.seen) < len(names):
            self.drain(since)
            left = deadline - time.perf_counter()
            if left <= 0 or len(self.seen) == len(names):
                break
            select.select([self.d.fileno()], [], [], left)
        self.drain(since)
        return {n: (self.seen[n] * 1000 if n in self.seen else None) for n in names}

    def close(self):
        self.d.close()


def summary(values):
    if not values:
        return "no change shown"
    return (f"{statistics.median(values):6.1f} [{min(values):.1f}-{max(values):.1f}] ms, "
            f"{sum(v > 100 for v in values)} over 100 ms")


def follow(desk, label, peer_argv, change):
    """Starts Tarnwick (a first run: it sets nothing) and volumeicon, makes CHANGES
    changes, prints the figures. `change` makes one change; it may hand back the
    process still making it, which is reaped once the windows have shown it."""
    desk.env["XDG_CONFIG_HOME"] = tempfile.mkdtemp(prefix="config.", dir=desk.dir)
    tarnwick = desk.start([TARNWICK])
    peer = desk.start(peer_argv)
    watch = DamageWatch(desk.display)
    try:
        watch.watch("tarnwick", watch.find("tarnwick"))
        watch.watch("volumeicon", watch.find("volumeicon"))
        time.sleep(2)  # both settled
        names = ("tarnwick", "volumeicon")
        times = {n: [] for n in names}
        missed = {n: 0 for n in names}
        behind = []
        rng = random.Random(23)
        for i in range(CHANGES):
            time.sleep(rng.uniform(0.15, 0.55))
            watch.drain()
            start = time.perf_counter()
            running = change(LEVELS[i % 2])
            seen = watch.wait(names, start)
            if running is not None and running.wait(10) != 0:
                raise RuntimeError(f"the change failed: {running.args}")
            for name, ms in seen.items():
                if ms is None:
                    missed[name] += 1
                else:
                    times[name].append(ms)
            if None not in seen.values():
                behind.append(seen["tarnwick"] - seen["volumeicon"])
        print(f"{label}, {CHANGES} changes, from the change to new pixels:")
        for name in names:
            print(f"  {name:<12}{summary(times[name])}"
                  + (f", {missed[name]} not shown within {TIMEOUT:.0f} s" if missed[name]
                     else ""))
        if behind:
            print(f"  {'tarnwick minus volumeicon, change by change':<46}"
                  f"{statistics.median(behind):+6.1f} [{min(behind):+.1f}-{max(behind):+.1f}] ms")
        sys.stdout.flush()
    finally:
        watch.close()
        for p in (tarnwick, peer):
            p.terminate()
            p.wait(10)
            desk.procs.remove(p)


def main():
    desk = Desktop(PLUGIN, WITH_VCARD)
    # The virtual card, in memory as with-vcard keeps it when it chooses the folder.
    card = tempfile.mkdtemp(prefix="tarnwick-follow-vcard.", dir="/dev/shm")
    try:
        desk.env["VCARD_DIR"] = card
        subprocess.run([WITH_VCARD, "true"], env=desk.env, check=True)
        desk.env["ALSA_CONFIG_PATH"] = f"/usr/share/alsa/alsa.conf:{card}/vcard.conf"
        # amixer reads its commands from a pipe, so its start is not in the figure.
        amixer = subprocess.Popen(["amixer", "-q", "-D", "vcard", "-s"], env=desk.env,
                                  stdin=subprocess.PIPE, text=True)

        def by_amixer(pct):
            amixer.stdin.write(f"sset Master {pct}%\n")
            amixer.stdin.flush()

        try:
            follow(desk, "virtual card (a running amixer -s)", ["volumeicon", "-d", "vcard"],
                   by_amixer)
        finally:
            amixer.stdin.close()
            amixer.wait(10)

        try:
            server = SoundServer(os.path.join(desk.dir, "pipewire"), desk.env)
        except unittest.SkipTest as why:
            print(f"PipeWire: not measured ({why})")
            return
        try:
            saved, desk.env = desk.env, server.env
            server.run("wpctl", "set-volume", server.sink, "0.5")
            server.run("wpctl", "set-mute", server.sink, "0")
            # The windows are watched while wpctl runs: they may show the change
            # before wpctl has ended.
            follow(desk, "PipeWire (wpctl, its start included)", ["volumeicon", "-d", "default"],
                   lambda pct: subprocess.Popen(
                       ["wpctl", "set-volume", server.sink, f"{pct / 100:.2f}"],
                       env=server.env, stdout=subprocess.DEVNULL))
            desk.env = saved
        finally:
            server.close()
    finally:
        desk.close()
        shutil.rmtree(card, ignore_errors=True)


if __name__ == "__main__":
    main()
