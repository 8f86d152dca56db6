"""Tarnwick as `cmake --install` puts it on a system, started in its own share/tarnwick
folder as its desktop entries start it: the upgrade banner (forced as the banner tests
force it, by setting the random generator to just before a hit, here through gdb) draws
the shipped logo.bmp at the screen's centre, and no error box comes up."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from harness import Desktop, wait_until

TARNWICK, PLUGIN, WITH_VCARD, BUILD = sys.argv[1:5]
SCREEN = (1024, 768)
BANNER_DRAWS = 52602  # the first draw of Random(36000) from state 0 that hits 333


def state_before_a_hit():
    state = 0
    for _ in range(BANNER_DRAWS - 1):
        state = (state * 134775813 + 1) & 0xFFFFFFFF
    return state


def read_bmp(path):
    """(width, height, rows of 0xRRGGBB top to bottom) of an uncompressed BMP of 1, 4 or 8
    bits with a palette, or of 24 bits."""
    with open(path, "rb") as f:
        data = f.read()
    offset, = struct.unpack_from("<I", data, 10)
    header, width, height, _, bits, compression = struct.unpack_from("<IiiHHI", data, 14)
    assert compression == 0 and bits in (1, 4, 8, 24), (bits, compression)
    colours, = struct.unpack_from("<I", data, 46)
    palette = []
    if bits <= 8:
        for i in range(colours or 1 << bits):
            b, g, r, _ = data[14 + header + 4 * i:18 + header + 4 * i]
            palette.append(r << 16 | g << 8 | b)
    stride = ((width * bits + 31) // 32) * 4
    rows = []
    for y in range(abs(height)):
        row = data[offset + y * stride:offset + y * stride + stride]
        if bits <= 8:
            per_byte = 8 // bits
            rows.append([palette[row[x // per_byte] >> (8 - bits - bits * (x % per_byte))
                                 & ((1 << bits) - 1)] for x in range(width)])
        else:
            rows.append([row[3 * x + 2] << 16 | row[3 * x + 1] << 8 | row[3 * x]
                         for x in range(width)])
    if height > 0:
        rows.reverse()
    return width, abs(height), rows


def screen_pixels(env, left, top, width, height):
    """0xRRGGBB rows of the root window's rectangle, read with xwd."""
    data = subprocess.run(["xwd", "-root", "-silent"], env=env, check=True,
                          capture_output=True).stdout
    fields = struct.unpack_from(">25I", data)
    header_size, byte_order, bits_per_pixel, bytes_per_line, ncolors = \
        fields[0], fields[7], fields[11], fields[12], fields[19]
    assert bits_per_pixel in (24, 32), bits_per_pixel
    start = header_size + 12 * ncolors
    size = bits_per_pixel // 8
    order = "little" if byte_order == 0 else "big"

    def pixel(x, y):
        at = start + y * bytes_per_line + size * x
        return int.from_bytes(data[at:at + size], order) & 0xFFFFFF
    return [[pixel(x, y) for x in range(left, left + width)] for y in range(top, top + height)]


class Installed(unittest.TestCase):
    def setUp(self):
        if not shutil.which("gdb"):
            self.skipTest("no gdb here (see tools/install-deps)")
        self.prefix = tempfile.mkdtemp(prefix="tarnwick-install.")
        self.addCleanup(shutil.rmtree, self.prefix, True)
        out = subprocess.run(["cmake", "--install", BUILD, "--prefix", self.prefix],
                             capture_output=True, text=True)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.desk = Desktop(PLUGIN, WITH_VCARD)
        self.addCleanup(self.desk.close)

    def error_box(self):
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Tarnwick$"],
                              env=self.desk.env, capture_output=True).returncode == 0

    def test_started_in_its_folder_the_banner_draws_the_shipped_logo(self):
        desk = self.desk
        folder = os.path.join(self.prefix, "share", "tarnwick")
        logo = os.path.join(folder, "logo.bmp")
        width, height, rows = read_bmp(logo)
        self.assertGreaterEqual(min(width, height), 64)
        self.assertLessEqual(os.path.getsize(logo), 64 * 1024)

        with open(os.path.join(desk.dir, "installed.log"), "w") as log:
            proc = subprocess.Popen([os.path.join(self.prefix, "bin", "tarnwick")], env=desk.env,
                                    cwd=folder, stdout=log, stderr=log)
        desk.procs.append(proc)  # stopped with the desktop
        window = desk.wait_window("^tarnwick$")
        # Out of the banner's middle: a repaint of the window there would cover the logo.
        desk.xdotool("windowmove", "--sync", window, 0, 450)

        # The next tick's draw is the banner's hit.
        out = subprocess.run(["gdb", "-p", str(proc.pid), "-batch", "-nx", "-ex",
                              f"call (void)SetRandomState({state_before_a_hit()}u)"],
                             capture_output=True, text=True, timeout=120)
        self.assertEqual(out.returncode, 0, out.stderr)

        left, top = (SCREEN[0] - width) // 2, (SCREEN[1] - height) // 2
        shown = []

        def logo_on_screen():
            shown[:] = screen_pixels(desk.env, left, top, width, height)
            return shown == rows
        self.assertTrue(wait_until(logo_on_screen, 15, 0.3),
                        f"the screen's centre is not the logo: first row {shown[:1]}")
        wait_until(lambda: False, timeout=0.5)  # an error box would be up by now
        self.assertFalse(self.error_box())
        self.assertIsNone(proc.poll())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
