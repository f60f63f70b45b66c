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

from harness import (SCREEN, WAIT_SECONDS, WINDOW_SIZE, EndToEnd, Image, Window, read_line,
                     stop_process, tool)
from wayland import WaylandCase, WaylandMainWindow, hand_over

DESKTOP_ID = "org.mirelune.Mirelune"
# A whole desktop starting, drawn in software: on a busy machine gnome-shell alone has taken
# more than WAIT_SECONDS.
START_SECONDS = 40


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


class Launching:
    """A second start through the desktop's own launcher, from the shipped desktop entry."""

    def install_entry(self):
        applications = self.work / "home/.local/share/applications"
        applications.mkdir(parents=True, exist_ok=True)
        path = applications / f"{DESKTOP_ID}.desktop"
        path.write_text(desktop_entry(self.folder), encoding="utf-8")
        if getattr(self, "user", None):
            hand_over(self.work, self.user)
        return path

    def launch(self):
        """Returns the launcher's output."""
        entry = self.install_entry()
        return self.run_client(*self.LAUNCHER, entry.name if self.LAUNCHER_BY_ID else str(entry))


class X11Desktop(Launching, EndToEnd):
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
        self.wait_for(self._managed, "the window manager to take the screen", START_SECONDS)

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
        pattern = r"^\s*(Absolute upper-left X|Absolute upper-left Y|Width|Height):\s+(-?\d+)"
        values = {key: int(value) for key, value in re.findall(pattern, out, re.M)}
        return Window(wid, values["Absolute upper-left X"], values["Absolute upper-left Y"],
                      values["Width"], values["Height"])

    def settled(self, window):
        """The window once the window manager has framed and placed it: it may move the
        window after it is mapped."""
        def framed(_):
            return "=" in self.x("xprop", "-id", str(window.id), "_NET_FRAME_EXTENTS",
                                 check=False).stdout

        return self.wait_steady(lambda: self.geometry(window.id),
                                f"{window} placed by the window manager", vars, framed)

    def start_window(self):
        main = super().start_window()
        main.window = self.settled(main.window)
        main.shot = lambda: self.on_screen(main.window)
        return main

    def on_screen(self, window):
        """The screen as the window's own picture shows it where the window is: a compositing
        window manager's screen may lag behind what the program has drawn (mutter's does,
        drawn in software under load)."""
        own = self.grab(window)
        width, height = SCREEN
        data = bytearray(3 * width * height)
        x0, x1 = max(window.x, 0), min(window.x + own.width, width)
        for y in range(max(window.y, 0), min(window.y + own.height, height)):
            row = (y - window.y) * own.width - window.x
            at = y * width
            data[3 * (at + x0):3 * (at + x1)] = own.data[3 * (row + x0):3 * (row + x1)]
        return Image(b"P6 %d %d 255\n" % (width, height) + bytes(data))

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

    def run_client(self, *command):
        return self.x(*command)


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
             "End": 107, "Down": 108, "Menu": 127, "f": 33, "k": 37, "super": 125}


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


class WaylandDesktop(Launching, WaylandCase):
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

    def run_compositor(self, command, env, log):
        """The compositor started as the user, its output in the work folder's log."""
        self.compositor = subprocess.Popen(
            self.user_command(command),
            env=env, stdin=subprocess.DEVNULL, stdout=self.work_log(log), stderr=subprocess.STDOUT)
        self.compositor.stop = lambda: stop_process(self.compositor)

    def skip_unless_running(self, what, log):
        """A compositor that ended while starting cannot run here: the test is skipped with
        the end of its log."""
        if self.compositor.poll() is not None:
            raise unittest.SkipTest(
                f"{what} cannot start here (status {self.compositor.returncode}):\n"
                + (self.work / log).read_text(errors="replace")[-2000:])

    def start_bus(self):
        self._logs = []
        self.bus, address = print_address(
            self.user_command(["dbus-daemon", "--session", "--nofork", "--print-address={fd}"]),
            self.base_env, self.work_log("bus.log"), "the session bus")
        self.agent = BusAgent(self, address)
        return address

    def stop_desktop(self):
        super().stop_desktop()
        if getattr(self, "agent", None):
            self.agent.stop()
        if getattr(self, "bus", None):
            stop_process(self.bus)
        for log in getattr(self, "_logs", []):
            log.close()

    def layout_size(self):
        return self.SIZE

    def run_client(self, *command):
        return self.desktop(*command)

    def view_of(self, program):
        return next((v for v in self.views() if v["pid"] == program.pid), None)

    def settled_view(self, program, what):
        """The program's window once the compositor has placed it: it may move it after it
        first shows."""
        return self.wait_steady(lambda: self.view_of(program), what,
                                lambda view: vars(view["window"]))

    def start_window(self):
        program = self.start()
        main = LiveMainWindow(self, program, self.settled_view(program, "the main window"))
        main.close = lambda: self.close_window(main)
        self.drawn(main.window)
        return main


class LiveMainWindow(WaylandMainWindow):
    """The main window where the desktop has it at each look: gnome-shell may move a window
    once more after it has shown it and the window has kept still a while (seen on a busy
    machine: shown at 0, 32, moved to 34, 45), and a point taken from the first place then
    hits another row, or the title bar instead of the drop-down."""

    def __init__(self, case, program, view):
        self._view = view
        super().__init__(case, program, view["window"])

    def _look(self):
        self._view = self.case.view_of(self.program) or self._view  # the last, once it has gone
        return self._view

    @property
    def window(self):
        return self._look()["window"]

    @window.setter
    def window(self, window):
        self._view = dict(self._view, window=window)

    @property
    def popup_origin(self):
        frame = self._look()["frame"]
        return (frame.x, frame.y)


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


def with_xwayland(test):
    """Marks a test whose KDE desktop on Wayland runs Xwayland, as a Plasma session does:
    KWin's global shortcuts start programs through kstart5, an X11 program. Only where needed,
    since kwin_wayland with Xwayland at times takes the full 5 s to end."""
    test.xwayland = True
    return test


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
        command = [str(self.helpers / "kwin_wayland"), "--virtual",
                   "--width", str(self.SIZE[0]), "--height", str(self.SIZE[1]),
                   "--scale", str(self.SCALE), "--socket", "wayland-kde", "--no-lockscreen"]
        if getattr(getattr(self, self._testMethodName), "xwayland", False):
            command.append("--xwayland")
        self.run_compositor(command, env, "kwin.log")

        def ready():
            self.skip_unless_running("kwin_wayland", "kwin.log")
            if not (self.runtime / "wayland-kde").exists():
                return False
            try:
                return self.agent.call("org.kde.KWin", "/KWin", "org.kde.KWin.currentDesktop")
            except RuntimeError:
                return False

        self.wait_for(ready, "kwin_wayland to start", START_SECONDS)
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
            v["frame"] = v["window"]  # decorated by KWin, outside the surface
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
            meta = self.agent.ask(
                op="capture", dest="org.kde.KWin", path="/org/kde/KWin/ScreenShot2",
                iface="org.kde.KWin.ScreenShot2", method="CaptureWorkspace", sig="(a{sv}h)",
                args=f"({options}, {{fd}})", file=str(out))
        else:
            meta = self.agent.ask(
                op="capture", dest="org.kde.KWin", path="/org/kde/KWin/ScreenShot2",
                iface="org.kde.KWin.ScreenShot2", method="CaptureArea", sig="(iiuua{sv}h)",
                args=f"({window.x}, {window.y}, {window.width}, {window.height}, {options}, "
                     "{fd})",
                file=str(out))
        info = meta[0]
        return argb_to_image(out.read_bytes(), info["width"], info["height"], info["stride"])

    def screenshot(self, path):
        image = self.grab()
        subprocess.run(["convert", "ppm:-", f"png:{path}"], check=True, timeout=WAIT_SECONDS,
                       input=b"P6 %d %d 255\n" % (image.width, image.height) + image.data)

    LAUNCHER_BY_ID = False


# A system bus for gnome-shell alone, which stops without one; it lets everything through.
SYSTEM_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>system</type><listen>unix:tmpdir={folder}</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/><allow user="*"/></policy></busconfig>
"""
EXTENSION = "mirelune-e2e@mirelune.org"
# X keysyms of the keys the tests press, for mutter's remote desktop keyboard.
KEYSYMS = {"Escape": 0xff1b, "Tab": 0xff09, "Return": 0xff0d, "ctrl": 0xffe3, "shift": 0xffe1,
           "alt": 0xffe9, "F4": 0xffc1, "F10": 0xffc7, "Home": 0xff50, "Up": 0xff52,
           "Left": 0xff51, "Right": 0xff53, "End": 0xff57, "Down": 0xff54, "Menu": 0xff67,
           "f": 0x66}
BUTTON_CODES = {"left": 0x110, "right": 0x111, "middle": 0x112}
REMOTE_DESKTOP = "org.gnome.Mutter.RemoteDesktop"
CLICK_GAP = 0.04


class RemoteDesktop:
    """A person's mouse and keyboard on GNOME: one session of mutter's remote desktop interface
    for the whole test, in the bus agent. Without a screen cast there is no absolute motion: a
    move goes to the corner first, then by the point's distance from it."""

    def __init__(self, case):
        self.agent = case.agent
        self.session = self.agent.call(REMOTE_DESKTOP, "/org/gnome/Mutter/RemoteDesktop",
                                       f"{REMOTE_DESKTOP}.CreateSession")[0]
        self.case = case
        self.session_call("EnableClipboard", "(a{sv})", "({},)")
        self.session_call("Start")
        # The events sent before mutter has made the session's devices are lost, a while on a
        # busy machine: the pointer is moved until it is seen to arrive, and a key pressed.
        self.move(0, 0)
        self.together([self.key_event("shift", pressed) for pressed in (True, False)])

    def session_call(self, method, sig=None, args=None):
        return self.agent.call(REMOTE_DESKTOP, self.session,
                               f"{REMOTE_DESKTOP}.Session.{method}", sig, args)

    def key_event(self, name, pressed):
        return ("NotifyKeyboardKeysym", "(ub)", f"({KEYSYMS[name]}, {str(pressed).lower()})")

    def button_event(self, name, pressed):
        return ("NotifyPointerButton", "(ib)", f"({BUTTON_CODES[name]}, {str(pressed).lower()})")

    def together(self, events):
        """(method, signature, arguments) of the session, sent CLICK_GAP apart without waiting
        for each to be answered: mutter stamps each event with the time it takes it in, and
        waited for one by one on a busy machine a click came out as a long press, which closes
        the drop-down again at its release, and a double-click as two clicks."""
        self.agent.ask(op="calls", gap=CLICK_GAP, calls=[
            dict(dest=REMOTE_DESKTOP, path=self.session, iface=f"{REMOTE_DESKTOP}.Session",
                 method=method, sig=sig, args=args) for method, sig, args in events])

    def where(self):
        return tuple(self.agent.call("org.mirelune.E2eShell", "/org/mirelune/E2eShell",
                                     "org.mirelune.E2eShell.Pointer")[0])

    def move(self, x, y):
        """To the point, again until the shell sees the pointer there (in the monitor's
        pixels, the tests' points at scale 1; the corner at any scale)."""
        def moved():
            self.session_call("NotifyPointerMotionRelative", "(dd)", "(-20000.0, -20000.0)")
            self.session_call("NotifyPointerMotionRelative", "(dd)", f"({float(x)}, {float(y)})")
            return self.where() == (x, y)

        self.case.wait_for(moved, f"the pointer at {x}, {y}")

    def do(self, *commands):
        """The helper pointer's commands (move, press, release, click), and keydown and keyup
        by key name."""
        for command in commands:
            word, *args = command.split()
            if word == "move":
                self.move(int(args[0]), int(args[1]))
            elif word in ("press", "release"):
                self.session_call(*self.button_event(args[0], word == "press"))
            elif word == "click":
                self.together([self.button_event(args[0], pressed)
                               for _ in range(int(args[1])) for pressed in (True, False)])
            elif word in ("keydown", "keyup"):
                self.session_call(*self.key_event(args[0], word == "keydown"))

    def clipboard(self, mime):
        return bytes.fromhex(self.agent.ask(
            op="read", dest=REMOTE_DESKTOP, path=self.session,
            iface=f"{REMOTE_DESKTOP}.Session", method="SelectionRead", sig="(s)",
            args=f"('{mime}',)"))

    def stop(self):
        try:
            self.session_call("Stop")
        except (RuntimeError, AssertionError):  # the shell may have gone before
            pass


class GnomeShellWayland(WaylandDesktop):
    """gnome-shell --headless on Wayland, with its own system bus. Keys, pointer and clipboard
    go through mutter's remote desktop interface; a small shell extension tells where windows
    are and closes them; the shell's screenshot interface takes pictures."""

    COMPOSITOR = "gnome-shell"
    LAUNCHER = ["gtk-launch"]
    # gtk-launch has no window and no user action to make its token with, and mutter activates
    # a window only for a token made for a user's action (as the shell's own launches are).
    LAUNCHER_GIVES_TOKEN = False
    SCALE = 1

    def add_helpers(self):
        super().add_helpers()
        extensions = self.work / "home/.local/share/gnome-shell/extensions"
        shutil.copytree(Path(__file__).with_name("gnome-extension"), extensions / EXTENSION)

    def start_compositor(self):
        address = self.start_bus()
        config = self.work / "system-bus.conf"
        config.write_text(SYSTEM_BUS_CONFIG.format(folder=self.runtime))
        if self.user:
            hand_over(config, self.user)
        self.system_bus, system_address = print_address(
            self.user_command(["dbus-daemon", f"--config-file={config}", "--nofork",
                               "--print-address={fd}"]),
            self.base_env, self.work_log("system-bus.log"), "the system bus")
        env = dict(self.base_env, DBUS_SESSION_BUS_ADDRESS=address,
                   DBUS_SYSTEM_BUS_ADDRESS=system_address, LIBGL_ALWAYS_SOFTWARE="1",
                   XDG_CONFIG_HOME=str(self.work / "home/.config"),
                   XDG_DATA_HOME=str(self.work / "home/.local/share"),
                   XDG_CURRENT_DESKTOP="GNOME")
        for schema, key, value in (
                ("org.gnome.desktop.interface", "enable-hot-corners", "false"),
                # A window opens growing out of its middle: until the animation ends, a point
                # of it is elsewhere on the screen (a click meant for a row hits the row above,
                # one meant for the drop-down misses the window), longer on a busy machine.
                ("org.gnome.desktop.interface", "enable-animations", "false"),
                ("org.gnome.shell", "enabled-extensions", f"['{EXTENSION}']"),
                ("org.gnome.shell", "welcome-dialog-last-shown-version", "'999'"),
                ("org.gnome.desktop.notifications", "show-banners", "false")):
            subprocess.run(self.user_command(["gsettings", "set", schema, key, value]), env=env,
                           check=True, timeout=WAIT_SECONDS, capture_output=True)
        width, height = (2560, 1600) if self.SCALE == 2 else self.SIZE
        self.run_compositor(["gnome-shell", "--headless", "--wayland", "--no-x11",
                             "--wayland-display=wayland-gnome",
                             f"--virtual-monitor={width}x{height}"], env, "gnome-shell.log")

        def ready():
            self.skip_unless_running("gnome-shell", "gnome-shell.log")
            try:
                return self.agent.call("org.mirelune.E2eShell", "/org/mirelune/E2eShell",
                                       "org.mirelune.E2eShell.Ready")[0]
            except RuntimeError:
                return False

        self.wait_for(ready, "gnome-shell to start", START_SECONDS)
        if self.SCALE == 2:
            self.set_scale(2)
        self.agent.ask(op="own", name="org.gnome.Screenshot")
        self.env_for_clients = dict(WAYLAND_DISPLAY="wayland-gnome",
                                    DBUS_SESSION_BUS_ADDRESS=address,
                                    XDG_CONFIG_HOME=env["XDG_CONFIG_HOME"],
                                    XDG_DATA_HOME=env["XDG_DATA_HOME"], NO_AT_BRIDGE="1")
        return self.env_for_clients

    def set_scale(self, scale):
        """The monitor at the scale, through mutter's display configuration."""
        state = self.agent.call("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                                "org.gnome.Mutter.DisplayConfig.GetCurrentState")
        serial, monitors = state[0], state[1]
        (connector, _, _, _), modes, _ = monitors[0]
        mode = next(m[0] for m in modes if m[6].get("is-current"))
        self.agent.call(
            "org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
            "org.gnome.Mutter.DisplayConfig.ApplyMonitorsConfig", "(uua(iiduba(ssa{sv}))a{sv})",
            f"({serial}, 1, [(0, 0, {float(scale)}, 0, true, [('{connector}', '{mode}', {{}})])], "
            "{})")

    def stop_desktop(self):
        super().stop_desktop()
        if getattr(self, "system_bus", None):
            stop_process(self.system_bus)

    def make_pointer(self):
        return RemoteDesktop(self)

    def start_keyboard(self):
        """The keys go through the pointer's remote desktop session."""

    def key(self, *keys):
        for key in keys:
            *modifiers, name = key.split("+")
            names = modifiers + [name]
            self.pointer.together([self.pointer.key_event(n, True) for n in names]
                                  + [self.pointer.key_event(n, False) for n in reversed(names)])
            time.sleep(0.04)

    def layout_size(self):
        return self.SIZE

    def views(self):
        """Each window; the client area is found inside the frame that Qt draws itself (its
        title bar above, equal borders on the other sides)."""
        found = []
        for v in json.loads(self.agent.call("org.mirelune.E2eShell", "/org/mirelune/E2eShell",
                                            "org.mirelune.E2eShell.Windows")[0]):
            # mutter counts in the monitor's pixels.
            for key in ("x", "y", "width", "height"):
                v[key] //= self.SCALE
            if not v["shown"] or v["width"] < WINDOW_SIZE[0] or v["height"] < WINDOW_SIZE[1]:
                continue  # not yet placed (its frame at 0, 0), or not yet given its size
            border = max((v["width"] - WINDOW_SIZE[0]) // 2, 0)
            top = max(v["height"] - WINDOW_SIZE[1] - border, 0)
            v["window"] = Window(v["id"], v["x"] + border, v["y"] + top,
                                 v["width"] - 2 * border, v["height"] - top - border)
            v["frame"] = Window(v["id"], v["x"], v["y"], v["width"], v["height"])
            found.append(v)
        return found

    window_facts = KWinWayland.window_facts
    is_in_front = KWinWayland.is_in_front
    asks_for_attention = KWinWayland.asks_for_attention

    def close_window(self, main):
        self.agent.call("org.mirelune.E2eShell", "/org/mirelune/E2eShell",
                        "org.mirelune.E2eShell.Close", "(i)", f"({main.program.pid},)")

    def cover(self, main, other):
        """Moves the other window over the main one: mutter marks no window as asking for
        attention while nothing hides it."""
        frame = self.view_of(main.program)["frame"]
        self.agent.call("org.mirelune.E2eShell", "/org/mirelune/E2eShell",
                        "org.mirelune.E2eShell.Move", "(iii)",
                        f"({other.program.pid}, {frame.x * self.SCALE}, {frame.y * self.SCALE})")
        return self.settled_view(other.program, "the other window moved")["window"]

    def quit_desktop(self):
        stop_process(self.compositor)

    def grab(self, window=None):
        shot = self.work / "shot.png"
        if window is None:
            self.agent.call("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                            "org.gnome.Shell.Screenshot.Screenshot", "(bbs)",
                            f"(false, false, '{shot}')")
        else:
            self.agent.call("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                            "org.gnome.Shell.Screenshot.ScreenshotArea", "(iiiibs)",
                            f"({window.x}, {window.y}, {window.width}, {window.height}, false, "
                            f"'{shot}')")
        ppm = subprocess.run(["convert", str(shot), "-depth", "8", "ppm:-"], check=True,
                             capture_output=True, timeout=WAIT_SECONDS).stdout
        return Image(ppm)

    def screenshot(self, path):
        self.grab()
        shutil.copy(self.work / "shot.png", path)

    def clipboard(self):
        try:
            return self.pointer.clipboard("text/plain;charset=utf-8") or None
        except RuntimeError:
            return None

    def copied(self, action):
        """The clipboard's bytes once an action has changed them: mutter offers no way for a
        client without the focus to own the clipboard, so there is no marker put there first."""
        before = self.clipboard()
        action()
        return self.wait_for(lambda: (now := self.clipboard()) != before and now,
                             "the copied text on the clipboard")

    LAUNCHER_BY_ID = True
