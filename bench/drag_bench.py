"""Fast drags by the title strip on a private desktop (Xvfb, openbox), on an idle
machine and with a busy loop on every core: how many of them end exactly at the
pointer's travel, side by side. Each drag is 30 steps of (3, 2) pixels, 4 ms apart."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import Desktop, Pointer, fast_drag, stop, wait_until  # noqa: E402

B, V, TITLE = 4, 23, 17
STEPS, PAUSE = 30, 0.004


def drags(desk, pointer, window, count):
    """How many of count drags, down and right then back, end at the pointer's way; and
    the largest miss in pixels."""
    exact, worst = 0, 0
    for i in range(count):
        sign = 1 if i % 2 == 0 else -1
        x, y, _, _ = desk.geometry(window)
        # Not where the last drag left the pointer: a press waits for the pointer to move.
        at = (x + B + 60 + 20 * (i % 2), y + V - B + TITLE // 2)
        before, after = fast_drag(desk, pointer, window, at, (3 * sign, 2 * sign), STEPS, PAUSE)
        way = (before[0] + 3 * sign * STEPS, before[1] + 2 * sign * STEPS)
        miss = max(abs(after[0] - way[0]), abs(after[1] - way[1]))
        exact += miss == 0
        worst = max(worst, miss)
    return exact, worst


def main():
    tarnwick, plugin, with_vcard = sys.argv[1:4]
    count = int(sys.argv[4]) if len(sys.argv) > 4 else 25
    desk = Desktop(plugin, with_vcard, tray=False)
    pointer = None
    try:
        desk.start([tarnwick])
        window = desk.wait_window("^tarnwick$")
        wait_until(lambda: desk.geometry(window)[2] == 544)
        pointer = Pointer(desk.display)
        results = [("idle", drags(desk, pointer, window, count))]
        # One busy loop per core, started here and stopped by their own ids.
        busy = [subprocess.Popen([sys.executable, "-c", "while True: pass"])
                for _ in range(os.cpu_count() or 1)]
        try:
            results.append((f"{len(busy)} busy loops", drags(desk, pointer, window, count)))
        finally:
            stop(busy)
        for name, (exact, worst) in results:
            print(f"{name}: {exact} of {count} drags exact, largest miss {worst} px")
    finally:
        if pointer:
            pointer.close()
        desk.close()


if __name__ == "__main__":
    main()
