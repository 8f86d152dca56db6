"""What one idle tick costs in instructions, a figure that does not move with the machine:
Tarnwick and the bare Qt window (bench/bare_window.cpp) each run under callgrind on a
private Xvfb with openbox, trayer and the virtual card; from 3 s after the window maps,
callgrind counts 5 s of the whole process (every thread), and the count is divided by
the timer events it handled (QTimer::timerEvent: Tarnwick's tick, the bare window's
empty 100 ms timer).

usage: tick_callgrind.py TARNWICK BARE_WINDOW VCARD_PLUGIN WITH_VCARD"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "e2e"))
from harness import Desktop, wait_until  # noqa: E402

TARNWICK, BARE, PLUGIN, WITH_VCARD = sys.argv[1:5]
SETTLE = 3.0
COUNTED = 5.0


def calls(dump, pattern):
    """Calls counted in a callgrind dump to functions whose name matches pattern."""
    names, total, target = {}, 0, None
    with open(dump) as f:
        for line in f:
            if line.startswith("cfn="):
                found = re.match(r"cfn=\((\d+)\)(?: (.*))?", line.strip())
                if found:
                    if found.group(2):
                        names[found.group(1)] = found.group(2)
                    target = names.get(found.group(1), "")
                else:
                    target = line[4:].strip()
            elif line.startswith("calls=") and target is not None:
                if re.search(pattern, target):
                    total += int(line[6:].split()[0])
                target = None
            elif line.startswith("fn="):
                found = re.match(r"fn=\((\d+)\) (.*)", line.strip())
                if found:
                    names[found.group(1)] = found.group(2)
    return total


def instructions(dump):
    with open(dump) as f:
        for line in f:
            if line.startswith("summary:") or line.startswith("totals:"):
                return int(line.split()[1])
    raise RuntimeError(f"no totals in {dump}")


def measure(desk, argv, wm_class, folder):
    out = os.path.join(folder, wm_class + ".%p")
    proc = desk.start(["valgrind", "--tool=callgrind", "--instr-atstart=no",
                       f"--callgrind-out-file={out}", *argv])
    try:
        desk.wait_window(f"^{wm_class}$", timeout=180)
        time.sleep(SETTLE)
        subprocess.run(["callgrind_control", "-i", "on", str(proc.pid)], check=True,
                       capture_output=True)
        time.sleep(COUNTED)
        subprocess.run(["callgrind_control", "-d", str(proc.pid)], check=True,
                       capture_output=True)
        subprocess.run(["callgrind_control", "-i", "off", str(proc.pid)], check=True,
                       capture_output=True)
        dumps = []
        wait_until(lambda: dumps.extend(
            p for p in os.listdir(folder) if p.startswith(f"{wm_class}.{proc.pid}.")) or dumps,
            30)
        dump = os.path.join(folder, sorted(dumps)[-1])
        return instructions(dump), calls(dump, r"^QTimer::timerEvent\("), calls(
            dump, r"^TMainForm::Timer1Timer\(")
    finally:
        proc.terminate()
        proc.wait(60)
        desk.procs.remove(proc)


def main():
    desk = Desktop(PLUGIN, WITH_VCARD)
    folder = tempfile.mkdtemp(prefix="tarnwick-callgrind.")
    try:
        print(f"callgrind, whole process, {COUNTED:.0f} s from {SETTLE:.0f} s after the window "
              "maps; instructions per timer event:")
        for argv, wm_class in (([BARE], "bare_window"), ([TARNWICK], "tarnwick")):
            ir, timers, ticks = measure(desk, argv, wm_class, folder)
            per = f"{ir / timers:10,.0f}" if timers else "         -"
            print(f"  {wm_class:<12}{ir:14,d} instructions, {timers} timer events"
                  + (f" ({ticks} ticks)" if wm_class == "tarnwick" else "")
                  + f", {per} per timer event")
    finally:
        desk.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
