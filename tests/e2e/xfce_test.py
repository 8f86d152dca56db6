"""The real program in a real Xfce 4.18 session (xfce4-session, xfwm4, xfce4-panel with
its notification area) under a private Xvfb, a private session bus and a private home,
with the fake login service on the system bus and the virtual card. The program is
started by the session from its autostart folder, through a wrapper that records its
exit status. One session is shared by the steps, in the order a user meets them:
login with the window saved hidden and the panel coming 2 s late, the icon (its wheel,
middle click and tip too), "Save Session", a log-out whose exit sequence fails, and a
log-out."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import dbus

from harness import mark_stored_x, playback, start_xvfb, stop, wait_until

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from login_bus import LoginBus  # noqa: E402

TARNWICK, PLUGIN, WITH_VCARD = sys.argv[1:4]
B, V = 4, 23  # frame, non-client height
WATCHER = "org.kde.StatusNotifierWatcher"
XFSM = ("org.xfce.SessionManager", "/org/xfce/SessionManager", "org.xfce.Session.Manager")
PANEL_DELAY = 2

SESSION_XML = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-session" version="1.0">
  <property name="general" type="empty">
    <property name="FailsafeSessionName" type="string" value="Failsafe"/>
    <property name="SaveOnExit" type="bool" value="false"/>
    <property name="AutoSave" type="bool" value="false"/>
    <property name="PromptOnLogout" type="bool" value="false"/>
  </property>
  <property name="startup" type="empty">
    <property name="ssh-agent" type="empty">
      <property name="enabled" type="bool" value="false"/>
    </property>
    <property name="gpg-agent" type="empty">
      <property name="enabled" type="bool" value="false"/>
    </property>
  </property>
  <property name="compat" type="empty">
    <property name="LaunchGNOME" type="bool" value="false"/>
    <property name="LaunchKDE" type="bool" value="false"/>
  </property>
  <property name="sessions" type="empty">
    <property name="Failsafe" type="empty">
      <property name="IsFailsafe" type="bool" value="true"/>
      <property name="Count" type="int" value="1"/>
      <property name="Client0_Command" type="array">
        <value type="string" value="xfwm4"/>
      </property>
      <property name="Client0_Priority" type="int" value="15"/>
      <property name="Client0_PerScreen" type="bool" value="false"/>
    </property>
  </property>
</channel>
"""

# One panel along the top holding only the notification area.
PANEL_XML = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="30"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
"""

WRAPPER = """#!/bin/sh
# Started by the session from the autostart folder; records when the program started,
# its process id and, once it ended, its exit status.
date +%s.%N > "{dir}/started"
"{tarnwick}" > "{dir}/tarnwick.log" 2>&1 &
echo $! > "{dir}/tarnwick.pid"
wait $!
echo $? > "{dir}/status.new"
mv "{dir}/status.new" "{dir}/status"
"""


def desktop_entry(name, command, hidden=False):
    return (f"[Desktop Entry]\nType=Application\nName={name}\nExec={command}\n"
            + ("Hidden=true\n" if hidden else ""))


class XfceSession(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="tarnwick-xfce.")
        cls.procs = []
        try:
            cls._start()
        except BaseException:
            cls._close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls._close()

    @classmethod
    def _close(cls):
        if getattr(cls, "session_bus", None):
            cls.session_bus.close()
        stop(cls.procs)
        if getattr(cls, "login", None):
            cls.login.close()
        pid = cls._pid()
        if pid and cls._alive(pid):
            os.kill(pid, signal.SIGKILL)
        shutil.rmtree(cls.dir, ignore_errors=True)

    @classmethod
    def _start(cls):
        home = os.path.join(cls.dir, "home")
        config = os.path.join(home, ".config")
        runtime = os.path.join(cls.dir, "runtime")
        for folder in (home, runtime, os.path.join(config, "autostart"),
                       os.path.join(config, "xfce4", "xfconf", "xfce-perchannel-xml")):
            os.makedirs(folder, mode=0o700, exist_ok=True)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("DBUS_", "XDG_", "SESSION_MANAGER", "DESKTOP_"))}
        env.update(HOME=home, XDG_CONFIG_HOME=config, XDG_RUNTIME_DIR=runtime,
                   XDG_CACHE_HOME=os.path.join(home, ".cache"),
                   XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                   XDG_CURRENT_DESKTOP="XFCE", QT_QPA_PLATFORM="xcb",
                   VCARD_DIR=os.path.join(cls.dir, "vcard"), VCARD_PLUGIN=PLUGIN,
                   NO_AT_BRIDGE="1", XFSM_VERBOSE="1")
        cls.hive = os.path.join(config, "tarnwick", "registry.reg")

        with open(os.path.join(cls.dir, "Xvfb.log"), "w") as log:
            xvfb, env["DISPLAY"] = start_xvfb(log, "-screen", "0", "1024x768x24", "-nolisten",
                                              "tcp", "-noreset")
        cls.procs.append(xvfb)
        subprocess.run([WITH_VCARD, "true"], env=env, check=True)
        env.update(ALSA_CONFIG_PATH=f"/usr/share/alsa/alsa.conf:{env['VCARD_DIR']}/vcard.conf",
                   TARNWICK_ALSA_DEVICES="vcard")
        # The system bus is the fake login service's; the hive and the card's state are
        # read as each lock event comes.
        cls.login = LoginBus(os.path.join(cls.dir, "login"))
        env["DBUS_SYSTEM_BUS_ADDRESS"] = cls.login.address
        cls.env = env

        # A first run writes the settings; the stored window is then hidden.
        first = subprocess.Popen([TARNWICK], env=env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        cls.procs.append(first)
        assert wait_until(lambda: os.path.exists(cls.hive), timeout=20), "no first run"
        first.send_signal(signal.SIGTERM)
        assert first.wait(20) == 0
        cls.procs.remove(first)
        cls.edit_hive(lambda text: text.replace('"minimized"=dword:00000000',
                                                '"minimized"=dword:00000001'))

        xfconf = os.path.join(config, "xfce4", "xfconf", "xfce-perchannel-xml")
        for name, text in (("xfce4-session.xml", SESSION_XML), ("xfce4-panel.xml", PANEL_XML)):
            with open(os.path.join(xfconf, name), "w") as f:
                f.write(text)
        autostart = os.path.join(config, "autostart")
        # The machine's own autostart entries stay out of this session.
        system = "/etc/xdg/autostart"
        for name in os.listdir(system) if os.path.isdir(system) else []:
            with open(os.path.join(autostart, name), "w") as f:
                f.write(desktop_entry(name, "true", hidden=True))
        wrapper = os.path.join(cls.dir, "run-tarnwick")
        with open(wrapper, "w") as f:
            f.write(WRAPPER.format(dir=cls.dir, tarnwick=TARNWICK))
        os.chmod(wrapper, 0o755)
        with open(os.path.join(autostart, "tarnwick.desktop"), "w") as f:
            f.write(desktop_entry("Tarnwick", wrapper))
        # The panel comes a moment after the program, as at a real login.
        with open(os.path.join(autostart, "late-panel.desktop"), "w") as f:
            f.write(desktop_entry("Panel", f"sh -c 'sleep {PANEL_DELAY}; exec xfce4-panel'"))

        socket = os.path.join(cls.dir, "session-bus")
        cls.bus_address = f"unix:path={socket}"
        with open(os.path.join(cls.dir, "dbus-daemon.log"), "w") as log:
            cls.procs.append(subprocess.Popen(
                ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                 f"--address={cls.bus_address}"], env=env, stdout=log, stderr=log))
        assert wait_until(lambda: os.path.exists(socket), timeout=10), "no session bus"
        env["DBUS_SESSION_BUS_ADDRESS"] = cls.bus_address
        cls.session_bus = dbus.bus.BusConnection(cls.bus_address)
        with open(os.path.join(cls.dir, "xfce4-session.log"), "w") as log:
            cls.session = subprocess.Popen(["xfce4-session"], env=env, stdout=log, stderr=log)
        cls.procs.append(cls.session)

    # What the session and the program are doing.
    @classmethod
    def _pid(cls):
        try:
            with open(os.path.join(cls.dir, "tarnwick.pid")) as f:
                return int(f.read())
        except (OSError, ValueError):
            return None

    @staticmethod
    def _alive(pid):
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return False
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split()[2] != "Z"

    def running(self):
        pid = self._pid()
        return bool(pid) and self._alive(pid) and not os.path.exists(self.status_file())

    def status_file(self):
        return os.path.join(self.dir, "status")

    @classmethod
    def edit_hive(cls, change):
        with open(cls.hive) as f:
            text = f.read()
        with open(cls.hive + ".new", "w") as f:
            f.write(change(text))
        os.chmod(cls.hive + ".new", 0o600)
        os.rename(cls.hive + ".new", cls.hive)

    def hive_text(self):
        with open(self.hive) as f:
            return f.read()

    def search(self, *args):
        return subprocess.run(["xdotool", "search", *args], env=self.env, capture_output=True,
                              text=True).stdout.split()

    def xdotool(self, *args):
        subprocess.run(["xdotool", *map(str, args)], env=self.env, check=True,
                       capture_output=True)

    def window(self):
        found = self.search("--onlyvisible", "--class", "^tarnwick$")
        return found[0] if found else None

    def geometry(self, window):
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=self.env,
                             capture_output=True, text=True, check=True).stdout
        values = dict(line.split("=") for line in out.split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def amixer(self, *args):
        return subprocess.run(["amixer", "-D", "vcard", *args], env=self.env, check=True,
                              capture_output=True, text=True).stdout

    def level(self, element="PCM"):
        found = re.search(r"Playback \d+ \[(\d+)%\]", self.amixer("sget", element))
        return int(found.group(1))

    def items(self):
        """The program's items in the panel's notification area."""
        if not self.session_bus.name_has_owner(WATCHER):
            return []
        watcher = self.session_bus.get_object(WATCHER, "/StatusNotifierWatcher")
        names = watcher.Get(WATCHER, "RegisteredStatusNotifierItems",
                            dbus_interface=dbus.PROPERTIES_IFACE)
        return [str(n) for n in names if f"-{self._pid()}-" in str(n)]

    def icons(self):
        """Every icon of the program: items on the bus and windows docked by XEmbed."""
        return len(self.items()) + len(self.search("--onlyvisible", "--class",
                                                   "^TarnwickTray$"))

    def manager(self):
        return dbus.Interface(self.session_bus.get_object(XFSM[0], XFSM[1]), XFSM[2])

    def client_id(self):
        """The program's client id with the session manager; None before it registered."""
        for path in self.manager().ListClients():
            client = self.session_bus.get_object(XFSM[0], path)
            props = client.GetSmProperties(["Program"],
                                           dbus_interface="org.xfce.Session.Client")
            if TARNWICK in str(props.get("Program", "")):
                return str(client.GetID(dbus_interface="org.xfce.Session.Client"))
        return None

    def tarnwick_is_a_client(self):
        """The program is registered with the session manager."""
        return self.client_id() is not None

    def saves_done(self, success):
        """How many save-yourselfs the program answered done with success ("True") or
        failure ("False"), as the manager logged them."""
        path = os.path.join(self.env["HOME"], ".xfce4-session.verbose-log")
        if not os.path.exists(path):
            return 0
        with open(path, errors="replace") as f:
            return f.read().count(f"Client Id = {self.client_id()}, received SAVE YOURSELF "
                                  f"DONE [Success = {success}]")

    def raw(self, element):
        return playback(self.amixer("sget", element))

    def tip(self):
        """(title, text) of the program's item's tooltip, as the panel reads it."""
        # The panel's watcher lists an item as its bus name and path.
        service, _, path = self.items()[0].partition("/")
        item = self.session_bus.get_object(service, "/" + path)
        tip = item.Get("org.kde.StatusNotifierItem", "ToolTip",
                       dbus_interface=dbus.PROPERTIES_IFACE)
        return str(tip[2]), str(tip[3])

    def panel_icon_point(self):
        """The middle of the first icon of the panel (the only plugin: the notification
        area, at the panel's left end)."""
        panels = [w for w in self.search("--onlyvisible", "--class", "^Xfce4-panel$")
                  if self.geometry(w)[2] > 500]
        self.assertTrue(panels, "no panel")
        x, y, _, height = self.geometry(panels[0])
        return x + height // 2, y + height // 2

    def panel_icon_click(self, button=1):
        self.xdotool("mousemove", "--sync", *self.panel_icon_point(), "click", button)

    def minimize(self, window):
        x, y, w, _ = self.geometry(window)
        self.xdotool("mousemove", "--sync", x + w - B - 34 + 8, y + V - B + 8, "click", 1)

    def log(self):
        text = ""
        for name in ("tarnwick.log", "xfce4-session.log"):
            path = os.path.join(self.dir, name)
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    text += f"\n--- {name}\n{f.read()[-3000:]}"
        return text

    def test_the_session_from_login_to_logout(self):
        # Login: the program starts hidden before the panel and stays hidden; the icon
        # goes in once the panel's notification area is there.
        self.assertTrue(wait_until(lambda: self.running(), timeout=30),
                        "not started" + self.log())
        self.assertTrue(wait_until(lambda: self.tarnwick_is_a_client(), timeout=20),
                        "not a session client" + self.log())
        self.assertTrue(wait_until(lambda: self.session_bus.name_has_owner(WATCHER),
                                   timeout=30), "no panel" + self.log())
        self.assertTrue(wait_until(lambda: self.icons() == 1, timeout=10),
                        f"icons: {self.icons()}" + self.log())
        time.sleep(0.5)
        self.assertEqual(self.icons(), 1)
        self.assertIsNone(self.window(), "the window showed")
        self.assertEqual(self.search("--class", "^Tarnwick$"), [], "a box showed")

        # The wheel over the icon (the panel counts GTK's notches, up negative): five
        # notches up and three down move Master two steps up, each a twentieth of the
        # range from the card's level (4.35 of its 87, so 4). Its tooltip follows.
        self.amixer("sset", "Master", "40", "unmute")
        self.assertTrue(wait_until(lambda: self.tip() == ("Tarnwick", "Master 46 %"),
                                   timeout=10), self.tip())
        self.xdotool("mousemove", "--sync", *self.panel_icon_point())
        for button in (4, 4, 4, 4, 4, 5, 5, 5):
            self.xdotool("click", button)
        self.assertTrue(wait_until(lambda: self.raw("Master") == (48, True), timeout=10),
                        f"{self.raw('Master')}" + self.log())
        time.sleep(0.3)  # room for a notch too many, which must not come
        self.assertEqual(self.raw("Master"), (48, True))
        self.assertTrue(wait_until(lambda: self.tip() == ("Tarnwick", "Master 55 %"),
                                   timeout=10), self.tip())
        # A middle click mutes and a second unmutes.
        for muted in (True, False):
            self.panel_icon_click(2)
            self.assertTrue(wait_until(lambda: self.raw("Master") == (48, not muted),
                                       timeout=10), self.raw("Master"))
        self.amixer("sset", "Master", "87")
        self.assertTrue(wait_until(lambda: self.tip() == ("Tarnwick", "Master 100 %"),
                                   timeout=10), self.tip())
        self.assertIsNone(self.window(), "the window showed")

        # A click on the icon brings the window back; Minimize puts one icon back.
        self.panel_icon_click()
        self.assertTrue(wait_until(lambda: self.window(), timeout=10), "window not back")
        self.assertTrue(wait_until(lambda: self.icons() == 0, timeout=5), "icon left over")
        self.minimize(self.window())
        self.assertTrue(wait_until(lambda: not self.window(), timeout=10), "not hidden")
        self.assertTrue(wait_until(lambda: self.icons() == 1, timeout=10), self.icons())
        time.sleep(0.3)
        self.assertEqual(self.icons(), 1)
        self.panel_icon_click()
        self.assertTrue(wait_until(lambda: self.window(), timeout=10), "window not back")

        # "Save Session": the program goes on, nothing is written to the card or stored.
        startup = self.level()
        self.amixer("sset", "PCM", "30%")
        wait_until(lambda: False, timeout=0.3)
        hive = self.hive_text()
        idle = self.manager().GetState()
        succeeded = self.saves_done("True")
        self.manager().Checkpoint("")
        self.assertTrue(wait_until(lambda: self.manager().GetState() == idle, timeout=10))
        # The manager heard the save done, and done well: this round and every one before.
        self.assertTrue(wait_until(lambda: self.saves_done("True") > succeeded, timeout=10),
                        "the checkpoint was not answered as a success" + self.log())
        self.assertEqual(self.saves_done("False"), 0, self.log())
        time.sleep(1)  # an ending program would be gone by now
        self.assertTrue(self.running(), "the checkpoint ended the program" + self.log())
        self.assertEqual(self.level(), 30)
        self.assertEqual(self.hive_text(), hive)

        # A log-out whose exit sequence fails: the error box shows in an interaction and
        # the log-out is cancelled; the program and the session go on.
        master = re.search(r'"master"=dword:[0-9a-f]+\n', self.hive_text()).group(0)
        self.edit_hive(lambda text: text.replace(master, ""))
        subprocess.run(["xfce4-session-logout", "--logout", "--fast"], env=self.env,
                       timeout=30)
        self.assertTrue(wait_until(lambda: self.search("--onlyvisible", "--name", "^Tarnwick$"),
                                   timeout=15), "no error box" + self.log())
        box = self.search("--onlyvisible", "--name", "^Tarnwick$")[0]
        self.xdotool("windowactivate", "--sync", box)
        self.xdotool("key", "Return")
        self.assertTrue(wait_until(lambda: not self.search("--onlyvisible", "--name",
                                                           "^Tarnwick$"), timeout=10))
        time.sleep(3)  # a shutdown that went on would have ended both by now
        self.assertTrue(self.running(), "the program ended" + self.log())
        self.assertIsNone(self.session.poll(), "the session ended" + self.log())
        self.assertTrue(self.window())

        # Log-out: the state is saved, the startup levels are back, status 0.
        self.edit_hive(lambda text: text.replace('"midi"=', master + '"midi"='))
        mark_stored_x(self.hive)
        self.amixer("sset", "PCM", "30%")
        wait_until(lambda: False, timeout=0.3)
        subprocess.run(["xfce4-session-logout", "--logout", "--fast"], env=self.env,
                       timeout=30)
        self.assertTrue(wait_until(lambda: os.path.exists(self.status_file()), timeout=30),
                        "the program did not end" + self.log())
        with open(self.status_file()) as f:
            self.assertEqual(f.read().strip(), "0", self.log())
        self.assertNotIn('"x"=dword:00000001', self.hive_text())
        self.assertIn('"minimized"=dword:00000000', self.hive_text())
        self.assertEqual(self.level(), startup)
        self.assertEqual(self.session.wait(30), 0, self.log())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
