"""The real program under a real KDE Plasma 5.27 compositor, headless: kwin_wayland with
XWayland, kglobalaccel inside it, the real xdg-desktop-portal and its KDE backend started
on demand by a private session bus, the fake login service on a private system bus.

The five keys are Plasma's global shortcuts, kept with their keys from one start to the
next; a key typed through kwin while a Wayland program has the focus reaches the login
service once; a portal that stops and comes back binds them again.

A desktop session is a user's: run as root, this test runs kwin, the buses, the portal
and the program as `nobody`, in a folder of its own. It skips only where kwin cannot
start here or the client that types through kwin was not built."""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from harness import stop, wait_until
from unprivileged import sanitizer_options, user_of_test

TARNWICK = os.path.abspath(sys.argv[1])
FAKE_KEYS = sys.argv[2] if len(sys.argv) > 2 else ""
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from login_bus import LoginBus  # noqa: E402

SKIP = 77
SYSTEM_PYTHON = "/usr/bin/python3"

# id: Qt's key code of its combination, as kglobalaccel keeps it.
CTRL_ALT = 0x04000000 | 0x08000000
KEYS = {"poweroff": CTRL_ALT | 0x0100003B, "reboot": CTRL_ALT | 0x0100003A,
        "logoff": CTRL_ALT | 0x01000039, "suspend": CTRL_ALT | 0x01000038,
        "force-logoff": CTRL_ALT | 0x01000006}
# Linux key codes for the fake input: left Ctrl, left Alt, Insert / F9.
CTRL_ALT_INSERT = ["29", "56", "110"]
CTRL_ALT_F9 = ["29", "56", "67"]

SESSION_BUS = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <standard_session_servicedirs/>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

# The keyboard's own Ctrl+Alt+Fn console switches would take the F keys first.
KXKBRC = """[Layout]
Options=srvrkeys:none
ResetOldOptions=true
Use=true
"""

# Asks the session bus as the test's user; prints JSON.
SHORTCUTS_QUERY = """
import dbus, json, sys
bus = dbus.bus.BusConnection(sys.argv[1])
accel = bus.get_object("org.kde.kglobalaccel", "/kglobalaccel")
found = {}
for path in accel.allComponents(dbus_interface="org.kde.KGlobalAccel"):
    component = bus.get_object("org.kde.kglobalaccel", path)
    for info in component.allShortcutInfos(dbus_interface="org.kde.kglobalaccel.Component"):
        # (action, its name, component, its name, context, its name, keys, default keys)
        found.setdefault(str(info[2]), {})[str(info[0])] = [int(k) for k in info[6]]
print(json.dumps(found))
"""



class Plasma(unittest.TestCase):
    def setUp(self):
        if not FAKE_KEYS or not os.access(FAKE_KEYS, os.X_OK):
            self.skipTest("the kwin fake-input client was not built (wayland-client and "
                          "plasma-wayland-protocols missing at configure time)")
        kwin = shutil.which("kwin_wayland")
        if not kwin or not os.path.exists("/usr/libexec/xdg-desktop-portal"):
            self.skipTest("kwin_wayland or xdg-desktop-portal is not installed")
        self.run_as, uid, gid = user_of_test()
        self.dir = tempfile.mkdtemp(prefix="tarnwick-kde.")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        os.chmod(self.dir, 0o755)
        self.procs = []
        self.addCleanup(stop, self.procs)

        def own(path, mode):
            os.makedirs(path, exist_ok=True)
            os.chmod(path, mode)
            os.chown(path, uid, gid)
            return path

        # kwin carries a file capability a container may refuse: a plain copy runs.
        self.kwin = os.path.join(self.dir, "kwin_wayland")
        shutil.copy(kwin, self.kwin)
        if not os.path.isdir("/tmp/.X11-unix"):
            os.makedirs("/tmp/.X11-unix")
            os.chmod("/tmp/.X11-unix", 0o1777)

        os.chown(self.dir, uid, gid)  # kwin's child writes its environment here
        runtime = own(os.path.join(self.dir, "run"), 0o700)
        home = own(os.path.join(self.dir, "home"), 0o700)
        config = own(os.path.join(home, ".config"), 0o700)
        own(os.path.join(home, ".local"), 0o700)
        with open(os.path.join(config, "kxkbrc"), "w") as f:
            f.write(KXKBRC)
        os.chown(os.path.join(config, "kxkbrc"), uid, gid)

        # The system bus: the fake login service alone.
        bus_dir = own(os.path.join(self.dir, "system"), 0o700)
        log = os.path.join(bus_dir, "login-calls.jsonl")
        for path in (log, log + ".locks"):
            open(path, "w").close()
            os.chown(path, uid, gid)
        self.login = LoginBus(bus_dir, run_as=self.run_as)
        self.addCleanup(self.login.close)

        self.socket = "tarnwick-kde-%d" % os.getpid()
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
                    "USER": "nobody" if self.run_as else os.environ.get("USER", ""),
                    "XDG_RUNTIME_DIR": runtime, "XDG_CONFIG_HOME": config,
                    "XDG_DATA_HOME": os.path.join(home, ".local"),
                    "XDG_CURRENT_DESKTOP": "KDE", "XDG_SESSION_TYPE": "wayland",
                    "KDE_FULL_SESSION": "true", "KDE_SESSION_VERSION": "5",
                    "WAYLAND_DISPLAY": self.socket, "LANG": "C.UTF-8",
                    "KWIN_WAYLAND_NO_PERMISSION_CHECKS": "1",
                    "DBUS_SYSTEM_BUS_ADDRESS": self.login.address,
                    # Never the card of the machine the test runs on.
                    "TARNWICK_ALSA_DEVICES": "tarnwick-no-such-card"}
        # A sanitizer build's settings reach the program.
        self.env.update(sanitizer_options())
        self.start_session_bus(own(os.path.join(self.dir, "session"), 0o700))
        self.start_kwin()

    def start(self, argv, name, **env):
        log = open(os.path.join(self.dir, name + ".log"), "a")
        self.addCleanup(log.close)
        proc = subprocess.Popen(self.run_as + argv, env=dict(self.env, **env), stdout=log,
                                stderr=log)
        self.procs.append(proc)
        return proc

    def log_of(self, name):
        try:
            with open(os.path.join(self.dir, name + ".log"), errors="replace") as f:
                return f.read()[-3000:]
        except OSError:
            return ""

    def start_session_bus(self, folder):
        config = os.path.join(folder, "bus.conf")
        with open(config, "w") as f:
            f.write(SESSION_BUS.format(socket=os.path.join(folder, "bus")))
        # The services it starts (the portal and its KDE backend) get its environment and
        # write to its log.
        log = open(os.path.join(self.dir, "session-bus.log"), "w")
        self.addCleanup(log.close)
        self.bus_daemon = subprocess.Popen(
            self.run_as + ["dbus-daemon", "--config-file", config, "--nofork", "--nopidfile",
                           "--print-address=1"],
            env=dict(self.env, QT_QPA_PLATFORM="wayland"), stdout=subprocess.PIPE, stderr=log,
            text=True)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_daemon.stdout.readline().strip()
        self.addCleanup(self.stop_session_bus)

    def stop_session_bus(self):
        # What the bus started for us goes with it.
        for pid in self.bus_clients():
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        self.bus_daemon.terminate()
        self.bus_daemon.wait(5)
        self.bus_daemon.stdout.close()

    def bus_call(self, *args, dest="org.freedesktop.DBus", path="/org/freedesktop/DBus"):
        out = subprocess.run(self.run_as + ["gdbus", "call", "--address",
                                            self.env["DBUS_SESSION_BUS_ADDRESS"], "-d", dest,
                                            "-o", path, "-m", *args],
                             env=self.env, capture_output=True, text=True, timeout=30)
        return out.stdout.strip() if out.returncode == 0 else None

    def pid_of(self, name):
        out = self.bus_call("org.freedesktop.DBus.GetConnectionUnixProcessID", name)
        return int(out.strip("(),").split()[-1]) if out else None

    def bus_clients(self):
        out = self.bus_call("org.freedesktop.DBus.ListNames")
        if not out:
            return []
        names = [n.strip(" '") for n in out.strip("([],)").split(",")]
        pids = {self.pid_of(n) for n in names if n.startswith(":")}
        return [p for p in pids if p and p != os.getpid() and p != self.bus_daemon.pid
                and p not in [proc.pid for proc in self.procs]]

    def owned(self, name):
        return self.bus_call("org.freedesktop.DBus.NameHasOwner", name) == "(true,)"

    def start_kwin(self):
        written = os.path.join(self.dir, "kwin-env")
        # kwin starts a program once XWayland is up: one that writes down DISPLAY.
        script = os.path.join(self.dir, "write-env")
        with open(script, "w") as f:
            f.write(f"#!/bin/sh\nenv > {written}.new && mv {written}.new {written}\n")
        os.chmod(script, 0o755)
        kwin = self.start([self.kwin, "--virtual", "--xwayland", "--width", "1280", "--height",
                           "800", "--socket", self.socket, "--no-lockscreen",
                           "--no-kactivities", script], "kwin")
        wait_until(lambda: os.path.exists(written) or kwin.poll() is not None, timeout=60)
        if not os.path.exists(written):
            self.skipTest(f"kwin_wayland does not start on this machine:\n{self.log_of('kwin')}")
        with open(written) as f:
            kwin_env = dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
        self.env["DISPLAY"] = kwin_env["DISPLAY"]
        self.assertTrue(wait_until(lambda: self.owned("org.kde.kglobalaccel"), timeout=30),
                        self.log_of("kwin"))

    def shortcuts(self):
        """Tarnwick's keys in kglobalaccel: {id: [key codes]}, whichever component."""
        out = subprocess.run(self.run_as + [SYSTEM_PYTHON, "-c", SHORTCUTS_QUERY,
                                            self.env["DBUS_SESSION_BUS_ADDRESS"]],
                             env=self.env, capture_output=True, text=True, timeout=30)
        if out.returncode != 0:
            return {"query failed": out.stderr[-2000:]}
        found = {}
        for component, actions in json.loads(out.stdout).items():
            for action, keys in actions.items():
                if action in KEYS:
                    found.setdefault(action, []).append((component, keys))
        return found

    def five_bound_once(self):
        """Each of the five in one component only, with its own key."""
        return {action: [keys for _, keys in places]
                for action, places in self.shortcuts().items()} == \
            {action: [[key]] for action, key in KEYS.items()}

    def start_tarnwick(self):
        proc = self.start([TARNWICK], "tarnwick")
        self.assertTrue(wait_until(lambda: self.owned("org.tarnwick.Tarnwick"), timeout=30),
                        self.log_of("tarnwick"))
        return proc

    def end_tarnwick(self, proc):
        proc.terminate()  # ends as at a logout: state saved, then gone
        self.assertTrue(wait_until(lambda: proc.poll() is not None, timeout=20))

    def press_until_heard(self, keys, method):
        """Types keys through kwin until the login service hears of it (the binding may
        still be on its way); the press heard makes exactly one call."""
        deadline = time.time() + 90
        while time.time() < deadline:
            before = len(self.login.calls())
            subprocess.run(self.run_as + [FAKE_KEYS, *keys], env=self.env, check=True,
                           timeout=30)
            calls = self.login.wait_calls(before + 1, timeout=8)
            if len(calls) > before:
                time.sleep(0.5)  # and nothing more follows
                self.assertEqual([(c["service"], c["method"]) for c in
                                  self.login.calls()[before:]], [("login1", method)])
                return
        self.fail(f"no {method} call\n{self.log_of('tarnwick')}\n{self.log_of('kwin')}")

    def test_the_keys_are_plasmas_across_starts_and_a_portal_restart(self):
        first = self.start_tarnwick()
        self.assertTrue(wait_until(self.five_bound_once, timeout=60),
                        f"{self.shortcuts()}\n{self.log_of('tarnwick')}")
        self.end_tarnwick(first)
        self.start_tarnwick()
        # A Wayland program takes the focus: no X key grab sees a key now.
        self.start(["zenity", "--info", "--text", "focus"], "zenity", GDK_BACKEND="wayland",
                   NO_AT_BRIDGE="1")
        self.press_until_heard(CTRL_ALT_INSERT, "TerminateSession")
        self.assertTrue(self.five_bound_once(), self.shortcuts())
        self.press_until_heard(CTRL_ALT_F9, "Suspend")
        self.press_until_heard(CTRL_ALT_F9, "Suspend")  # let go in between: a press again

        # The portal (the front and its KDE backend) goes and is started again: the
        # program binds the keys once more.
        portal = ["org.freedesktop.portal.Desktop", "org.freedesktop.impl.portal.desktop.kde"]
        pids = [self.pid_of(name) for name in portal]
        self.assertNotIn(None, pids)
        for pid in pids:
            os.kill(pid, signal.SIGTERM)
        self.assertTrue(wait_until(lambda: not any(map(self.owned, portal)), timeout=20))
        self.bus_call("org.freedesktop.DBus.StartServiceByName",
                      "org.freedesktop.portal.Desktop", "0")
        self.assertTrue(wait_until(lambda: self.owned("org.freedesktop.portal.Desktop"),
                                   timeout=30))
        self.press_until_heard(CTRL_ALT_F9, "Suspend")
        self.assertTrue(self.five_bound_once(), self.shortcuts())


if __name__ == "__main__":
    result = unittest.main(argv=sys.argv[:1], exit=False).result
    if result.skipped and not (result.failures or result.errors):
        sys.exit(SKIP)
    sys.exit(not result.wasSuccessful())
