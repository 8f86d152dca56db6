"""A private dbus-daemon with the fake login service on it, for tests of the session's
end and power requests. The daemon activates nothing and listens on a socket in its own
folder; the tests point both DBUS_SYSTEM_BUS_ADDRESS and DBUS_SESSION_BUS_ADDRESS at it.

As a program (for the C++ tests): login_bus.py FOLDER prints the bus address, then the
log file's path; each input line "managers gnome,kde" (or "managers none") restarts the
fake service owning those session managers and answers "ready"; everything stops when
the input closes.
"""

import json
import os
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FAKE = os.path.join(HERE, "fake_login_service.py")
# Debian's interpreter has dbus-python; another python3 first on PATH may not.
SYSTEM_PYTHON = "/usr/bin/python3"

CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class LoginBus:
    """The bus and the fake service; close() stops both (by their process ids)."""

    def __init__(self, folder, session_managers="none", watch=None, run_as=()):
        """watch: a file (or a list of files) whose text each call records; run_as: a
        command prefix that runs the bus and the service as another user (the folder
        must then be that user's)."""
        os.makedirs(folder, exist_ok=True)
        self.run_as = list(run_as)
        self.folder = folder
        self.log = os.path.join(folder, "login-calls.jsonl")
        open(self.log, "w").close()
        open(self.log + ".locks", "w").close()
        config = os.path.join(folder, "bus.conf")
        with open(config, "w") as f:
            f.write(CONFIG.format(socket=os.path.join(folder, "bus")))
        self.daemon_log = open(os.path.join(folder, "dbus-daemon.log"), "w")
        self.daemon = subprocess.Popen(
            self.run_as + ["dbus-daemon", "--config-file", config, "--nofork", "--nopidfile",
             "--print-address=1"], stdout=subprocess.PIPE, stderr=self.daemon_log, text=True)
        self.address = self.daemon.stdout.readline().strip()
        if not self.address:
            raise RuntimeError("dbus-daemon did not start")
        self.env = {"DBUS_SYSTEM_BUS_ADDRESS": self.address,
                    "DBUS_SESSION_BUS_ADDRESS": self.address}
        self.fake = None
        self.watch = [watch] if isinstance(watch, str) else list(watch or [])
        self.start_fake(session_managers)

    def start_fake(self, session_managers):
        """(Re)starts the fake service owning login1 and the named session managers."""
        self.stop_fake()
        env = dict(os.environ, **self.env)
        self.fake = subprocess.Popen(
            self.run_as + [SYSTEM_PYTHON, FAKE, self.address, self.log, "--session-managers",
                           session_managers] + [a for w in self.watch for a in ("--watch", w)],
            env=env, stdout=subprocess.PIPE, text=True)
        if self.fake.stdout.readline().strip() != "ready":
            raise RuntimeError("the fake login service did not start")

    def stop_fake(self):
        if self.fake:
            if self.fake.poll() is None:
                self.fake.terminate()
                self.fake.wait(5)
            self.fake.stdout.close()
        self.fake = None

    def check(self, env):
        """Refuses (raises) unless env points both buses at this private bus."""
        for name, value in self.env.items():
            if env.get(name) != value:
                raise RuntimeError(f"{name} must name the private test bus; refusing to run")

    def calls(self):
        with open(self.log) as f:
            return [json.loads(line) for line in f if line.strip()]

    def wait_calls(self, count, timeout=5.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            found = self.calls()
            if len(found) >= count:
                return found
            time.sleep(0.01)
        return self.calls()

    def locks(self):
        """The lock events: logind's Inhibit answered ("taken"), its lock closed
        ("released")."""
        with open(self.log + ".locks") as f:
            return [json.loads(line) for line in f if line.strip()]

    def wait_locks(self, count, timeout=10.0):
        deadline = time.time() + timeout
        while time.time() < deadline and len(self.locks()) < count:
            time.sleep(0.02)
        return self.locks()

    def prepare_for_shutdown(self, starting):
        """Has the fake logind announce a shut-down (True) or its cancellation."""
        subprocess.run(["dbus-send", f"--bus={self.address}", "--print-reply",
                        "--dest=org.freedesktop.login1", "/org/freedesktop/login1",
                        "org.tarnwick.FakeLogin.EmitPrepareForShutdown",
                        f"boolean:{'true' if starting else 'false'}"],
                       check=True, capture_output=True, timeout=10)

    def close(self):
        self.stop_fake()
        if self.daemon.poll() is None:
            self.daemon.terminate()
            self.daemon.wait(5)
        self.daemon.stdout.close()
        self.daemon_log.close()


def main():
    bus = LoginBus(sys.argv[1])
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        print(bus.address, flush=True)
        print(bus.log, flush=True)
        for line in sys.stdin:
            words = line.split()
            if len(words) == 2 and words[0] == "managers":
                bus.start_fake(words[1])
                print("ready", flush=True)
    finally:
        bus.close()


if __name__ == "__main__":
    main()
