"""Minimize to icon mapped, and icon click to window mapped, on a private desktop
(Xvfb, openbox, trayer): medians over a number of rounds."""

import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import Desktop  # noqa: E402

B, V = 4, 23


def visible(desk, cls):
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--class", cls], env=desk.env,
                          capture_output=True, text=True).stdout.split()


def timed(desk, action, done):
    start = time.perf_counter()
    action()
    while not done():
        if time.perf_counter() - start > 5:
            raise RuntimeError("timed out")
    return (time.perf_counter() - start) * 1000


def main():
    tarnwick, plugin, with_vcard = sys.argv[1:4]
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 10
    desk = Desktop(plugin, with_vcard)
    try:
        desk.start([tarnwick])
        window = desk.wait_window("^tarnwick$")
        time.sleep(1)
        hide, show = [], []
        for _ in range(rounds):
            x, y, w, _ = desk.geometry(window)
            desk.xdotool("mousemove", "--sync", x + w - B - 34 + 8, y + V - B + 8)
            hide.append(timed(desk, lambda: desk.xdotool("click", 1),
                              lambda: len(visible(desk, "^TarnwickTray$")) == 1))
            icon = visible(desk, "^TarnwickTray$")[0]
            ix, iy, iw, ih = desk.geometry(icon)
            desk.xdotool("mousemove", "--sync", ix + iw // 2, iy + ih // 2)
            show.append(timed(desk, lambda: desk.xdotool("click", 1),
                              lambda: visible(desk, "^tarnwick$")))
            time.sleep(0.3)  # the tick releases the icon
        for name, values in (("minimize to icon mapped", hide), ("icon click to window mapped", show)):
            print(f"{name}: median {statistics.median(values):.1f} ms "
                  f"[{min(values):.1f}-{max(values):.1f}] over {rounds} rounds "
                  "(includes one xdotool query per poll)")
    finally:
        desk.close()


if __name__ == "__main__":
    main()
