"""The soak: Tarnwick under Xvfb for a while, the virtual card changed every 50 ms by
another program and the window hidden to the tray and brought back every 10 s. Prints
resident memory over time, error boxes seen and the exit.

Two modes, each on a desktop of its own, so `make soak` runs them side by side:
- plain: the program as users run it (glibc's allocator). Its resident memory is the
  figure that must not grow by more than 1 MiB.
- lsan: the stand-alone LeakSanitizer preloaded, which reports what is left unfreed at
  the end. Its allocator keeps freed blocks in per-size caches, so its resident memory
  says more about that allocator than about the program and is printed, not judged.

usage: soak.py TARNWICK VCARD_PLUGIN WITH_VCARD [MINUTES] [plain|lsan]"""

import os
import random
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import Desktop  # noqa: E402

B, V = 4, 23
ELEMENTS = ["Master", "PCM", "Line", "Mic", "CD", "Synth"]
LSAN = "liblsan.so.0"


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def visible(desk, *args):
    return subprocess.run(["xdotool", "search", "--onlyvisible", *args], env=desk.env,
                          capture_output=True, text=True).stdout.split()


def main():
    tarnwick, plugin, with_vcard = sys.argv[1:4]
    minutes = float(sys.argv[4]) if len(sys.argv) > 4 else 60
    mode = sys.argv[5] if len(sys.argv) > 5 else "lsan"
    if mode not in ("plain", "lsan"):
        raise SystemExit(f"unknown mode {mode}")

    def say(text):
        print(f"[{mode}] {text}", flush=True)

    # A stopped soak still stops its desktop.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    signal.signal(signal.SIGINT, signal.default_int_handler)
    desk = Desktop(plugin, with_vcard)
    rng = random.Random(1)
    try:
        plain_env = desk.env
        if mode == "lsan":
            desk.env = dict(plain_env, LD_PRELOAD=LSAN)
        proc = desk.start([tarnwick])
        desk.env = plain_env
        window = desk.wait_window("^tarnwick$")
        time.sleep(2)
        start = rss_kb(proc.pid)
        samples, boxes, cycles, changes, failures = [], 0, 0, 0, 0
        end = time.time() + minutes * 60
        next_cycle = time.time() + 10
        next_sample = time.time() + 60
        while time.time() < end and proc.poll() is None:
            element = rng.choice(ELEMENTS)
            args = ["sset", element, f"{rng.randrange(101)}%"]
            if rng.random() < 0.2:
                args.append(rng.choice(["mute", "unmute"]))
            subprocess.run(["amixer", "-q", "-D", "vcard", *args], env=desk.env)
            changes += 1
            time.sleep(0.05)
            if time.time() >= next_cycle:
                next_cycle += 10
                x, y, w, _ = desk.geometry(window)
                desk.click(x + w - B - 34 + 8, y + V - B + 8)  # Minimize
                time.sleep(0.5)
                icons = visible(desk, "--class", "^TarnwickTray$")
                if len(icons) == 1:
                    ix, iy, iw, ih = desk.geometry(icons[0])
                    desk.click(ix + iw // 2, iy + ih // 2)
                    cycles += 1
                else:
                    failures += 1
                time.sleep(0.5)
                if visible(desk, "--name", "^Tarnwick$"):  # an error box's caption
                    boxes += 1
            if time.time() >= next_sample:
                next_sample += 60
                samples.append(rss_kb(proc.pid))
                say(f"{len(samples):3d} min: RSS {samples[-1]} kB")
        alive = proc.poll() is None
        final = rss_kb(proc.pid) if alive else 0
        if alive:
            x, y, w, _ = desk.geometry(window)
            desk.click(x + w - B - 17 + 8, y + V - B + 8)  # Close
            code = proc.wait(30)
        else:
            code = proc.returncode
        with open(os.path.join(desk.dir, "tarnwick.log")) as f:
            log = f.read()
        say(f"minutes {minutes}, card changes {changes}, hide/restore cycles {cycles}, "
            f"icon missing {failures}, error boxes {boxes}")
        say(f"RSS after start {start} kB, at the end {final} kB, growth {final - start} kB")
        leak = "LeakSanitizer" in log
        say(f"exit code {code}" + (f", LeakSanitizer report: {leak}" if mode == "lsan" else ""))
        ok = alive and code == 0 and boxes == 0 and failures == 0 and not leak \
            and (mode == "lsan" or final - start <= 1024)
        say("soak passed" if ok else "soak FAILED")
        if leak:
            print(log[-4000:])
        return 0 if ok else 1
    finally:
        desk.close()


if __name__ == "__main__":
    sys.exit(main())
