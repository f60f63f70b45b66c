"""What the end-to-end tests on the users' desktops stand on: GNOME's and KDE's window managers
on an X server of the test's own (mutter --x11, kwin_x11), and their compositors on Wayland
without a screen (gnome-shell --headless, kwin_wayland --virtual). Each test starts its own
desktop with its own session bus, and the desktop's own launcher starts the program a second
time: GLib's launch context (gtk-launch) on GNOME, kioclient5 on KDE.

A desktop that cannot start here skips its tests and says why.
"""

import json
import os
import re
import select
import shutil
import subprocess
import time
import unittest
from pathlib import Path

from harness import WAIT_SECONDS, EndToEnd, Image, Window, read_line, stop_process, tool
from wayland import WaylandCase, WaylandMainWindow, hand_over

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
    # False where the desktop's launcher gives the program nothing its compositor would raise
    # a window for: the window can then only ask for the user's attention.
    LAUNCHER_GIVES_TOKEN = True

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


# --- Wayland ---

# Linux input event codes of the keys the tests press (linux/input-event-codes.h), for a
# desktop whose keyboard is driven by codes.
KEY_CODES = {"Escape": 1, "Tab": 15, "Return": 28, "ctrl": 29, "shift": 42, "alt": 56,
             "F4": 62, "F10": 68, "Home": 102, "Up": 103, "Left": 105, "Right": 106,
             "End": 107, "Down": 108, "Menu": 127, "f": 33, "super": 125}


class BusAgent:
    """The test's hands on the session bus, as the desktop's user (busagent.py)."""

    def __init__(self, case, bus_address):
        self.case = case
        script = case.helpers / "busagent.py"
        self.process = subprocess.Popen(
            case.user_command(["/usr/bin/python3", "-B", str(script)]),
            env=dict(case.base_env, DBUS_SESSION_BUS_ADDRESS=bus_address),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=case.work_log("agent.log"))

    def ask(self, **request):
        self.process.stdin.write((json.dumps(request) + "\n").encode())
        self.process.stdin.flush()
        ready = select.select([self.process.stdout], [], [], 2 * WAIT_SECONDS)[0]
        line = self.process.stdout.readline() if ready else b""
        if not line:
            self.case.fail(f"the bus agent did not answer {request.get('op')}")
        answer = json.loads(line)
        if "error" in answer:
            raise RuntimeError(f"{request.get('method') or request['op']}: {answer['error']}")
        return answer["ok"]

    def call(self, dest, path, method, sig=None, args=None):
        iface, _, name = method.rpartition(".")
        return self.ask(op="call", dest=dest, path=path, iface=iface, method=name, sig=sig,
                        args=args)

    def stop(self):
        stop_process(self.process, lambda p: p.stdin.close(), WAIT_SECONDS)


def argb_to_image(data, width, height, stride):
    """Qt's 32-bit pixels (B, G, R, A in memory) as the tests' RGB Image."""
    rows = b"".join(data[y * stride:y * stride + 4 * width] for y in range(height))
    rgb = bytearray(3 * width * height)
    rgb[0::3], rgb[1::3], rgb[2::3] = rows[2::4], rows[1::4], rows[0::4]
    return Image(b"P6 %d %d 255\n" % (width, height) + bytes(rgb))


class WaylandDesktop(WaylandCase):
    """A desktop's compositor on Wayland with a session bus of its own, as the user nobody
    when the test runs as root."""

    SIZE = (1280, 1024)
    LAUNCHER_GIVES_TOKEN = True

    def add_helpers(self):
        shutil.copy2(Path(__file__).with_name("busagent.py"), self.helpers / "busagent.py")

    def work_log(self, name):
        log = open(self.work / name, "wb")
        self._logs.append(log)
        return log

    def start_bus(self):
        self._logs = []
        self.bus, address = print_address(
            self.user_command(["dbus-daemon", "--session", "--nofork", "--print-address={fd}"]),
            self.base_env, self.work_log("bus.log"), "the session bus")
        self.agent = BusAgent(self, address)
        return address

    def stop_desktop(self):
        super().stop_desktop()
        for name in ("agent",):
            if getattr(self, name, None):
                getattr(self, name).stop()
        if getattr(self, "bus", None):
            stop_process(self.bus)
        for log in getattr(self, "_logs", []):
            log.close()

    def layout_size(self):
        return self.SIZE

    def view_of(self, program):
        return next((v for v in self.views() if v["pid"] == program.pid), None)

    def start_window(self):
        program = self.start()
        view = self.wait_for(lambda: self.view_of(program), "the main window")
        main = WaylandMainWindow(self, program, view["window"])
        main.close = lambda: self.close_window(main)
        self.drawn(main.window)
        return main


# A KWin script's view of the windows: pid, caption, app id, where the client area is, and
# whether it is the active window or asks for attention.
KWIN_VIEWS = """
report(workspace.clientList().filter(c => c.pid > 0).map(c => ({
    pid: c.pid, name: c.caption, app_id: c.desktopFileName, resource_class: c.resourceClass,
    x: c.bufferGeometry.x, y: c.bufferGeometry.y,
    width: c.bufferGeometry.width, height: c.bufferGeometry.height,
    active: c.active, attention: c.demandsAttention, id: c.internalId.toString()
})));
"""


class KWinWayland(WaylandDesktop):
    """kwin_wayland on its virtual backend. Its fake-input protocol moves the pointer and presses
    the keys; KWin scripts read and close windows; its ScreenShot2 interface takes pictures."""

    COMPOSITOR = "kwin_wayland"
    LAUNCHER = ["kioclient5", "exec"]
    # kioclient5 hands on no xdg-activation token, and KWin grants one only to the active
    # window's program, so no second start it makes can raise the window.
    LAUNCHER_GIVES_TOKEN = False
    SCALE = 1

    def add_helpers(self):
        super().add_helpers()
        # The installed binary carries a file capability that a container's bounding set may
        # lack, which makes exec fail; a copy carries none.
        shutil.copy(shutil.which("kwin_wayland"), self.helpers / "kwin_wayland")

    def start_compositor(self):
        address = self.start_bus()
        env = dict(self.base_env, DBUS_SESSION_BUS_ADDRESS=address,
                   KWIN_WAYLAND_NO_PERMISSION_CHECKS="1", KWIN_SCREENSHOT_NO_PERMISSION_CHECKS="1",
                   XDG_CONFIG_HOME=str(self.work / "home/.config"),
                   XDG_DATA_HOME=str(self.work / "home/.local/share"))
        self.compositor = subprocess.Popen(
            self.user_command([str(self.helpers / "kwin_wayland"), "--virtual",
                               "--width", str(self.SIZE[0]), "--height", str(self.SIZE[1]),
                               "--scale", str(self.SCALE), "--socket", "wayland-kde",
                               "--no-lockscreen"]),
            env=env, stdin=subprocess.DEVNULL, stdout=self.work_log("kwin.log"),
            stderr=subprocess.STDOUT)
        self.compositor.stop = lambda: stop_process(self.compositor)

        def ready():
            if self.compositor.poll() is not None:
                raise unittest.SkipTest(
                    f"kwin_wayland cannot start here (status {self.compositor.returncode}):\n"
                    + (self.work / "kwin.log").read_text(errors="replace")[-2000:])
            if not (self.runtime / "wayland-kde").exists():
                return False
            try:
                return self.agent.call("org.kde.KWin", "/KWin", "org.kde.KWin.currentDesktop")
            except RuntimeError:
                return False

        self.wait_for(ready, "kwin_wayland to start")
        return dict(WAYLAND_DISPLAY="wayland-kde", DBUS_SESSION_BUS_ADDRESS=address,
                    XDG_CONFIG_HOME=env["XDG_CONFIG_HOME"], XDG_DATA_HOME=env["XDG_DATA_HOME"],
                    NO_AT_BRIDGE="1")

    def start_keyboard(self):
        """The keys go through the pointer's fake-input device."""

    def layout_size(self):
        return (self.SIZE[0] // self.SCALE, self.SIZE[1] // self.SCALE)

    def key(self, *keys):
        """Each key pressed and released; "ctrl+f" holds the modifier for the key."""
        for key in keys:
            *modifiers, name = key.split("+")
            codes = [KEY_CODES[m] for m in modifiers] + [KEY_CODES[name]]
            self.pointer.do(*[f"keydown {c}" for c in codes],
                            *[f"keyup {c}" for c in reversed(codes)])
            time.sleep(0.04)

    def views(self):
        found = []
        for v in self.agent.ask(op="kwin", source=KWIN_VIEWS):
            uuid = int(re.sub(r"[^0-9a-f]", "", v["id"].lower()), 16)
            v["window"] = Window(uuid, round(v["x"]), round(v["y"]), round(v["width"]),
                                 round(v["height"]))
            found.append(v)
        return found

    def window_facts(self, main):
        """On Wayland the window's icon is its desktop entry's: KWin finds it by the app id."""
        view = self.view_of(main.program)
        return {"title": view["name"], "class": view["app_id"],
                "icon": view["app_id"] == DESKTOP_ID}

    def is_in_front(self, main):
        view = self.view_of(main.program)
        return view and view["active"]

    def asks_for_attention(self, main):
        view = self.view_of(main.program)
        return view and view["attention"]

    def close_window(self, main):
        """KWin's close, from a script as its close button does it."""
        self.agent.ask(op="kwin", source="""
workspace.clientList().filter(c => c.pid == %d).forEach(c => c.closeWindow()); report(1);
""" % main.program.pid)

    def quit_desktop(self):
        stop_process(self.compositor)

    def grab(self, window=None):
        out = self.work / "shot.raw"
        options = "{'native-resolution': <true>}"
        if window is None:
            meta = self.agent.ask(op="capture", dest="org.kde.KWin", path="/org/kde/KWin/ScreenShot2",
                                  iface="org.kde.KWin.ScreenShot2", method="CaptureWorkspace",
                                  sig="(a{sv}h)", args=f"({options}, {{fd}})", file=str(out))
        else:
            meta = self.agent.ask(
                op="capture", dest="org.kde.KWin", path="/org/kde/KWin/ScreenShot2",
                iface="org.kde.KWin.ScreenShot2", method="CaptureArea", sig="(iiuua{sv}h)",
                args=f"({window.x}, {window.y}, {window.width}, {window.height}, {options}, {{fd}})",
                file=str(out))
        info = meta[0]
        return argb_to_image(out.read_bytes(), info["width"], info["height"], info["stride"])

    def screenshot(self, path):
        image = self.grab()
        subprocess.run(["convert", "ppm:-", f"png:{path}"], check=True, timeout=WAIT_SECONDS,
                       input=b"P6 %d %d 255\n" % (image.width, image.height) + image.data)

    def launch(self):
        applications = self.work / "home/.local/share/applications"
        applications.mkdir(parents=True, exist_ok=True)
        entry = applications / f"{DESKTOP_ID}.desktop"
        entry.write_text(desktop_entry(self.folder), encoding="utf-8")
        if self.user:
            hand_over(self.work, self.user)
        return self.desktop(*self.LAUNCHER, str(entry))
