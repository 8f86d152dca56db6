"""The command line and the display, on the real program: --help, --version, a bad
option, no display at all, a device named with -D that does not open, and the manual
page kept in step with --help."""

import os
import re
import subprocess
import sys
import unittest

from harness import Desktop

TARNWICK, PLUGIN, WITH_VCARD = sys.argv[1:4]


def run(args, env=None, timeout=20):
    return subprocess.run([TARNWICK, *args], env=env, capture_output=True, text=True,
                          timeout=timeout)


class CommandLine(unittest.TestCase):
    def test_help_version_and_a_bad_option(self):
        out = run(["--help"])
        self.assertEqual(out.returncode, 0)
        self.assertIn("-D, --device NAME", out.stdout)
        out = run(["--version"])
        self.assertEqual(out.returncode, 0)
        self.assertEqual(out.stdout.splitlines()[:2],
                         ["tarnwick 1.0",
                          "License GPL-3.0-or-later <https://gnu.org/licenses/gpl.html>."])
        out = run(["--volume", "11"])
        self.assertEqual(out.returncode, 2)
        self.assertEqual(out.stderr, "tarnwick: unknown option '--volume' (try --help)\n")

    def test_no_display_says_so_and_exits_1(self):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        out = run([], env=env)
        self.assertEqual((out.returncode, out.stderr),
                         (1, "tarnwick: no X display: DISPLAY is not set\n"))
        env["WAYLAND_DISPLAY"] = "wayland-0"
        out = run([], env=env)
        self.assertEqual(out.returncode, 1)
        self.assertIn("XWayland", out.stderr)


MANUAL = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                      "..", "..", "packaging", "tarnwick.1.in")
OPTION = re.compile(r"(?<![\w-])--?[A-Za-z][\w-]*")


def manual_sections():
    """The manual page's sections by name, as plain text: font changes and escapes out,
    each .TP's tag line marked with a leading '@'."""
    sections, name, tag_next = {}, None, False
    with open(MANUAL) as f:
        for line in f:
            line = re.sub(r"\\f[BIRP]|\\&|\\c", "", line.rstrip("\n")).replace("\\-", "-")
            if line.startswith(".SH "):
                name = line[4:].strip('"')
                sections[name] = []
                continue
            if line == ".TP":
                tag_next = True
                continue
            if name and not line.startswith(".\\\""):
                sections[name].append(("@" if tag_next else "") + re.sub(r"^\.\w+ ?", "", line))
            tag_next = False
    return {key: "\n".join(lines) for key, lines in sections.items()}


class ManualPage(unittest.TestCase):
    def test_the_manual_page_documents_what_help_prints(self):
        help_text = run(["--help"]).stdout
        page = manual_sections()
        tags = "\n".join(line for line in page["OPTIONS"].splitlines() if line.startswith("@"))
        # Every option --help names has an entry of its own under OPTIONS.
        for option in set(OPTION.findall(help_text)):
            with self.subTest(option=option):
                self.assertRegex(tags, rf"(?<![\w-]){re.escape(option)}(?![\w-])")
        # The usage lines' forms are the synopsis's.
        usage = re.findall(r"^(?:Usage:)? +tarnwick (.*)$", help_text, re.M)
        self.assertGreaterEqual(len(usage), 2)
        for option in {o for line in usage for o in OPTION.findall(line)}:
            with self.subTest(synopsis=option):
                self.assertIn(option, page["SYNOPSIS"])
        # The key names --key takes, and the options the exit statuses are told for.
        names = re.search(r"--key NAME .*\n\s+(.*)\n", help_text).group(1).split(", ")
        self.assertEqual(len(names), 5)
        for name in names:
            with self.subTest(key=name):
                self.assertIn(name, page["OPTIONS"])
        status = help_text[help_text.index("Exit status"):]
        for option in set(OPTION.findall(status)):
            with self.subTest(exit_status=option):
                self.assertIn(option, page["EXIT STATUS"])


class Devices(unittest.TestCase):
    def setUp(self):
        self.desk = Desktop(PLUGIN, WITH_VCARD)
        self.addCleanup(self.desk.close)

    def test_the_default_device_comes_first(self):
        # ALSA's default device is the virtual card, and no device list is given.
        # The user's ~/.asoundrc is read last, so it wins over a sound server's default.
        desk = self.desk
        home = os.path.join(desk.dir, "home")
        os.makedirs(home)
        with open(os.path.join(home, ".asoundrc"), "w") as f:
            f.write(f'ctl.!default {{ type vcard file "{desk.env["VCARD_DIR"]}/state" }}\n')
        env = dict(desk.env, HOME=home)
        env.pop("TARNWICK_ALSA_DEVICES")
        desk.amixer("sset", "PCM", "60%")
        before = desk.level("PCM")
        desk.env = env
        proc = desk.start([TARNWICK])
        window = desk.wait_window("^tarnwick$")
        desk.amixer("sset", "PCM", "20%")
        # Close: the startup levels (the first run's: the card's at start) come back
        # on the default device, which is the card.
        x, y, w, _ = desk.geometry(window)
        desk.click(x + w - 4 - 17 + 8, y + 19 + 8)
        self.assertEqual(proc.wait(10), 0)
        self.assertEqual(desk.level("PCM"), before)

    def test_options_qt_would_take_are_left_to_the_program(self):
        # "-D -platform -D vcard" names the device twice; Qt would read "-platform -D"
        # as its own option and abort.
        for qt_option in ("-platform", "-display"):
            with self.subTest(qt_option):
                proc = self.desk.start([TARNWICK, "-D", qt_option, "-D", "vcard"])
                window = self.desk.wait_window("^tarnwick$")
                x, y, w, _ = self.desk.geometry(window)
                self.desk.click(x + w - 4 - 17 + 8, y + 19 + 8)  # Close
                self.assertEqual(proc.wait(10), 0)

    def test_a_named_device_that_does_not_open_exits_1(self):
        out = run(["-D", "nosuchcard"], env=self.desk.env)
        ours = [line for line in out.stderr.splitlines() if not line.startswith("QStandardPaths")]
        self.assertEqual((out.returncode, ours),
                         (1, ["tarnwick: cannot open the mixer device 'nosuchcard'"]))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
