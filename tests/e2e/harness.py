"""A private desktop for end-to-end tests: Xvfb with a window manager and a
notification area, the virtual sound card, and helpers to drive the real program
with XTest (xdotool) and to read the card with amixer."""

import ctypes
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def start_xvfb(log, *args):
    """Starts Xvfb on a display number it picks itself (-displayfd), so test programs
    that run at once never race for the same one; answers (process, ":N")."""
    read_end, write_end = os.pipe()
    try:
        proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), *args],
                                pass_fds=(write_end,), stdout=log, stderr=log)
    finally:
        os.close(write_end)
    with os.fdopen(read_end) as pipe:
        if not select.select([pipe], [], [], 30)[0]:
            proc.kill()
            proc.wait()
            raise RuntimeError("Xvfb did not start")
        number = pipe.readline().strip()
    if not number.isdigit():
        proc.wait()
        raise RuntimeError("Xvfb did not start")
    return proc, f":{number}"


def stop(procs):
    """Ends the processes, last started first: SIGTERM, then SIGKILL after 5 s."""
    for p in reversed(procs):
        if p.poll() is None:
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


class DesktopNotReady(RuntimeError):
    pass


class Desktop:
    """Xvfb, openbox and trayer (unless tray is false) on a display of their own; the
    virtual card in a private folder; everything started here is stopped by close()."""

    def __init__(self, plugin, with_vcard, screen="1024x768", tray=True):
        self.screen, self.tray = screen, tray
        self.dir = tempfile.mkdtemp(prefix="tarnwick-e2e.")
        self.procs = []
        try:
            # Now and then, on a loaded machine with a cold cache, openbox never shows a
            # window mapped while it starts (trayer's among them): such a desktop is
            # thrown away and a new one started before the program under test runs.
            for attempt in range(3):
                try:
                    self._set_up(plugin, with_vcard)
                    break
                except DesktopNotReady:
                    if attempt == 2:
                        raise
                    stop(self.procs)
                    self.procs = []
        except BaseException:
            self.close()  # nothing started here outlives a failed start
            raise

    def _set_up(self, plugin, with_vcard):
        self.env = dict(os.environ)
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        # No test reaches this machine's system bus by accident: tests that need one
        # start their own and point this at it.
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + os.path.join(self.dir, "no-bus")
        with open(os.path.join(self.dir, "Xvfb.log"), "w") as log:
            xvfb, self.display = start_xvfb(log, "-screen", "0", self.screen + "x24",
                                            "-nolisten", "tcp", "-noreset")
        self.procs.append(xvfb)
        self.env.update(DISPLAY=self.display, XDG_CONFIG_HOME=os.path.join(self.dir, "config"),
                        VCARD_DIR=os.path.join(self.dir, "vcard"), VCARD_PLUGIN=plugin,
                        QT_QPA_PLATFORM="xcb")
        # Each piece starts once the one before is up.
        self._start(["openbox"])
        self._wait_ready(self._has_window_manager)
        if self.tray:
            self._start(["trayer", "--edge", "top", "--align", "right", "--widthtype",
                         "pixel", "--width", "120", "--heighttype", "pixel", "--height", "26",
                         "--SetDockType", "false", "--SetPartialStrut", "false"])
            self._wait_ready(self._has_tray)
        # with-vcard sets the card up in VCARD_DIR and keeps it there for us.
        subprocess.run([with_vcard, "true"], env=self.env, check=True)
        self.env.update(
            ALSA_CONFIG_PATH=f"/usr/share/alsa/alsa.conf:{self.env['VCARD_DIR']}/vcard.conf",
            TARNWICK_ALSA_DEVICES="vcard")

    def _has_window_manager(self):
        return "window id" in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                             env=self.env, capture_output=True,
                                             text=True).stdout

    def _has_tray(self):
        return bool(self._search("--onlyvisible", "--class", "^trayer$"))

    def _wait_ready(self, ready, timeout=10):
        if not wait_until(ready, timeout=timeout):
            raise DesktopNotReady(f"the test desktop on {self.display} did not come up"
                                  f"{self._report()}")

    def _search(self, *args):
        """The windows xdotool finds on this display."""
        return subprocess.run(["xdotool", "search", *args], env=self.env, capture_output=True,
                              text=True).stdout.split()

    def _report(self):
        """Who still runs and what each wrote, for a failure message."""
        states = ", ".join(f"{os.path.basename(p.args[0])} "
                           f"{'running' if p.poll() is None else f'exited {p.returncode}'}"
                           for p in self.procs)
        report = f"\n--- processes: {states}"
        for name in sorted(os.listdir(self.dir)):
            if name.endswith(".log"):
                with open(os.path.join(self.dir, name), errors="replace") as f:
                    report += f"\n--- {name}\n{f.read()[-2000:]}"
        return report

    def _start(self, argv):
        with open(os.path.join(self.dir, os.path.basename(argv[0]) + ".log"), "w") as log:
            self.procs.append(subprocess.Popen(argv, env=self.env, stdout=log, stderr=log))
        return self.procs[-1]

    def start(self, argv):
        """Starts a program on this desktop and answers its process."""
        return self._start(argv)

    def close(self):
        stop(self.procs)
        shutil.rmtree(self.dir, ignore_errors=True)

    # X input and queries.
    def xdotool(self, *args):
        return subprocess.run(["xdotool", *map(str, args)], env=self.env, check=True,
                              capture_output=True, text=True).stdout

    def wait_window(self, wm_class, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            found = self._search("--onlyvisible", "--class", wm_class)
            if found:
                return found[0]
            time.sleep(0.05)
        # What a failure needs to be understood: whether the window exists unmapped,
        # its X state, and where the program stands.
        hidden = self._search("--class", wm_class)
        logs = (f"\n--- windows of the class, mapped or not: {len(hidden)}; tray icons: "
                f"{len(self._search('--class', '^TarnwickTray$'))}")
        for window in hidden:
            logs += "\n--- window " + window + "\n" + "".join(
                subprocess.run(argv, env=self.env, capture_output=True, text=True).stdout
                for argv in (["xwininfo", "-id", window], ["xprop", "-id", window]))
        for p in self.procs:
            if p.poll() is None and os.path.basename(p.args[0]) == "tarnwick" and \
                    shutil.which("gdb"):
                stacks = subprocess.run(["gdb", "-p", str(p.pid), "-batch", "-ex",
                                         "thread apply all bt 25"], capture_output=True,
                                        text=True, timeout=60).stdout
                logs += f"\n--- tarnwick's threads\n{stacks[-6000:]}"
        raise AssertionError(f"no visible window of class {wm_class}{logs}{self._report()}")

    def geometry(self, window):
        out = self.xdotool("getwindowgeometry", "--shell", window)
        values = dict(line.split("=") for line in out.split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def click(self, x, y):
        self.xdotool("mousemove", "--sync", x, y, "click", 1)

    def mapped(self, window):
        """Whether the window is mapped and every ancestor too (X's IsViewable)."""
        out = subprocess.run(["xwininfo", "-id", str(window)], env=self.env,
                             capture_output=True, text=True).stdout
        return "Map State: IsViewable" in out

    def user_time(self, window):
        """The X time of the last press or key the window's program took: its
        _NET_WM_USER_TIME, kept on the window or on the one its _NET_WM_USER_TIME_WINDOW
        names; None where there is none."""
        def prop(w, name):
            out = subprocess.run(["xprop", "-id", str(w), name], env=self.env,
                                 capture_output=True, text=True).stdout
            found = re.search(r"(?:# |= )(0x[0-9a-f]+|\d+)\s*$", out)
            return found.group(1) if found else None
        holder = prop(window, "_NET_WM_USER_TIME_WINDOW") or window
        return prop(holder, "_NET_WM_USER_TIME")

    def press(self, x, y, button=1, window=None):
        """Presses the button at (x, y) and waits until whoever takes the press has
        handled it: the title strip counts the travel from where the pointer is when the
        program handles the press, and the window manager's frame from where it is when
        the window manager does, which on a busy machine can be well after the press.
        With the program's window given, the program takes it (the window's user time
        moves to the press), and what it asks of the window manager then (focus, raise)
        is done too; without, the window manager takes it."""
        before = self.user_time(window) if window else None
        self.xdotool("mousemove", "--sync", x, y, "mousedown", button)
        if window and not wait_until(lambda: self.user_time(window) != before):
            raise AssertionError(f"the press at {x},{y} never reached window {window}")
        self.sync_window_manager()

    def sync_window_manager(self):
        """Returns once the window manager has handled every event sent it so far: it
        answers requests in order, so a change it makes to the number of desktops on
        request (made, then undone) comes after them."""
        count = int(self.xdotool("get_num_desktops"))
        for wanted in (count + 1, count):
            self.xdotool("set_num_desktops", wanted)
            if not wait_until(lambda: int(self.xdotool("get_num_desktops")) == wanted):
                raise AssertionError("the window manager does not answer")

    def drag(self, x, y, to_x, to_y, window=None):
        self.press(x, y, window=window)
        steps = 10
        for i in range(1, steps + 1):
            self.xdotool("mousemove", "--sync", x + (to_x - x) * i // steps,
                         y + (to_y - y) * i // steps)
            time.sleep(0.02)
        self.xdotool("mouseup", 1)

    def column(self, x, top, height):
        """The colours (0xRRGGBB) the screen shows from (x, top) down, height pixels."""
        x11 = _xlib()
        display = x11.XOpenDisplay(self.display.encode())
        if not display:
            raise RuntimeError(f"cannot open {self.display}")
        try:
            image = x11.XGetImage(display, x11.XDefaultRootWindow(display), x, top, 1, height,
                                  0xFFFFFFFF, 2)  # AllPlanes, ZPixmap
            if not image:
                raise RuntimeError("XGetImage failed")
            colours = [x11.XGetPixel(image, 0, y) & 0xFFFFFF for y in range(height)]
            x11.XDestroyImage(image)
            return colours
        finally:
            x11.XCloseDisplay(display)

    def thumb(self, x, top, height):
        """Where a vertical slider's thumb is drawn: the middle row of the longest run of
        rows in the column's lightest grey (the thumb's face), from (x, top) down."""
        colours = self.column(x, top, height)
        face = max(colours)

        def on_face(colour):
            return all(((face >> s) & 0xFF) - ((colour >> s) & 0xFF) <= 2 for s in (0, 8, 16))
        best, run_start = (0, None), None
        for y, colour in enumerate(colours + [0]):
            if on_face(colour) and run_start is None:
                run_start = y
            elif not on_face(colour) and run_start is not None:
                best = max(best, (y - run_start, top + (run_start + y - 1) / 2))
                run_start = None
        return best[1]

    # The virtual card, as another program sees it.
    def amixer(self, *args):
        return subprocess.run(["amixer", "-D", "vcard", *args], env=self.env, check=True,
                              capture_output=True, text=True).stdout

    def level(self, element):
        """(percent of the first channel, switch on) of a playback element."""
        out = self.amixer("sget", element)
        # The first playback channel: "Front Left: Playback 31 [100%] [on]".
        found = re.search(r"Playback \d+ \[(\d+)%\][^\n]*?(?:\[(on|off)\])?$", out, re.M)
        return int(found.group(1)), (found.group(2) == "on") if found.group(2) else None

    def raw(self, element):
        """(the card's own value of the first channel, switch on) of a playback element."""
        return playback(self.amixer("sget", element))


def playback(sget):
    """(value, switch on) of the first playback channel in `amixer sget`'s answer:
    "Front Left: Playback 31 [36%] [on]" gives (31, True)."""
    found = re.search(r"Playback (\d+) \[\d+%\][^\n]*?(?:\[(on|off)\])?$", sget, re.M)
    return int(found.group(1)), (found.group(2) == "on") if found.group(2) else None


_X11 = None


def _xlib():
    """libX11 through ctypes, for reading the screen's pixels."""
    global _X11
    if _X11 is None:
        x = ctypes.cdll.LoadLibrary("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XGetImage.restype = ctypes.c_void_p
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XGetPixel.restype = ctypes.c_ulong
        x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        x.XDestroyImage.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        _X11 = x
    return _X11


class Pointer:
    """The pointer moved through XTest from this process, so moves can follow each other
    milliseconds apart (a helper program's start-up takes longer than that)."""

    def __init__(self, display):
        self._x11 = ctypes.CDLL("libX11.so.6")
        self._xtst = ctypes.CDLL("libXtst.so.6")
        self._x11.XOpenDisplay.restype = ctypes.c_void_p
        self._x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self._x11.XFlush.argtypes = [ctypes.c_void_p]
        self._x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self._xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                    ctypes.c_int, ctypes.c_ulong]
        self._d = self._x11.XOpenDisplay(display.encode())
        if not self._d:
            raise RuntimeError(f"cannot open {display}")

    def move(self, x, y):
        self._xtst.XTestFakeMotionEvent(self._d, -1, x, y, 0)
        self._x11.XFlush(self._d)

    def close(self):
        if self._d:
            self._x11.XCloseDisplay(self._d)
            self._d = None


def fast_drag(desk, pointer, window, at, step, steps, pause):
    """Presses the left button at `at` on the window, moves the pointer `steps` times by
    `step`, `pause` seconds apart, waits (up to 5 s) for the window to follow the whole
    way, releases, and answers the window's (x, y) before and after."""
    before = desk.geometry(window)[:2]
    desk.press(*at, window=window)
    x, y = at
    for _ in range(steps):
        x, y = x + step[0], y + step[1]
        pointer.move(x, y)
        time.sleep(pause)
    way = (before[0] + x - at[0], before[1] + y - at[1])
    # The program reads the pointer on its drag timer: the release waits for the window
    # to have got there, or for the deadline where it never does.
    wait_until(lambda: desk.geometry(window)[:2] == way, timeout=5)
    desk.xdotool("mouseup", 1)
    desk.sync_window_manager()
    return before, desk.geometry(window)[:2]


def mark_stored_x(hive):
    """Sets "x" in the settings file to 1, a mark the program writes over only in its exit
    sequence. The file is replaced whole, as the program replaces it."""
    with open(hive) as f:
        text = re.sub(r'"x"=dword:[0-9a-f]+', '"x"=dword:00000001', f.read())
    with open(hive + ".new", "w") as f:
        f.write(text)
    os.chmod(hive + ".new", 0o600)
    os.rename(hive + ".new", hive)


def wait_until(predicate, timeout=30.0, step=0.05):
    """Whether the predicate holds by the deadline, which is generous: a loaded machine
    may take seconds for what takes milliseconds on an idle one."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


# The program's window: frame, non-client height and title strip; under the strip, six
# strips side by side, each a slider over a square mute box.
FRAME, NON_CLIENT, TITLE_STRIP = 4, 23, 17
THUMB = 13  # the thumb's length along the slider, inside a 1-pixel margin


def slider_column(desk, window, strip):
    """(x, top, height) of the middle column of strip's slider (0: master ... 5: MIDI)."""
    x, y, width, height = desk.geometry(window)
    q = (width - 2 * FRAME) // 6
    top = y + NON_CLIENT - FRAME + TITLE_STRIP
    return x + FRAME + strip * q + q // 2, top, height - NON_CLIENT - q - TITLE_STRIP


def thumb_shows(desk, window, strip, percent):
    """Whether strip's thumb stands where a level of percent puts it (top: full)."""
    x, top, height = slider_column(desk, window, strip)
    expected = top + 1 + THUMB // 2 + (100 - percent) * (height - 2 - THUMB) / 100
    found = desk.thumb(x, top, height)
    return found is not None and abs(found - expected) <= 3


# Hot keys and the session's end: the fake login service on a private bus.
def start_login_bus(desk, session_managers="none", watch=None):
    """Starts a private dbus-daemon with the fake login service in the desktop's folder,
    points both bus variables of the desktop at it and answers it (stopped by close)."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                    "support"))
    from login_bus import LoginBus
    bus = LoginBus(os.path.join(desk.dir, "login"), session_managers, watch)
    desk.env.update(bus.env)
    return bus


def start_with_login_bus(desk, bus, argv):
    """Starts a program that may end the session, refusing unless both bus variables
    name the private bus."""
    bus.check(desk.env)
    return desk.start(argv)


def free_console_keys(desk):
    """Lets Ctrl+Alt+F1..F12 reach clients instead of switching consoles."""
    subprocess.run(["setxkbmap", "-option", "srvrkeys:none"], env=desk.env, check=True)
