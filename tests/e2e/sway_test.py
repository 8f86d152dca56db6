"""The real program under a real sway with XWayland, headless: the window floats at its
stored place and designed size, and a sway key binding that runs `tarnwick --key
suspend` reaches the fake login service while a Wayland program has the focus.

sway refuses to run as root: run as root, this test runs sway, the bus and the program
as `nobody`, in a folder of its own. It skips only when sway cannot start here."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from harness import stop, wait_until
from unprivileged import HIVE, sanitizer_options, user_of_test

TARNWICK = os.path.abspath(sys.argv[1])
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from login_bus import LoginBus  # noqa: E402

SKIP = 77
PLACE = (200, 150)  # the stored place
SIZE = (544, 379)  # the designed size


SWAY_CONFIG = """xwayland enable
output HEADLESS-1 resolution 1280x800
bindsym Ctrl+Alt+F9 exec {tarnwick} --key suspend
exec sh -c 'env > {dir}/sway-env.new && mv {dir}/sway-env.new {dir}/sway-env'
"""



class Sway(unittest.TestCase):
    def setUp(self):
        self.run_as, uid, gid = user_of_test()
        self.dir = tempfile.mkdtemp(prefix="tarnwick-sway.")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        os.chmod(self.dir, 0o755)
        self.procs = []
        self.addCleanup(stop, self.procs)

        def own(path, mode):
            os.makedirs(path, exist_ok=True)
            os.chmod(path, mode)
            os.chown(path, uid, gid)
            return path

        runtime = own(os.path.join(self.dir, "run"), 0o700)
        home = own(os.path.join(self.dir, "home"), 0o700)
        config = own(os.path.join(self.dir, "config"), 0o700)
        own(os.path.join(config, "tarnwick"), 0o700)
        self.hive = os.path.join(config, "tarnwick", "registry.reg")
        with open(self.hive, "w") as f:
            f.write(HIVE.format(x=PLACE[0], y=PLACE[1], width=SIZE[0], height=SIZE[1]))
        os.chmod(self.hive, 0o600)
        os.chown(self.hive, uid, gid)
        # The bus and the fake login service run as the same user as sway and the program.
        bus_dir = own(os.path.join(self.dir, "bus"), 0o700)
        log = os.path.join(bus_dir, "login-calls.jsonl")
        for path in (log, log + ".locks"):  # the calls and the delay locks
            open(path, "w").close()
            os.chown(path, uid, gid)
        self.bus = LoginBus(bus_dir, run_as=self.run_as)
        self.addCleanup(self.bus.close)

        with open(os.path.join(self.dir, "sway.conf"), "w") as f:
            f.write(SWAY_CONFIG.format(tarnwick=TARNWICK, dir=self.dir))
        os.chown(self.dir, uid, gid)  # sway writes its environment here
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
                    "XDG_RUNTIME_DIR": runtime, "XDG_CONFIG_HOME": config, "LANG": "C.UTF-8",
                    "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1",
                    "WLR_RENDERER": "pixman", **self.bus.env,
                    # Never the card of the machine the test runs on.
                    "TARNWICK_ALSA_DEVICES": "tarnwick-no-such-card"}
        self.start_sway()

    def start(self, argv, env, name):
        log = open(os.path.join(self.dir, name + ".log"), "w")
        self.addCleanup(log.close)
        self.procs.append(subprocess.Popen(self.run_as + argv, env=env, stdout=log, stderr=log))
        return self.procs[-1]

    def log_of(self, name):
        with open(os.path.join(self.dir, name + ".log"), errors="replace") as f:
            return f.read()[-3000:]

    def start_sway(self):
        sway = self.start(["sway", "-c", os.path.join(self.dir, "sway.conf")], self.env, "sway")
        written = os.path.join(self.dir, "sway-env")
        wait_until(lambda: os.path.exists(written) or sway.poll() is not None, timeout=30)
        if not os.path.exists(written):
            self.skipTest(f"sway does not start on this machine:\n{self.log_of('sway')}")
        with open(written) as f:
            sway_env = dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK"):
            self.env[name] = sway_env[name]

    def tree_nodes(self):
        out = subprocess.run(self.run_as + ["swaymsg", "-t", "get_tree"], env=self.env,
                             capture_output=True, text=True)
        nodes, todo = [], [json.loads(out.stdout)] if out.returncode == 0 else []
        while todo:
            node = todo.pop()
            nodes.append(node)
            todo += node.get("nodes", []) + node.get("floating_nodes", [])
        return nodes

    def program_node(self):
        for node in self.tree_nodes():
            if (node.get("window_properties") or {}).get("class") == "tarnwick":
                return node
        return None

    def test_at_scale_2_the_stored_place_is_sent_in_device_pixels(self):
        # sway places X11 windows in XWayland's pixels, which are device pixels: the
        # stored (200, 150) is (400, 300) there, the size twice the designed one.
        subprocess.run(self.run_as + ["swaymsg", "output HEADLESS-1 resolution 2560x1600"],
                       env=self.env, check=True, capture_output=True)
        self.start([TARNWICK],
                   dict(self.env, QT_QPA_PLATFORM="xcb", QT_SCALE_FACTOR="2", **sanitizer_options()),
                   "tarnwick")
        expected = (2 * PLACE[0], 2 * PLACE[1], 2 * SIZE[0], 2 * SIZE[1])

        def rect():
            node = self.program_node()
            return node and (node["rect"]["x"], node["rect"]["y"], node["rect"]["width"],
                             node["rect"]["height"])
        self.assertTrue(wait_until(lambda: rect() == expected, timeout=30),
                        f"{self.program_node()}\n{self.log_of('tarnwick')}")

    def test_the_window_floats_in_place_and_a_binding_reaches_the_running_program(self):
        self.start([TARNWICK], dict(self.env, QT_QPA_PLATFORM="xcb", **sanitizer_options()),
                   "tarnwick")

        def placed():
            node = self.program_node()
            return node and node["type"] == "floating_con" and \
                (node["rect"]["x"], node["rect"]["y"], node["rect"]["width"],
                 node["rect"]["height"]) == (*PLACE, *SIZE)
        self.assertTrue(wait_until(placed, timeout=30),
                        f"{self.program_node()}\n{self.log_of('tarnwick')}")
        self.assertEqual(self.program_node()["border"], "csd")  # sway draws no frame round it

        # A Wayland program takes the focus: X key grabs see nothing now.
        self.start(["foot", "sleep", "600"], self.env, "foot")
        self.assertTrue(wait_until(lambda: any(n.get("app_id") == "foot" and n.get("focused")
                                               for n in self.tree_nodes()), timeout=30),
                        self.log_of("foot"))
        subprocess.run(self.run_as + ["wtype", "-M", "ctrl", "-M", "alt", "-k", "F9", "-m",
                                      "alt", "-m", "ctrl"], env=self.env, check=True)
        self.bus.wait_calls(1, timeout=10)
        time.sleep(0.5)  # and nothing more follows
        self.assertEqual([(c["service"], c["method"]) for c in self.bus.calls()],
                         [("login1", "Suspend")], self.log_of("sway"))


if __name__ == "__main__":
    result = unittest.main(argv=sys.argv[:1], exit=False).result
    if result.skipped and not (result.failures or result.errors):
        sys.exit(SKIP)
    sys.exit(not result.wasSuccessful())
