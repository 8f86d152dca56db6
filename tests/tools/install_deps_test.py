"""tools/install-deps against stand-ins for apt-get, dpkg-query and sudo first on PATH:
a plan that removes a package installs nothing and names it, with --simulate and
without; a plan that removes nothing goes ahead. No root, no network."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

INSTALL_DEPS = sys.argv[1]

# apt-get: logs each call; a simulation prints the plan in $STUB_PLAN.
APT_GET = textwrap.dedent("""\
    #!/bin/sh
    echo "$*" >>"$STUB_LOG"
    case " $* " in
      *" -s "*) cat "$STUB_PLAN" ;;
    esac
    """)
STUBS = {
    "apt-get": APT_GET,
    # Every package missing.
    "dpkg-query": "#!/bin/sh\nexit 1\n",
    # Runs the command as this user, with the stand-ins still on PATH.
    "sudo": '#!/bin/sh\nexec "$@"\n',
    "systemctl": '#!/bin/sh\necho "systemctl $*" >>"$STUB_LOG"\n',
}

# apt-get -s as Debian 12 prints it (the header lines go to standard output too).
PLAN_HEAD = """\
NOTE: This is only a simulation!
      apt-get needs root privileges for real execution.
Reading package lists...
Building dependency tree...
"""
INSTALLS = """\
Inst xdotool (1:3.20160805.1-5 Debian:12.5/stable [amd64])
Conf xdotool (1:3.20160805.1-5 Debian:12.5/stable [amd64])
"""
REMOVES = """\
The following packages will be REMOVED:
  pulseaudio
Remv pulseaudio [16.1+dfsg1-2+b1]
"""


class InstallDeps(unittest.TestCase):
    def run_installer(self, plan, *options):
        folder = tempfile.TemporaryDirectory(prefix="tarnwick-install-deps-")
        self.addCleanup(folder.cleanup)
        stubs = os.path.join(folder.name, "bin")
        os.mkdir(stubs)
        for name, text in STUBS.items():
            path = os.path.join(stubs, name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)
        log = os.path.join(folder.name, "calls")
        open(log, "w").close()
        plan_file = os.path.join(folder.name, "plan")
        with open(plan_file, "w") as f:
            f.write(PLAN_HEAD + plan)
        env = dict(os.environ, PATH=stubs + os.pathsep + os.environ["PATH"], STUB_LOG=log,
                   STUB_PLAN=plan_file)
        done = subprocess.run([INSTALL_DEPS, *options, "run"], env=env, capture_output=True,
                              text=True, timeout=60)
        with open(log) as f:
            calls = f.read().splitlines()
        return done, calls

    @staticmethod
    def installs(calls):
        return [c for c in calls if c.split()[:1] == ["install"]]

    def test_a_plan_that_removes_a_package_installs_nothing_and_names_it(self):
        for options in ([], ["--simulate"]):
            with self.subTest(options=options):
                done, calls = self.run_installer(REMOVES + INSTALLS, *options)
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertIn("would remove these installed packages: pulseaudio", done.stderr)
                self.assertIn("Nothing was installed", done.stderr)
                self.assertTrue(any(" -s " in f" {c} " for c in calls), calls)
                self.assertEqual(self.installs(calls), [])

    # The stand-ins are the ones used: the same plan without the removal goes ahead.
    def test_a_plan_that_removes_nothing_goes_ahead(self):
        for options, installs in (([], 1), (["--simulate"], 0)):
            with self.subTest(options=options):
                done, calls = self.run_installer(INSTALLS, *options)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertIn("xdotool", done.stdout)
                self.assertEqual(len(self.installs(calls)), installs, calls)
                for call in self.installs(calls):
                    self.assertIn("--no-remove", call)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
