#!/usr/bin/env python3
"""The include rules between the program and the platform, read from the sources.

The program layer (app/, mixer/, tray/, options/) includes no toolkit or system header
and, of the desktop, only the API at the top of platform/desktop/. A concern below it
(tray/, keys/, session/) uses bus/ and x11/ and that API, never a sibling; x11/ uses
only bus/ and the API, and bus/ nothing else. D-Bus is spoken in bus/ alone: no other
source of the program or the platform includes a D-Bus library's header.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).parents[2]
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)
PROGRAM = ("app", "mixer", "tray", "options")
SYSTEM = re.compile(r"^(Q[A-Za-z]+|Qt[A-Za-z]*/|alsa/|X11/|xcb/|dbus/|systemd/)")
DBUS = re.compile(r"^(QDBus[A-Za-z]*|QtDBus/|dbus/|systemd/sd-bus)")
BUS = "platform/desktop/bus"
# What each folder of platform/desktop may include from the others ("" is the top).
DESKTOP_MAY_USE = {
    "": {"", "bus", "x11", "tray", "keys", "session"},
    "bus": {"bus"},
    "x11": {"", "x11", "bus"},
    "tray": {"", "tray", "bus", "x11"},
    "keys": {"", "keys", "bus", "x11"},
    "session": {"", "session", "bus", "x11"},
}


def sources(folder):
    for path in sorted((ROOT / folder).rglob("*")):
        if path.suffix in (".h", ".cpp"):
            yield path, INCLUDE.findall(path.read_text(errors="replace"))


def desktop_folder(header):
    rest = header[len("platform/desktop/"):]
    return rest.split("/")[0] if "/" in rest else ""


def faults():
    for folder in PROGRAM:
        for path, includes in sources(folder):
            for header in includes:
                where = path.relative_to(ROOT)
                if SYSTEM.match(header):
                    yield f"{where}: includes the system header {header}"
                if header.startswith("platform/desktop/") and desktop_folder(header):
                    yield f"{where}: includes {header}, below the desktop API"
    for folder in (*PROGRAM, "platform"):
        for path, includes in sources(folder):
            where = path.relative_to(ROOT)
            if where.parts[:3] == tuple(BUS.split("/")):
                continue
            for header in includes:
                if DBUS.match(header):
                    yield f"{where}: includes the D-Bus header {header} outside {BUS}/"
    desktop = ROOT / "platform" / "desktop"
    for path, includes in sources("platform/desktop"):
        parts = path.relative_to(desktop).parts
        folder = parts[0] if len(parts) > 1 else ""
        allowed = DESKTOP_MAY_USE.get(folder)
        if allowed is None:
            yield f"{path.relative_to(ROOT)}: a folder the rules do not know"
            continue
        for header in includes:
            if header.startswith("platform/desktop/") and desktop_folder(header) not in allowed:
                yield f"{path.relative_to(ROOT)}: includes {header}"


def main():
    found = list(faults())
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
