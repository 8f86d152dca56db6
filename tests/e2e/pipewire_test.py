"""The real program on a real sound server: a private PipeWire with WirePlumber and a
null sink as the default, reached through ALSA's `default` device (PipeWire's ALSA
plugin: pipewire-alsa's, installed or unpacked into the build folder by
tools/extract-pipewire-alsa), with wpctl and amixer as the other programs. The microphone strip is checked against a null
source made the default source, as a screen reader reads the strips (AT-SPI)."""

import glob
import json
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

from harness import Desktop, stop, thumb_shows, wait_until
from screen_reader import AccessibilityBus

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from login_bus import CONFIG as BUS_CONFIG  # noqa: E402  a bus that activates nothing

TARNWICK, PLUGIN, WITH_VCARD = sys.argv[1:4]
# Where tools/extract-pipewire-alsa unpacks pipewire-alsa when the system lacks it.
UNPACKED_ALSA_PLUGIN = sys.argv[4] if len(sys.argv) > 4 else None
B, V, TITLE = 4, 23, 17  # frame, non-client height, title strip height
SINK = "tarnwick-test-sink"
SOURCE = "tarnwick-test-source"


def pipewire_alsa_plugins():
    """The folder holding PipeWire's ALSA plugins: the unpacked copy, else the system's."""
    roots = ([UNPACKED_ALSA_PLUGIN] if UNPACKED_ALSA_PLUGIN else []) + ["/"]
    for root in roots:
        found = sorted(glob.glob(os.path.join(
            root, "usr/lib/*/alsa-lib/libasound_module_ctl_pipewire.so")))
        if found:
            return os.path.dirname(found[0])
    raise unittest.SkipTest("PipeWire's ALSA plugin is neither installed (pipewire-alsa) nor "
                            "unpacked into the build folder (tools/extract-pipewire-alsa, "
                            "which make test runs)")


def alsa_config(folder, plugins):
    """ALSA_CONFIG_PATH with the system's configuration, then `default` on PipeWire through
    the plugins in `plugins`, whatever the system's own default is."""
    system = next((c for c in ("/usr/share/alsa/alsa.conf", "/usr/local/share/alsa/alsa.conf")
                   if os.path.isfile(c)), None)
    if system is None:
        raise unittest.SkipTest("the system's alsa.conf was not found")
    path = os.path.join(folder, "pipewire-alsa.conf")
    with open(path, "w") as f:
        f.write(f"""pcm_type.pipewire {{ lib "{plugins}/libasound_module_pcm_pipewire.so" }}
ctl_type.pipewire {{ lib "{plugins}/libasound_module_ctl_pipewire.so" }}
pcm.!default {{ type pipewire playback_node "-1" capture_node "-1" }}
ctl.!default {{ type pipewire }}
""")
    return f"{system}:{path}"


class SoundServer:
    """A session bus that activates nothing, PipeWire and WirePlumber, all in `folder`
    and reachable only through `env`; close() stops them by their process ids.
    Raises unittest.SkipTest when PipeWire itself cannot run here."""

    def __init__(self, folder, env):
        self.procs = []
        self.folder = folder
        runtime = os.path.join(folder, "run")
        os.makedirs(runtime, mode=0o700)
        # Everything the server and WirePlumber keep stays here, away from the user's.
        self.env = dict(env, XDG_RUNTIME_DIR=runtime, PIPEWIRE_RUNTIME_DIR=runtime,
                        XDG_STATE_HOME=os.path.join(folder, "state"),
                        XDG_DATA_HOME=os.path.join(folder, "data"))
        for name in ("PIPEWIRE_REMOTE", "PULSE_SERVER", "TARNWICK_ALSA_DEVICES"):
            self.env.pop(name, None)
        try:
            self._start()
        except BaseException:
            self.close()
            raise

    def _start(self):
        missing = [p for p in ("pipewire", "wireplumber", "wpctl", "pw-cli", "pw-dump")
                   if not shutil.which(p)]
        if missing:
            raise unittest.SkipTest(f"PipeWire is not installed here (no {', '.join(missing)}; "
                                    "see tools/install-deps)")
        self.env["ALSA_CONFIG_PATH"] = alsa_config(self.folder, pipewire_alsa_plugins())
        config = os.path.join(self.folder, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(socket=os.path.join(self.folder, "bus")))
        bus = self._spawn(["dbus-daemon", "--config-file", config, "--nofork", "--nopidfile",
                           "--print-address=1"], stdout=subprocess.PIPE)
        address = bus.stdout.readline().strip()
        if not address:
            raise RuntimeError("the private session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

        server = self._spawn(["pipewire"])
        socket = os.path.join(self.env["XDG_RUNTIME_DIR"], "pipewire-0")
        if not wait_until(lambda: os.path.exists(socket) or server.poll() is not None, 10):
            raise unittest.SkipTest("PipeWire did not open its socket within 10 s: "
                                    + self._log_tail("pipewire"))
        if server.poll() is not None:
            raise unittest.SkipTest(f"PipeWire cannot start here (exit {server.returncode}): "
                                    + self._log_tail("pipewire"))
        self._spawn(["wireplumber"])

        self.run("pw-cli", "create-node", "adapter",
                 f"{{ factory.name=support.null-audio-sink node.name={SINK} "
                 "media.class=Audio/Sink object.linger=true audio.position=[FL FR] }")
        self.sink = None
        wait_until(lambda: self._find_sink() is not None, 10, 0.1)
        if self.sink is None:
            raise AssertionError("the null sink did not appear: " + self._log_tail("pipewire"))
        # The default needs WirePlumber's metadata, which comes a moment after its start.
        if not wait_until(self._make_default, 10, 0.2):
            raise AssertionError("WirePlumber never made the null sink the default: "
                                 + self._log_tail("wireplumber"))

    def _spawn(self, argv, stdout=None):
        log = open(os.path.join(self.folder, os.path.basename(argv[0]) + ".log"), "w")
        proc = subprocess.Popen(argv, env=self.env, stdout=stdout or log, stderr=log,
                                text=True)
        log.close()
        self.procs.append(proc)
        return proc

    def _log_tail(self, name):
        with open(os.path.join(self.folder, name + ".log")) as f:
            return " | ".join(f.read().strip().splitlines()[-5:]) or "(no output)"

    def _find_sink(self):
        self.sink = self._find_node(SINK)
        return self.sink

    def _find_node(self, name):
        out = subprocess.run(["pw-dump"], env=self.env, capture_output=True, text=True)
        if out.returncode != 0:
            return None
        for obj in json.loads(out.stdout or "[]"):
            props = (obj.get("info") or {}).get("props") or {}
            if obj.get("type") == "PipeWire:Interface:Node" and props.get("node.name") == name:
                return str(obj["id"])
        return None

    def add_source(self):
        """A null source, made the default source: ALSA's `Capture` on `default`."""
        self.run("pw-cli", "create-node", "adapter",
                 f"{{ factory.name=support.null-audio-sink node.name={SOURCE} "
                 "media.class=Audio/Source object.linger=true audio.position=[FL FR] }")
        self.source = None

        def made_default():
            self.source = self.source or self._find_node(SOURCE)
            if self.source is None:
                return False
            self.run("wpctl", "set-default", self.source, check=False)
            out = subprocess.run(["wpctl", "inspect", "@DEFAULT_AUDIO_SOURCE@"], env=self.env,
                                 capture_output=True, text=True)
            return out.returncode == 0 and re.match(rf"id {self.source},", out.stdout) is not None
        if not wait_until(made_default, 10, 0.2):
            raise AssertionError("the null source never became the default source: "
                                 + self._log_tail("wireplumber"))

    def _make_default(self):
        self.run("wpctl", "set-default", self.sink, check=False)
        out = subprocess.run(["wpctl", "inspect", "@DEFAULT_AUDIO_SINK@"], env=self.env,
                             capture_output=True, text=True)
        return out.returncode == 0 and re.match(rf"id {self.sink},", out.stdout) is not None

    def run(self, *argv, check=True):
        return subprocess.run(argv, env=self.env, check=check, capture_output=True,
                              text=True).stdout

    def volume(self, node=None):
        """(volume, muted) of the sink (or node) as wpctl reports it: "Volume: 0.25 [MUTED]"."""
        out = self.run("wpctl", "get-volume", node or self.sink)
        found = re.match(r"Volume: (\d+\.\d+)( \[MUTED\])?", out)
        return float(found.group(1)), found.group(2) is not None

    def alsa_master(self):
        """The raw value of the first Master channel on ALSA's default device."""
        out = self.run("amixer", "-D", "default", "sget", "Master")
        return int(re.search(r"Playback (\d+) \[", out).group(1))

    def close(self):
        stop(self.procs)
        for p in self.procs:
            if p.stdout:
                p.stdout.close()
        self.procs = []


class OnPipeWire(unittest.TestCase):
    def setUp(self):
        self.desk = Desktop(PLUGIN, WITH_VCARD)
        self.addCleanup(self.desk.close)
        self.server = SoundServer(os.path.join(self.desk.dir, "pipewire"), self.desk.env)
        self.addCleanup(self.server.close)  # runs before the desktop's folder goes
        # The program runs as on a user's desktop: ALSA's own default, the server's bus.
        self.desk.env = self.server.env
        out = subprocess.run(["amixer", "-D", "default", "scontrols"], env=self.desk.env,
                             capture_output=True, text=True)
        self.assertIn("'Master'", out.stdout,
                      f"ALSA's default device is not PipeWire ({self.server.env['ALSA_CONFIG_PATH']}): "
                      + out.stderr)

    def start(self, argv):
        self.proc = self.desk.start(argv)
        self.window = self.desk.wait_window("^tarnwick$")
        x, y, self.width, self.height = self.desk.geometry(self.window)
        self.client = (x + B, y + V - B)
        self.q = (self.width - 2 * B) // 6

    def keys(self, *names):
        for name in names:
            self.desk.xdotool("key", name)
            time.sleep(0.05)

    def check_the_sink_follows_and_is_followed(self, argv):
        server, desk = self.server, self.desk
        server.run("wpctl", "set-volume", server.sink, "0.25")
        server.run("wpctl", "set-mute", server.sink, "0")
        self.assertEqual(server.volume(), (0.25, False))

        # A first start takes the sink's present level as its startup level and sets
        # nothing.
        self.start(argv)
        self.assertTrue(wait_until(lambda: thumb_shows(desk, self.window, 0, 25)),
                        "no tick showed the sink's level")
        self.assertEqual(server.volume(), (0.25, False))

        # Dragging the Master thumb (a quarter up its channel, about 12 px long) to the
        # channel's middle sets the sink's volume to about a half.
        slider_top = self.client[1] + TITLE
        slider_height = self.height - V - self.q - TITLE
        master_x = self.client[0] + self.q // 2
        thumb_y = slider_top + 6 + round(0.75 * (slider_height - 12))
        desk.drag(master_x, thumb_y, master_x, slider_top + slider_height // 2)
        self.assertTrue(wait_until(lambda: 0.4 <= server.volume()[0] <= 0.6), server.volume())

        # Another program raises the volume. Within a tick the slider stands there: one
        # Page Down on the focused slider (a step of 2 in 65535) then writes a level just
        # below the new one. A slider left behind would write about half instead.
        server.run("wpctl", "set-volume", server.sink, "0.85")
        self.assertTrue(wait_until(lambda: thumb_shows(desk, self.window, 0, 85)),
                        "the slider did not follow the sink")
        raised = server.alsa_master()
        self.assertEqual(server.volume(), (0.85, False))
        self.keys("Next")
        self.assertTrue(wait_until(lambda: server.alsa_master() < raised), server.alsa_master())
        self.assertLessEqual(raised - server.alsa_master(), 8)

        # Another program mutes the sink. Within a tick the Master box is ticked and the
        # sink stays muted; Space on the box (after the five other sliders in the tab
        # order) then unticks it and unmutes the sink. A box left unticked would mute.
        server.run("wpctl", "set-mute", server.sink, "1")
        time.sleep(1.0)  # ten ticks: room for a loaded machine
        self.assertEqual(server.volume()[1], True)
        self.keys(*["Tab"] * 6, "space")
        self.assertTrue(wait_until(lambda: server.volume()[1] is False), server.volume())
        self.assertAlmostEqual(server.volume()[0], 0.85, delta=0.011)

        # Close: the program ends and the sink is back at the startup level.
        self.desk.click(self.client[0] + self.width - 2 * B - 17 + 8, self.client[1] + 8)
        self.assertEqual(self.proc.wait(10), 0)
        self.assertEqual(server.volume(), (0.25, False))

    def test_the_microphone_strip_is_the_default_source(self):
        server, desk = self.server, self.desk
        server.add_source()
        source = "@DEFAULT_AUDIO_SOURCE@"
        server.run("wpctl", "set-volume", source, "0.3")
        server.run("wpctl", "set-mute", source, "0")
        reader = AccessibilityBus(desk.env, os.path.join(desk.dir, "at-spi.log"))
        self.addCleanup(reader.close)

        def strips():
            """{name: value or checked} of the six sliders and six boxes."""
            return {c["name"]: c["value"] if c["role"] == "slider" else c["checked"]
                    for c in reader.ask("controls", "tarnwick")
                    if c["role"] in ("slider", "check box")}

        def shows(**expected):
            """Waits until the strips show what is expected; answers what they show."""
            seen = {}

            def matches():
                seen.update(strips())
                return all(abs(seen.get(k.replace("_", " "), -99) - v) <= 1
                           if not isinstance(v, bool) else seen.get(k.replace("_", " ")) is v
                           for k, v in expected.items())
            ok = wait_until(matches, 15, 0.3)
            self.assertTrue(ok, seen)

        self.start([TARNWICK])
        # The source's level and mute on the microphone strip; the four strips the server
        # has no line for stand at the bottom with the box ticked, as strips without one.
        no_lines = {f"{n}_level": 0 for n in ("Wave", "Line-In", "CD", "Midi")}
        no_lines.update({f"{n}_mute": True for n in ("Wave", "Line-In", "CD", "Midi")})
        shows(Microphone_level=30, Microphone_mute=False, **no_lines)

        # Another program changes the source: the strip follows within a tick or so.
        server.run("wpctl", "set-volume", source, "0.7")
        shows(Microphone_level=70, Microphone_mute=False)
        server.run("wpctl", "set-mute", source, "1")
        shows(Microphone_level=70, Microphone_mute=True)
        self.assertEqual(server.volume(source), (0.7, True))
        server.run("wpctl", "set-mute", source, "0")
        shows(Microphone_level=70, Microphone_mute=False, **no_lines)

        # Dragging the microphone thumb (30 % down its channel) to the channel's middle
        # sets the source's volume to about a half.
        slider_top = self.client[1] + TITLE
        slider_height = self.height - V - self.q - TITLE
        mic_x = self.client[0] + 3 * self.q + self.q // 2
        thumb_y = slider_top + 6 + round(0.3 * (slider_height - 12))
        desk.drag(mic_x, thumb_y, mic_x, slider_top + slider_height // 2)
        self.assertTrue(wait_until(lambda: 0.4 <= server.volume(source)[0] <= 0.6),
                        server.volume(source))
        self.assertFalse(server.volume(source)[1])

        # Close: the source is back at its startup level, the one it had at the start.
        self.desk.click(self.client[0] + self.width - 2 * B - 17 + 8, self.client[1] + 8)
        self.assertEqual(self.proc.wait(10), 0)
        self.assertEqual(server.volume(source), (0.3, False))

    def close_window(self):
        self.desk.click(self.client[0] + self.width - 2 * B - 17 + 8, self.client[1] + 8)
        self.assertEqual(self.proc.wait(10), 0)

    def test_a_muted_source_stays_muted_across_starts(self):
        # The microphone strip is the capture source here: a start applies its startup
        # level and leaves its switch; the sink, a playback line, is unmuted as ever.
        server = self.server
        server.add_source()
        source = "@DEFAULT_AUDIO_SOURCE@"
        server.run("wpctl", "set-volume", source, "0.3")
        server.run("wpctl", "set-mute", source, "1")
        server.run("wpctl", "set-volume", server.sink, "0.25")
        server.run("wpctl", "set-mute", server.sink, "1")
        self.start([TARNWICK])  # the first start takes the levels as they are
        self.close_window()
        self.assertEqual(server.volume(source), (0.3, True))

        server.run("wpctl", "set-volume", source, "0.6")
        self.start([TARNWICK])
        self.assertTrue(wait_until(lambda: server.volume() == (0.25, False), 15),
                        f"the start did not unmute the sink: {server.volume()}")
        self.assertTrue(wait_until(lambda: server.volume(source)[0] == 0.3, 15),
                        f"the start did not apply the source's level: {server.volume(source)}")
        self.assertEqual(server.volume(source), (0.3, True))
        self.close_window()
        self.assertEqual(server.volume(source), (0.3, True))

    def test_default_device_without_an_option(self):
        self.check_the_sink_follows_and_is_followed([TARNWICK])

    def test_default_device_named_with_D(self):
        self.check_the_sink_follows_and_is_followed([TARNWICK, "-D", "default"])


if __name__ == "__main__":
    result = unittest.main(argv=sys.argv[:1], exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    # Every test skipped: PipeWire cannot run here, which ctest shows as a skip.
    sys.exit(77 if len(result.skipped) == result.testsRun else 0)
