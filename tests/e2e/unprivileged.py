"""What the tests of real compositors share: the user they run as, and a settings file.

sway, kwin and gnome-shell refuse to run as root, so as root the compositor, its
clients and the program run as nobody.
"""
import os
import pwd

# A settings file with the window at a place and size, minimized 0, levels 0.
HIVE = """Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\Software]

[HKEY_CURRENT_USER\\Software\\Tarnwick]
"x"=dword:{x:08x}
"y"=dword:{y:08x}
"height"=dword:{height:08x}
"width"=dword:{width:08x}
"minimized"=dword:00000000
"master"=dword:00000000
"wave"=dword:00000000
"aux"=dword:00000000
"mic"=dword:00000000
"cd"=dword:00000000
"midi"=dword:00000000
"usebox"=dword:00000001
"""


def user_of_test():
    """(command prefix, uid, gid) that runs a program as the user the compositor runs as."""
    if os.getuid() != 0:
        return [], os.getuid(), os.getgid()
    nobody = pwd.getpwnam("nobody")
    return (["setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}", "--clear-groups",
             "--"], nobody.pw_uid, nobody.pw_gid)


def sanitizer_options():
    """The sanitizers' settings of the test's own environment (their suppressions among
    them), for a program started with an environment of the test's making."""
    return {name: value for name, value in os.environ.items() if name.endswith("SAN_OPTIONS")}
