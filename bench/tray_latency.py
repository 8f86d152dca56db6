"""Minimize to icon mapped, and icon click to window mapped, on a private desktop
(Xvfb, openbox, trayer): medians over a number of rounds. Clicks go through XTest and
the windows are watched through Xlib in this process, so no helper program's start-up
is counted."""

import ctypes
import ctypes.util
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import Desktop  # noqa: E402

B, V = 4, 23
IS_VIEWABLE = 2


class XClassHint(ctypes.Structure):
    _fields_ = [("res_name", ctypes.c_char_p), ("res_class", ctypes.c_char_p)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int),
                ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class X:
    def __init__(self, display):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                        ctypes.POINTER(ctypes.c_ulong),
                                        ctypes.POINTER(ctypes.c_ulong),
                                        ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                        ctypes.POINTER(ctypes.c_uint)]
        self.x11.XGetClassHint.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                           ctypes.POINTER(XClassHint)]
        self.x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                                  ctypes.POINTER(XWindowAttributes)]
        self.x11.XFree.argtypes = [ctypes.c_void_p]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                   ctypes.c_ulong]
        # Windows come and go while the tree is walked: their errors are ignored.
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self.ignore = handler_type(lambda d, e: 0)
        self.x11.XSetErrorHandler(self.ignore)
        self.d = self.x11.XOpenDisplay(display.encode())
        self.root = self.x11.XDefaultRootWindow(self.d)

    def click(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.d, -1, x, y, 0)
        self.xtst.XTestFakeButtonEvent(self.d, 1, 1, 0)
        self.xtst.XTestFakeButtonEvent(self.d, 1, 0, 0)
        self.x11.XFlush(self.d)

    def viewable(self, res_class):
        """A viewable window of the class anywhere in the tree, or None."""
        stack = [self.root]
        while stack:
            w = stack.pop()
            hint = XClassHint()
            if self.x11.XGetClassHint(self.d, w, ctypes.byref(hint)):
                if res_class in (hint.res_class, hint.res_name):
                    attrs = XWindowAttributes()
                    self.x11.XGetWindowAttributes(self.d, w, ctypes.byref(attrs))
                    if attrs.map_state == IS_VIEWABLE:
                        return w
            root, parent = ctypes.c_ulong(), ctypes.c_ulong()
            children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
            if self.x11.XQueryTree(self.d, w, ctypes.byref(root), ctypes.byref(parent),
                                   ctypes.byref(children), ctypes.byref(count)):
                stack.extend(children[i] for i in range(count.value))
                if children:
                    self.x11.XFree(children)
        return None


def timed(action, done):
    start = time.perf_counter()
    action()
    while not done():
        if time.perf_counter() - start > 5:
            raise RuntimeError("timed out")
    return (time.perf_counter() - start) * 1000


def main():
    tarnwick, plugin, with_vcard = sys.argv[1:4]
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 10
    desk = Desktop(plugin, with_vcard)
    try:
        desk.start([tarnwick])
        window = desk.wait_window("^tarnwick$")
        time.sleep(1)
        x = X(desk.display)
        hide, show = [], []
        for _ in range(rounds):
            wx, wy, ww, _ = desk.geometry(window)
            hide.append(timed(lambda: x.click(wx + ww - B - 34 + 8, wy + V - B + 8),
                              lambda: x.viewable(b"TarnwickTray")))
            time.sleep(0.2)
            ix, iy, iw, ih = desk.geometry(str(x.viewable(b"TarnwickTray")))
            show.append(timed(lambda: x.click(ix + iw // 2, iy + ih // 2),
                              lambda: x.viewable(b"tarnwick")))
            time.sleep(0.4)  # the tick releases the icon
        for name, values in (("minimize to icon mapped", hide),
                             ("icon click to window mapped", show)):
            print(f"{name}: median {statistics.median(values):.1f} ms "
                  f"[{min(values):.1f}-{max(values):.1f}] over {rounds} rounds")
    finally:
        desk.close()


if __name__ == "__main__":
    main()
