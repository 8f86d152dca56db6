"""The program as a screen reader sees it, over AT-SPI. Two halves:

- AccessibilityBus: starts the accessibility bus launcher on a private session bus (the
  desktop's DBUS_SESSION_BUS_ADDRESS) and stops it.
- Run as a script with Debian's /usr/bin/python3 (which carries pyatspi) and the
  program's environment, it answers one question as JSON on standard output:
    screen_reader.py controls APP      sliders, check boxes and buttons of APP's windows
    screen_reader.py set APP NAME N    sets the value of APP's slider NAME to N
"""

import json
import os
import subprocess
import sys
import time

PYTHON = "/usr/bin/python3"
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
HERE = os.path.abspath(__file__)


class AccessibilityBus:
    """at-spi-bus-launcher on the session bus of `env` (which must be a private one);
    env gains what a Qt program needs to speak AT-SPI. close() stops it by its id."""

    def __init__(self, env, log_path):
        import unittest
        if not (os.path.exists(LAUNCHER) and os.path.exists(PYTHON)):
            raise unittest.SkipTest("no AT-SPI here (see tools/install-deps)")
        if subprocess.run([PYTHON, "-c", "import pyatspi"], capture_output=True).returncode:
            raise unittest.SkipTest("no python3-pyatspi here (see tools/install-deps)")
        self.env = env
        with open(log_path, "w") as log:
            self.proc = subprocess.Popen([LAUNCHER, "--launch-immediately"], env=env,
                                         stdout=log, stderr=log)
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        env["NO_AT_BRIDGE"] = "0"

    def ask(self, *args, timeout=60):
        out = subprocess.run([PYTHON, HERE, *map(str, args)], env=self.env,
                             capture_output=True, text=True, timeout=timeout)
        if out.returncode != 0:
            raise AssertionError(f"screen reader {args}: {out.stderr.strip()}")
        return json.loads(out.stdout)

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


# --- the screen reader's side (pyatspi) ---

def _find_app(pyatspi, name, timeout=30):
    deadline = time.time() + timeout
    while True:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == name:
                return app
        if time.time() > deadline:
            raise SystemExit(f"no application '{name}' on the accessibility bus")
        time.sleep(0.2)


def _controls(pyatspi, app):
    roles = {pyatspi.ROLE_SLIDER: "slider", pyatspi.ROLE_CHECK_BOX: "check box",
             pyatspi.ROLE_PUSH_BUTTON: "push button"}
    found = []

    def walk(node, window):
        if node is None:
            return
        role = node.getRole()
        if window is None and node is not app:
            window = node.name  # the top-level window's title
        if role in roles:
            states = node.getState()
            entry = {"role": roles[role], "name": node.name, "description": node.description,
                     "window": window or "", "showing": states.contains(pyatspi.STATE_SHOWING),
                     "checked": states.contains(pyatspi.STATE_CHECKED)}
            if role == pyatspi.ROLE_SLIDER:
                value = node.queryValue()
                entry.update(value=value.currentValue, minimum=value.minimumValue,
                             maximum=value.maximumValue)
            found.append((entry, node))
        for i in range(node.childCount):
            walk(node.getChildAtIndex(i), window)

    walk(app, None)
    return found


def main(argv):
    import pyatspi
    command, app_name = argv[0], argv[1]
    app = _find_app(pyatspi, app_name)
    if command == "controls":
        print(json.dumps([entry for entry, _ in _controls(pyatspi, app)]))
    elif command == "set":
        name, value = argv[2], float(argv[3])
        for entry, node in _controls(pyatspi, app):
            if entry["role"] == "slider" and entry["name"] == name:
                node.queryValue().currentValue = value
                print(json.dumps(True))
                return
        raise SystemExit(f"no slider '{name}'")
    else:
        raise SystemExit(f"unknown command {command}")


if __name__ == "__main__":
    main(sys.argv[1:])
