"""Reads a window's SHAPE rectangles through Xlib (ctypes), so a test can compare the
shape on the X server with the one the program computed."""

import ctypes
import ctypes.util

SHAPE_BOUNDING, SHAPE_INPUT = 0, 2


class XRectangle(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short),
                ("width", ctypes.c_ushort), ("height", ctypes.c_ushort)]


_x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
_xext = ctypes.CDLL(ctypes.util.find_library("Xext"))
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XFree.argtypes = [ctypes.c_void_p]
_xext.XShapeGetRectangles.restype = ctypes.POINTER(XRectangle)
_xext.XShapeGetRectangles.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                      ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]


def rectangles(display, window, kind=SHAPE_BOUNDING):
    """The window's shape as (x, y, width, height) tuples in window coordinates."""
    d = _x11.XOpenDisplay(display.encode())
    if not d:
        raise RuntimeError(f"cannot open display {display}")
    try:
        count, ordering = ctypes.c_int(), ctypes.c_int()
        rects = _xext.XShapeGetRectangles(d, int(window), kind, ctypes.byref(count),
                                          ctypes.byref(ordering))
        result = [(rects[i].x, rects[i].y, rects[i].width, rects[i].height)
                  for i in range(count.value)]
        if rects:
            _x11.XFree(rects)
        return result
    finally:
        _x11.XCloseDisplay(d)


def pixels(rects):
    """The set of pixels a list of (x, y, width, height) rectangles covers."""
    covered = set()
    for x, y, w, h in rects:
        for row in range(y, y + h):
            covered.update((col, row) for col in range(x, x + w))
    return covered


def window_rects(width, height, frame=4, non_client=23, title=17):
    """The rectangles (x, y, width, height) the main window's shape keeps, in its own
    logical pixels: side and bottom frame, title strip, sliders and mute boxes."""
    b, v = frame, non_client
    cw, ch = width - 2 * b, height - v
    q = cw // 6
    rects = [(0, v - b, b, height - v + b), (width - b, v - b, b, height - v + b),
             (0, height - b, width, b), (b, v - b, cw, title)]
    for k in range(6):
        rects.append((b + k * q, v - b + title, q, ch - q - title))
        rects.append((b + k * q, v - b + ch - q, q, q))
    return rects
