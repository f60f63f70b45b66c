"""What the end-to-end tests on the users' desktops stand on: GNOME's and KDE's window managers
on an X server of the test's own (mutter --x11, kwin_x11), and their compositors on Wayland
without a screen (gnome-shell --headless, kwin_wayland --virtual). Each test starts its own
desktop with its own session bus, and the desktop's own launcher starts the program a second
time: GLib's launch context (gtk-launch) on GNOME, kioclient5 on KDE.

A desktop that cannot start here skips its tests and says why.
"""

import os
import re
import shutil
import subprocess
import time
import unittest
from pathlib import Path

from harness import WAIT_SECONDS, EndToEnd, Window, read_line, stop_process, tool

DESKTOP_ID = "org.mirelune.Mirelune"


def print_address(command, env, log, what):
    """Starts a daemon that writes its address to a pipe ("{fd}" in its command stands for
    the pipe) and returns (process, address)."""
    read_end, write_end = os.pipe()
    command = [part.replace("{fd}", str(write_end)) for part in command]
    process = subprocess.Popen(command, pass_fds=(write_end,), env=env,
                               stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
    os.close(write_end)
    try:
        return process, read_line(read_end, what, "its address")
    except BaseException:
        stop_process(process)
        raise


def needs(*programs):
    for program in programs:
        if not shutil.which(program):
            raise unittest.SkipTest(f"{program} is not installed")


def desktop_entry(folder):
    """The shipped desktop entry, starting the program in the folder."""
    text = Path(tool("MIRELUNE_DESKTOP_ENTRY")).read_text(encoding="utf-8")
    command = str(folder / "mirelune")
    return text.replace("@exec@", command).replace("@tryexec@", command)


class X11Desktop(EndToEnd):
    """An X server with GNOME's or KDE's window manager, and a session bus for it."""

    WINDOW_MANAGER = None  # the command line
    LAUNCHER = None  # the command that starts the desktop entry (its path appended)

    def setUp(self):
        needs(self.WINDOW_MANAGER[0], self.LAUNCHER[0])
        super().setUp()
        self.bus = self.wm = None
        self._bus_log = open(self.work / "bus.log", "wb")
        self.bus, address = print_address(
            ["dbus-daemon", "--session", "--nofork", "--print-address={fd}"],
            self.env, self._bus_log, "the session bus")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.env["XDG_DATA_HOME"] = str(self.work / "home/.local/share")
        self.env["XDG_CONFIG_HOME"] = str(self.work / "home/.config")
        self._wm_log = open(self.work / "wm.log", "wb")
        self.wm = subprocess.Popen(self.WINDOW_MANAGER, env=self.env, stdin=subprocess.DEVNULL,
                                   stdout=self._wm_log, stderr=subprocess.STDOUT)
        self.wait_for(self._managed, "the window manager to take the screen")

    def _managed(self):
        if self.wm.poll() is not None:
            raise RuntimeError(f"{self.WINDOW_MANAGER[0]} ended with status "
                               f"{self.wm.returncode}:\n"
                               + (self.work / "wm.log").read_text(errors="replace"))
        out = self.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False).stdout
        return "window id" in out

    def stop_desktop(self):
        for process in (self.wm, self.bus):
            if process:
                stop_process(process)
        for log in ("_wm_log", "_bus_log"):
            if hasattr(self, log):
                getattr(self, log).close()
        super().stop_desktop()

    def geometry(self, wid):
        """Where the window's client area is on the screen: xdotool's geometry is off by the
        frame under mutter, which reparents the window into a frame with shadows."""
        out = self.x("xwininfo", "-id", str(wid)).stdout
        values = {key: int(value) for key, value in re.findall(
            r"^\s*(Absolute upper-left X|Absolute upper-left Y|Width|Height):\s+(-?\d+)", out, re.M)}
        return Window(wid, values["Absolute upper-left X"], values["Absolute upper-left Y"],
                      values["Width"], values["Height"])

    def settled(self, window):
        """The window once the window manager has framed and placed it: it may move the
        window after it is mapped."""
        last = [None]

        def steady():
            framed = "=" in self.x("xprop", "-id", str(window.id), "_NET_FRAME_EXTENTS",
                                   check=False).stdout
            now = self.geometry(window.id)
            same = last[0] is not None and vars(last[0]) == vars(now)
            last[0] = now
            return now if framed and same else None

        return self.wait_for(steady, f"{window} placed by the window manager")

    def start_window(self):
        main = super().start_window()
        main.window = self.settled(main.window)
        return main

    def active_window(self):
        out = self.x("xprop", "-root", "_NET_ACTIVE_WINDOW", check=False).stdout
        found = re.search(r"window id # (0x[0-9a-f]+)", out)
        return int(found[1], 16) if found else None

    def close_window(self, main):
        """The window manager's close, as its close button does."""
        self.x("wmctrl", "-i", "-c", hex(main.window.id))

    def quit_desktop(self):
        """The session's end: the window manager goes, then the X server."""
        stop_process(self.wm)
        self.server.stop()

    def install_entry(self):
        applications = self.work / "home/.local/share/applications"
        applications.mkdir(parents=True, exist_ok=True)
        path = applications / f"{DESKTOP_ID}.desktop"
        path.write_text(desktop_entry(self.folder), encoding="utf-8")
        return path

    def launch(self):
        """The second start, through the desktop's own launcher; returns its output."""
        entry = self.install_entry()
        return self.x(*self.LAUNCHER, entry.name if self.LAUNCHER_BY_ID else str(entry),
                      timeout=WAIT_SECONDS)


class MutterX11(X11Desktop):
    WINDOW_MANAGER = ["mutter", "--x11", "--replace", "--sm-disable"]
    # GLib's launch context, as GNOME's dash and key bindings use it.
    LAUNCHER = ["gtk-launch"]
    LAUNCHER_BY_ID = True


class KWinX11(X11Desktop):
    WINDOW_MANAGER = ["kwin_x11", "--replace"]
    LAUNCHER = ["kioclient5", "exec"]
    LAUNCHER_BY_ID = False
