"""The real program under a real GNOME Shell 43, headless, with XWayland: the window is
undecorated and kept above a focused Wayland window; with no notification area (GNOME's
default) Minimize shows the box and the window stays, "minimized" is stored as 0 at
Close, and the next start shows the window at once. With the AppIndicator extension
(Ubuntu's default) the icon is in the top bar: Minimize hides the window to it, its wheel
moves Master and a middle click mutes, and a (double) click brings the window back.

GNOME Shell refuses to run as root: run as root, this test runs the shell, its buses and
the program as `nobody`, in a folder of its own. The shell is asked about its windows
through its Eval method, opened by a small extension of the test's; the pointer and the
keyboard go in through XTest on its XWayland display, and to the shell's own top bar
through a virtual pointer of the shell's. The fake login service stands in for the
system bus. It skips only when GNOME Shell (or, for the icon, the AppIndicator
extension) is not installed or cannot start."""

import ast
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from harness import playback, stop, wait_until
from unprivileged import HIVE, sanitizer_options, user_of_test

TARNWICK, PLUGIN, WITH_VCARD = map(os.path.abspath, sys.argv[1:4])
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from login_bus import CONFIG as BUS_CONFIG, LoginBus  # noqa: E402

SKIP = 77
PLACE = (200, 150)  # the stored place
SIZE = (544, 379)  # the designed size
B, V = 4, 23  # frame, non-client height
EXTENSION = "tarnwick-test@tarnwick.test"
APPINDICATOR = "ubuntu-appindicators@ubuntu.com"  # Debian's and Ubuntu's uuid


# Eval answers only in the shell's unsafe mode, which this extension turns on.
EXTENSION_JS = """function init() {}
function enable() { global.context.unsafe_mode = true; }
function disable() {}
"""

# [wm class, title, focused, decorated, above, x, y, width, height] of every window,
# from the bottom of the stack to the top.
WINDOWS_JS = """JSON.stringify(global.display.sort_windows_by_stacking(
    global.display.list_all_windows()).map(w => {
  const r = w.get_frame_rect();
  return [w.get_wm_class(), w.get_title(), w.has_focus(), w.decorated, w.is_above(),
          r.x, r.y, r.width, r.height];
}))"""



# [x, y, width, height] of the program's icon in the top bar, while it is shown there.
ICON_JS = """(() => {
  const icon = Object.values(Main.panel.statusArea).find(
      a => a && a._indicator && a._indicator.id === 'tarnwick');
  if (!icon || !icon.visible || !icon.mapped) return null;
  const [x, y] = icon.get_transformed_position();
  const [width, height] = icon.get_transformed_size();
  return [x, y, width, height];
})()"""

# The shell's own virtual pointer, made once: its events take the way a mouse's do.
POINTER_JS = """(() => {
  const C = imports.gi.Clutter;
  if (!globalThis.tarnwickPointer)
    globalThis.tarnwickPointer = C.get_default_backend().get_default_seat()
        .create_virtual_device(C.InputDeviceType.POINTER_DEVICE);
  const d = globalThis.tarnwickPointer;
  const now = () => imports.gi.GLib.get_monotonic_time();
  %s;
  return true;
})()"""


class GnomeShellCase(unittest.TestCase):
    EXTENSIONS = [EXTENSION]

    def setUp(self):
        if not shutil.which("gnome-shell"):
            self.skipTest("GNOME Shell is not installed here (see tools/install-deps)")
        self.run_as, uid, gid = user_of_test()
        self.dir = tempfile.mkdtemp(prefix="tarnwick-gnome.")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        os.chmod(self.dir, 0o755)
        self.procs = []
        self.addCleanup(stop, self.procs)

        def own(path, mode=0o700):
            os.makedirs(path, exist_ok=True)
            os.chmod(path, mode)
            os.chown(path, uid, gid)
            return path

        runtime = own(os.path.join(self.dir, "run"))
        home = own(os.path.join(self.dir, "home"))
        config = own(os.path.join(self.dir, "config"))
        data = own(os.path.join(self.dir, "data"))
        own(os.path.join(config, "tarnwick"))
        self.hive = os.path.join(config, "tarnwick", "registry.reg")
        self.write_hive(HIVE.format(x=PLACE[0], y=PLACE[1], width=SIZE[0], height=SIZE[1]))
        self.own = own
        own(os.path.join(data, "gnome-shell"))
        own(os.path.join(data, "gnome-shell", "extensions"))
        extension = own(os.path.join(data, "gnome-shell", "extensions", EXTENSION))
        with open(os.path.join(extension, "metadata.json"), "w") as f:
            f.write(f'{{"uuid": "{EXTENSION}", "name": "Tarnwick test", '
                    '"description": "Eval for tests", "shell-version": ["43"]}')
        with open(os.path.join(extension, "extension.js"), "w") as f:
            f.write(EXTENSION_JS)
        own(os.path.join(config, "glib-2.0"))
        settings = own(os.path.join(config, "glib-2.0", "settings"))
        with open(os.path.join(settings, "keyfile"), "w") as f:
            f.write(f"[org/gnome/shell]\nenabled-extensions={self.EXTENSIONS!r}\n")
        for root, dirs, files in os.walk(self.dir):
            for name in dirs + files:
                os.chown(os.path.join(root, name), uid, gid)

        # The system bus: the fake login service's, as the same user.
        self.login = LoginBus(own(os.path.join(self.dir, "login")), run_as=self.run_as)
        self.addCleanup(self.login.close)
        # The session bus: a private one that activates nothing.
        bus_config = os.path.join(self.dir, "session-bus.conf")
        with open(bus_config, "w") as f:
            f.write(BUS_CONFIG.format(socket=os.path.join(own(os.path.join(self.dir, "bus")),
                                                          "socket")))
        bus = subprocess.Popen(self.run_as + ["dbus-daemon", "--config-file", bus_config,
                                              "--nofork", "--nopidfile", "--print-address=1"],
                               stdout=subprocess.PIPE, text=True)
        self.procs.append(bus)
        self.addCleanup(bus.stdout.close)
        address = bus.stdout.readline().strip()
        self.assertTrue(address, "the private session bus did not start")

        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
                    "XDG_RUNTIME_DIR": runtime, "XDG_CONFIG_HOME": config,
                    "XDG_DATA_HOME": data, "LANG": "C.UTF-8", "GSETTINGS_BACKEND": "keyfile",
                    "XDG_SESSION_TYPE": "wayland", "XDG_CURRENT_DESKTOP": "GNOME",
                    "DBUS_SESSION_BUS_ADDRESS": address,
                    "DBUS_SYSTEM_BUS_ADDRESS": self.login.address,
                    # Never the card of the machine the test runs on.
                    "TARNWICK_ALSA_DEVICES": "tarnwick-no-such-card"}
        self.start_shell()

    def write_hive(self, text):
        with open(self.hive, "w") as f:
            f.write(text)
        os.chmod(self.hive, 0o600)
        os.chown(self.hive, *user_of_test()[1:])

    def start(self, argv, env, name):
        log = open(os.path.join(self.dir, name + ".log"), "w")
        self.addCleanup(log.close)
        self.procs.append(subprocess.Popen(self.run_as + argv, env=env, stdout=log, stderr=log))
        return self.procs[-1]

    def log_of(self, name):
        with open(os.path.join(self.dir, name + ".log"), errors="replace") as f:
            return f.read()[-3000:]

    def eval(self, script):
        """The shell's answer to a script, or None while it cannot answer. The script goes
        as a quoted text: gdbus reads its arguments as GVariant text."""
        out = subprocess.run(self.run_as + ["gdbus", "call", "--session", "-d", "org.gnome.Shell",
                                            "-o", "/org/gnome/Shell", "-m",
                                            "org.gnome.Shell.Eval", json.dumps(script)],
                             env=self.env, capture_output=True, text=True, timeout=30)
        if out.returncode != 0 or not out.stdout.startswith("(true, "):
            return None
        return json.loads(ast.literal_eval(out.stdout.strip()[len("(true, "):-1]))

    def start_shell(self):
        shell = self.start(["gnome-shell", "--headless", "--wayland", "--virtual-monitor",
                            "1280x800", "--wayland-display", "tarnwick-gnome"], self.env,
                           "gnome-shell")
        if not wait_until(lambda: self.eval("'up'") is not None or shell.poll() is not None,
                          timeout=60) or shell.poll() is not None:
            self.skipTest(f"GNOME Shell does not start here:\n{self.log_of('gnome-shell')}")
        found = re.search(r"Using public X11 display (:\d+)", self.log_of("gnome-shell"))
        auth = glob.glob(os.path.join(self.env["XDG_RUNTIME_DIR"], ".mutter-Xwaylandauth.*"))
        self.assertTrue(found and auth, self.log_of("gnome-shell"))
        self.env.update(DISPLAY=found.group(1), XAUTHORITY=auth[0],
                        WAYLAND_DISPLAY="tarnwick-gnome")
        # The display is announced before XWayland takes clients on it (a busy machine
        # shows the gap): the program starts once a client of the same user gets in.
        self.assertTrue(wait_until(self.display_accepts, timeout=60),
                        f"{found.group(1)} takes no client\n{self.log_of('gnome-shell')}")
        self.eval("Main.overview.hide(); 'ok'")  # the shell starts in the overview

    def display_accepts(self):
        return subprocess.run(self.run_as + ["xdpyinfo"], env=self.env, capture_output=True,
                              timeout=30).returncode == 0

    def windows(self):
        fields = ("cls", "title", "focused", "decorated", "above", "x", "y", "width", "height")
        return [dict(zip(fields, w)) for w in json.loads(self.eval(WINDOWS_JS) or "[]")]

    def window(self, title):
        return next((w for w in self.windows() if w["cls"] == "tarnwick" and
                     w["title"] == title), None)

    def xdotool(self, *args):
        subprocess.run(["xdotool", *map(str, args)], env=self.env, check=True, timeout=30)

    def click(self, x, y):
        self.xdotool("mousemove", x, y, "click", "1")

    def stored(self, name):
        with open(self.hive) as f:
            return int(re.search(rf'"{name}"=dword:([0-9a-f]+)', f.read()).group(1), 16)

    def minimize_point(self, main):
        return main["x"] + main["width"] - B - 34 + 8, main["y"] + V - B + 8


class WithoutANotificationArea(GnomeShellCase):
    def test_undecorated_above_a_wayland_window_and_minimize_without_an_area(self):
        program_env = dict(self.env, QT_QPA_PLATFORM="xcb", **sanitizer_options())
        proc = self.start([TARNWICK], program_env, "tarnwick")
        self.assertTrue(wait_until(lambda: self.window(" ") is not None, timeout=30),
                        self.log_of("tarnwick"))
        self.assertTrue(wait_until(lambda: (self.window(" ")["x"], self.window(" ")["y"]) ==
                                   PLACE), self.windows())
        main = self.window(" ")
        self.assertEqual((main["width"], main["height"]), SIZE)
        self.assertFalse(main["decorated"], main)
        self.assertTrue(main["above"], main)

        # A Wayland window takes the focus: the program's window stays above it.
        self.start(["zenity", "--info", "--text", "Wayland"], dict(self.env, GDK_BACKEND="wayland"),
                   "zenity")
        # Asked again until it holds: the overview may still be on its way out.
        activate = ("Main.overview.hide(); const w = global.display.list_all_windows()"
                    ".find(w => w.get_wm_class() == 'zenity'); "
                    "if (w && !w.has_focus()) w.activate(global.get_current_time()); "
                    "!!w && w.has_focus()")
        self.assertTrue(wait_until(lambda: self.eval(activate) is True, timeout=30, step=0.5),
                        f"{self.windows()}\n{self.log_of('zenity')}")
        order = [w["cls"] for w in self.windows()]
        self.assertLess(order.index("zenity"), order.index("tarnwick"), order)

        # Minimize: GNOME has no notification area. The box, and the window stays.
        x, y = self.minimize_point(main)
        self.click(x, y)
        self.assertTrue(wait_until(lambda: self.window("Tarnwick") is not None, timeout=30),
                        self.windows())
        self.assertTrue(self.window(" ") is not None)
        self.assertTrue(wait_until(lambda: (self.window("Tarnwick") or {}).get("focused")),
                        self.windows())
        self.xdotool("key", "Return")
        self.assertTrue(wait_until(lambda: self.window("Tarnwick") is None), self.windows())
        self.assertTrue(self.window(" ") is not None)

        # Close: the window was never hidden, and the stored flag says so.
        self.click(x + 17, y)
        self.assertEqual(proc.wait(30), 0, self.log_of("tarnwick"))
        self.assertEqual(self.stored("minimized"), 0)

        # The next start shows the window at once, without waiting for an area.
        self.start([TARNWICK], program_env, "tarnwick-again")
        self.assertTrue(wait_until(lambda: self.window(" ") is not None, timeout=30),
                        self.log_of("tarnwick-again"))


class WithTheAppIndicatorExtension(GnomeShellCase):
    EXTENSIONS = [EXTENSION, APPINDICATOR]

    def setUp(self):
        if not os.path.isdir(os.path.join("/usr/share/gnome-shell/extensions", APPINDICATOR)):
            self.skipTest("the AppIndicator extension is not installed here "
                          "(see tools/install-deps)")
        super().setUp()
        # The virtual card, in a folder of the program's user.
        vcard = self.own(os.path.join(self.dir, "vcard"))
        self.card_env = dict(self.env, VCARD_DIR=vcard, VCARD_PLUGIN=PLUGIN)
        subprocess.run(self.run_as + [WITH_VCARD, "true"], env=self.card_env, check=True)
        self.card_env.update(ALSA_CONFIG_PATH=f"/usr/share/alsa/alsa.conf:{vcard}/vcard.conf",
                             TARNWICK_ALSA_DEVICES="vcard")

    def amixer(self, *args):
        return subprocess.run(self.run_as + ["amixer", "-D", "vcard", *args], env=self.card_env,
                              check=True, capture_output=True, text=True).stdout

    def master(self):
        return playback(self.amixer("sget", "Master"))

    def pointer(self, *actions):
        self.assertIs(self.eval(POINTER_JS % "; ".join(actions)), True)

    def test_the_icon_hides_the_window_its_wheel_moves_master_a_click_brings_it_back(self):
        program_env = dict(self.card_env, QT_QPA_PLATFORM="xcb", **sanitizer_options())
        self.start([TARNWICK], program_env, "tarnwick")
        self.assertTrue(wait_until(lambda: self.window(" ") is not None, timeout=30),
                        self.log_of("tarnwick"))
        self.amixer("sset", "Master", "40", "unmute")  # after the startup levels went on
        self.click(*self.minimize_point(self.window(" ")))
        self.assertTrue(wait_until(lambda: self.window(" ") is None, timeout=30), self.windows())
        self.assertTrue(wait_until(lambda: self.eval(ICON_JS) is not None, timeout=30),
                        self.log_of("tarnwick") + self.log_of("gnome-shell"))
        self.assertIsNone(self.window("Tarnwick"), "a box showed")
        x, y, width, height = self.eval(ICON_JS)
        self.pointer(f"d.notify_absolute_motion(now(), {x + width / 2}, {y + height / 2})")

        # The wheel up over the icon: Master a step louder a notch (a twentieth of the
        # range from the card's level: 4.35 of its 87, so 4), three notches three steps.
        for _ in range(3):
            self.pointer("d.notify_discrete_scroll(now(), C.ScrollDirection.UP, "
                         "C.ScrollSource.WHEEL)")
        self.assertTrue(wait_until(lambda: self.master() == (52, True), timeout=10),
                        f"{self.master()}\n{self.log_of('tarnwick')}")

        # A middle click mutes and a second unmutes.
        for muted in (True, False):
            self.pointer("d.notify_button(now(), 2, C.ButtonState.PRESSED)",
                         "d.notify_button(now(), 2, C.ButtonState.RELEASED)")
            self.assertTrue(wait_until(lambda: self.master() == (52, not muted), timeout=10),
                            self.master())

        # The extension activates an item on a double click: the window comes back, and
        # the icon goes.
        self.pointer(*["d.notify_button(now(), 1, C.ButtonState.PRESSED)",
                       "d.notify_button(now(), 1, C.ButtonState.RELEASED)"] * 2)
        self.assertTrue(wait_until(lambda: self.window(" ") is not None, timeout=30),
                        self.windows())
        self.assertTrue(wait_until(lambda: self.eval(ICON_JS) is None, timeout=30))


if __name__ == "__main__":
    result = unittest.main(argv=sys.argv[:1], exit=False).result
    if result.skipped and not (result.failures or result.errors):
        sys.exit(SKIP)
    sys.exit(not result.wasSuccessful())
