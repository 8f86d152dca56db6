"""Tarnwick beside a bare Qt window (bench/bare_window.cpp), started alternately under a
private Xvfb with openbox, trayer and the virtual card (its state in /dev/shm), N rounds.
Prints median [min-max] of the time from start to the window mapped (Tarnwick on fresh
settings and on settings present, each of the two first in every other round), then,
from 2 s after the window mapped, the idle task-clock over 10 s and the resident memory
at its end (and the anonymous part of it), each with its difference from and ratio to
the bare window; and the idle ratio taken round by round, and the wakeups a second
(the threads' voluntary context switches) over the same 10 s. The bare window with captions
on its check boxes runs too: it shows what drawing text costs.

usage: side_by_side.py TARNWICK BARE_WINDOW VCARD_PLUGIN WITH_VCARD
SIDE_BY_SIDE_ROUNDS sets N (5)."""

import ctypes
import ctypes.util
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import Desktop  # noqa: E402

TARNWICK, BARE, PLUGIN, WITH_VCARD = sys.argv[1:5]
ROUNDS = int(os.environ.get("SIDE_BY_SIDE_ROUNDS", "5"))
SETTLE = 2.0  # seconds after the window maps before the idle measurement
IDLE = 10.0  # seconds of idle measured

MAP_NOTIFY = 19
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19


class MapWatch:
    """Wakes on every window mapped on the root window (the window manager's frames),
    so the program under test is not slowed by a poll of the X server."""

    def __init__(self, display):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        for name in ("XConnectionNumber", "XPending", "XFlush", "XCloseDisplay"):
            getattr(self.x, name).argtypes = [ctypes.c_void_p]
        self.x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.dpy = self.x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open display {display}")
        self.x.XSelectInput(self.dpy, self.x.XDefaultRootWindow(self.dpy),
                            SUBSTRUCTURE_NOTIFY_MASK)
        self.x.XFlush(self.dpy)
        self.fd = self.x.XConnectionNumber(self.dpy)
        self.event = (ctypes.c_long * 24)()  # XEvent is 24 longs

    def drain(self):
        """Answers whether a map was among the events queued."""
        mapped = False
        while self.x.XPending(self.dpy):
            self.x.XNextEvent(self.dpy, self.event)
            mapped |= ctypes.c_int.from_buffer(self.event).value == MAP_NOTIFY
        return mapped

    def wait(self, timeout):
        """Waits up to timeout seconds for a map; answers the time it was seen."""
        if self.drain():
            return time.perf_counter()
        select.select([self.fd], [], [], timeout)
        seen = time.perf_counter()
        return seen if self.drain() else None

    def close(self):
        self.x.XCloseDisplay(self.dpy)


def visible(desk, wm_class):
    return bool(subprocess.run(["xdotool", "search", "--onlyvisible", "--class", wm_class],
                               env=desk.env, capture_output=True).stdout.strip())


def perf_works():
    try:
        return subprocess.run(["perf", "stat", "-e", "task-clock", "true"],
                              capture_output=True).returncode == 0
    except OSError:
        return False


def task_clock_ms(pid, use_perf):
    """CPU time the process spends over the next IDLE seconds, in milliseconds."""
    if use_perf:
        out = subprocess.run(["perf", "stat", "-x,", "-e", "task-clock", "-p", str(pid), "--",
                              "sleep", str(IDLE)], capture_output=True, text=True).stderr
        for line in out.splitlines():
            fields = line.split(",")
            if len(fields) > 2 and fields[2].startswith("task-clock"):
                return float(fields[0])
        raise RuntimeError(f"perf stat said: {out}")
    ticks = os.sysconf("SC_CLK_TCK")

    def cpu():
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) * 1000 / ticks  # utime + stime

    before = cpu()
    time.sleep(IDLE)
    return cpu() - before


def sleeps(pid):
    """How often the process's threads went to sleep so far (each sleep ends in a wake):
    their voluntary context switches."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as f:
                total += next(int(line.split()[1]) for line in f
                              if line.startswith("voluntary_ctxt_switches"))
        except (FileNotFoundError, StopIteration):
            pass  # a thread that ended meanwhile
    return total


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmRSS"))


def anonymous_kib(pid):
    """The process's own memory (heap, stacks, written pages): resident memory less
    the clean pages of the files it maps, which stay in the page cache either way."""
    with open(f"/proc/{pid}/smaps_rollup") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("Anonymous:"))


class Run:
    """One start of a program: time to its window mapped, then optionally its idle CPU
    and resident memory; the program is stopped after."""

    def __init__(self, desk, watch, argv, wm_class, idle, use_perf):
        watch.drain()
        start = time.perf_counter()
        proc = desk.start(argv)
        try:
            self.mapped_ms = None
            looked = start
            while self.mapped_ms is None:
                left = 30 - (time.perf_counter() - start)  # a busy machine
                if left <= 0:
                    raise RuntimeError(f"{wm_class} did not map")
                seen = watch.wait(min(left, 0.25))
                # Looked at on each map, and now and then in case one went unseen.
                if not seen and time.perf_counter() - looked < 0.25:
                    continue
                looked = time.perf_counter()
                if visible(desk, wm_class):
                    self.mapped_ms = ((seen or looked) - start) * 1000
            if idle:
                time.sleep(SETTLE)
                before = sleeps(proc.pid)
                self.cpu_ms = task_clock_ms(proc.pid, use_perf)
                self.wakeups = (sleeps(proc.pid) - before) / IDLE
                self.rss_kib = rss_kib(proc.pid)
                self.anon_kib = anonymous_kib(proc.pid)
        finally:
            proc.terminate()
            proc.wait(10)
            desk.procs.remove(proc)


def summary(values):
    return f"{statistics.median(values):8.1f} [{min(values):.1f}-{max(values):.1f}]"


def row(label, values, bare, unit):
    line = f"  {label:<44}{summary(values):>26} {unit:<3}"
    if bare is not None:
        m, b = statistics.median(values), statistics.median(bare)
        line += f" {m - b:+7.1f} {unit:<3}" + (f" x{m / b:.2f}" if b else "")
    print(line)


def main():
    use_perf = perf_works()
    desk = Desktop(PLUGIN, WITH_VCARD)
    # The card's state in memory, as with-vcard keeps it when it chooses the folder.
    card = tempfile.mkdtemp(prefix="tarnwick-bench-vcard.", dir="/dev/shm")
    watch = None
    try:
        desk.env["VCARD_DIR"] = card
        subprocess.run([WITH_VCARD, "true"], env=desk.env, check=True)
        desk.env["ALSA_CONFIG_PATH"] = f"/usr/share/alsa/alsa.conf:{card}/vcard.conf"
        settings = desk.env["XDG_CONFIG_HOME"]
        watch = MapWatch(desk.display)
        bare, captioned, first, later = [], [], [], []
        for n in range(ROUNDS):
            bare.append(Run(desk, watch, [BARE], "bare_window", True, use_perf))
            captioned.append(Run(desk, watch, [BARE, "--captions"], "bare_window", True,
                                 use_perf))
            # The two starts take turns at coming right after the bare windows, whose
            # libraries and X traffic leave the caches colder for the next start.
            first_goes_first = n % 2 == 0
            if not first_goes_first:
                later.append(Run(desk, watch, [TARNWICK], "tarnwick", True, use_perf))
            shutil.rmtree(settings, ignore_errors=True)
            first.append(Run(desk, watch, [TARNWICK], "tarnwick", False, use_perf))
            if first_goes_first:
                later.append(Run(desk, watch, [TARNWICK], "tarnwick", True, use_perf))
            print(f"round {n + 1}/{ROUNDS}: bare {bare[-1].mapped_ms:.1f} ms, captioned "
                  f"{captioned[-1].mapped_ms:.1f} ms, first "
                  f"{first[-1].mapped_ms:.1f} ms, later {later[-1].mapped_ms:.1f} ms",
                  file=sys.stderr)
        clock = "perf stat task-clock" if use_perf else "utime+stime"
        mapped = "start to window mapped"
        memory = f"resident memory {SETTLE + IDLE:.0f} s in"
        private = "  of it anonymous (heap, stacks, written)"
        cpu = f"idle CPU over {IDLE:.0f} s ({clock})"
        wakes = "  wakeups a second over the same 10 s"
        b_map, b_mem, b_cpu = ([r.mapped_ms for r in bare], [r.rss_kib for r in bare],
                               [r.cpu_ms for r in bare])
        b_anon = [r.anon_kib for r in bare]
        print(f"side by side, {ROUNDS} rounds, median [min-max]; difference from and ratio "
              f"to the bare window's median")
        print("bare Qt window:")
        row(mapped, b_map, None, "ms")
        row(memory, b_mem, None, "KiB")
        row(private, b_anon, None, "KiB")
        row(cpu, b_cpu, None, "ms")
        b_wake = [r.wakeups for r in bare]
        row(wakes, b_wake, None, "/s")
        print("bare Qt window, check boxes with captions:")
        row(mapped, [r.mapped_ms for r in captioned], b_map, "ms")
        row(memory, [r.rss_kib for r in captioned], b_mem, "KiB")
        row(private, [r.anon_kib for r in captioned], b_anon, "KiB")
        row(cpu, [r.cpu_ms for r in captioned], b_cpu, "ms")
        row(wakes, [r.wakeups for r in captioned], b_wake, "/s")
        print("tarnwick:")
        row(mapped + ", first run", [r.mapped_ms for r in first], b_map, "ms")
        row(mapped + ", later run", [r.mapped_ms for r in later], b_map, "ms")
        row(memory, [r.rss_kib for r in later], b_mem, "KiB")
        row(private, [r.anon_kib for r in later], b_anon, "KiB")
        row(cpu, [r.cpu_ms for r in later], b_cpu, "ms")
        row(wakes, [r.wakeups for r in later], b_wake, "/s")
        # The machine's own cost of a wake moves from round to round by more than the
        # tick costs; a round's two figures share it. Without perf, a bare window's
        # idle time can round to nothing: that round has no ratio.
        paired = [t.cpu_ms / b.cpu_ms for t, b in zip(later, bare) if b.cpu_ms > 0]
        if paired:
            print(f"  {'idle CPU, ratio to the bare window round by round':<44}"
                  f"{statistics.median(paired):8.2f} [{min(paired):.2f}-{max(paired):.2f}]")
        f, lt = (statistics.median(r.mapped_ms for r in first),
                 statistics.median(r.mapped_ms for r in later))
        print(f"  first run minus later run: {f - lt:+.1f} ms")
    finally:
        if watch:
            watch.close()
        desk.close()
        shutil.rmtree(card, ignore_errors=True)


if __name__ == "__main__":
    main()
