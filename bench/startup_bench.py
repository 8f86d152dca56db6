"""Start-up to the window mapped, under a private Xvfb with a window manager: Tarnwick
on the virtual card (a later run: the settings exist) beside xlogo, a minimal X
program, measured in the same run. Prints medians, their ratio and Tarnwick's peak
resident memory."""

import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import Desktop  # noqa: E402

TARNWICK, PLUGIN, WITH_VCARD = sys.argv[1:4]
RUNS = int(os.environ.get("STARTUP_RUNS", "10"))


def time_to_map(desk, argv, wm_class):
    """Milliseconds from start to a visible window, and the peak RSS in KiB."""
    start = time.perf_counter()
    proc = desk.start(argv)
    # Polled: xdotool's own --sync waits half a second between looks.
    while not subprocess.run(["xdotool", "search", "--onlyvisible", "--class", wm_class],
                             env=desk.env, capture_output=True).stdout.strip():
        if time.perf_counter() - start > 10:
            raise RuntimeError(f"{wm_class} did not map")
    elapsed = (time.perf_counter() - start) * 1000
    time.sleep(0.3)
    with open(f"/proc/{proc.pid}/status") as f:
        rss = next(int(line.split()[1]) for line in f if line.startswith("VmHWM"))
    proc.terminate()
    proc.wait(5)
    desk.procs.remove(proc)
    return elapsed, rss


def main():
    desk = Desktop(PLUGIN, WITH_VCARD)
    try:
        time_to_map(desk, [TARNWICK], "tarnwick")  # first run writes the settings
        tarnwick, xlogo, rss = [], [], []
        for _ in range(RUNS):  # side by side, interleaved
            ms, kib = time_to_map(desk, [TARNWICK], "tarnwick")
            tarnwick.append(ms)
            rss.append(kib)
            xlogo.append(time_to_map(desk, ["xlogo"], "xlogo")[0])
        t, x = statistics.median(tarnwick), statistics.median(xlogo)
        print(f"startup to window mapped, median of {RUNS}: tarnwick {t:.1f} ms, "
              f"xlogo {x:.1f} ms, ratio {t / x:.2f}")
        print(f"tarnwick peak RSS: median {statistics.median(rss) / 1024:.1f} MiB")
    finally:
        desk.close()


if __name__ == "__main__":
    main()
