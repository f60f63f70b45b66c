"""What the Wayland end-to-end tests stand on: a sway of their own on its headless backend, the
program run there natively (Qt's wayland platform), keys through wtype, a pointer that stays
one device for the whole test (mirelune-e2e-wlpointer), the clipboard through wl-copy and
wl-paste, the window tree through swaymsg and screenshots through grim.

sway refuses to run as root; as root, the tests run the compositor, the program and every
client as the unprivileged user nobody, in the test's temporary folder, which is handed to
that user. Otherwise everything runs as the test's own user.

The program runs with WAYLAND_DEBUG=1, so its output tells what a person sees of its
popups (sway lists no popups in its tree): where each one is placed (xdg_popup.configure) and
when it goes (xdg_popup.destroy), and the size of every buffer it draws into.
"""

import json
import os
import pwd
import re
import select
import shutil
import subprocess
import unittest

from harness import (COMBO1, TEST_SECONDS, WAIT_SECONDS, Image, MainWindow, Program,
                     ProgramCase, Window, stop_process, tool)

OUTPUT = "HEADLESS-1"
OUTPUT_SIZE = (800, 600)
APP_ID = "org.mirelune.Mirelune"
TEXT_TYPE = "text/plain;charset=utf-8"

# The compositor's set-up for the tests: one headless output, no bar, no borders or titles
# (so the window's client area is all there is of it), no Xwayland.
SWAY_CONFIG = f"""\
output {OUTPUT} resolution {OUTPUT_SIZE[0]}x{OUTPUT_SIZE[1]} position 0 0 scale 1
default_border none
default_floating_border none
xwayland disable
"""

# xdotool's button numbers, which the shared window helpers use, as the pointer's names.
BUTTONS = {1: "left", 2: "middle", 3: "right"}


def desktop_user():
    """The (uid, gid) to run sway and its clients as, or None for the test's own user."""
    if os.geteuid() != 0:
        return None
    try:
        user = pwd.getpwnam("nobody")
    except KeyError:
        raise unittest.SkipTest("running as root with no user nobody to run sway as "
                                "(sway refuses to run as root)")
    if not shutil.which("setpriv"):
        raise unittest.SkipTest("running as root without setpriv to run sway as nobody")
    return user.pw_uid, user.pw_gid


def hand_over(path, user):
    """Gives a folder and everything in it to the user."""
    uid, gid = user
    os.chown(path, uid, gid)
    for parent, folders, files in os.walk(path):
        for name in folders + files:
            os.chown(os.path.join(parent, name), uid, gid, follow_symlinks=False)


class Sway:
    """A sway on the headless backend, its sockets in the test's own runtime folder."""

    def __init__(self, case):
        self.case = case
        config = case.work / "sway.conf"
        config.write_text(SWAY_CONFIG)
        env = dict(case.base_env, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                   WLR_RENDERER="pixman")
        self._log = open(case.work / "sway.log", "wb")
        self.process = subprocess.Popen(
            case.user_command(["sway", "--config", str(config)]), env=env,
            stdin=subprocess.DEVNULL, stdout=self._log, stderr=subprocess.STDOUT)
        try:
            self.display, self.socket = case.wait_for(self._sockets, "sway's sockets")
        except BaseException:
            self.stop()
            raise

    def _sockets(self):
        if self.process.poll() is not None:
            log = (self.case.work / "sway.log").read_text(errors="replace")
            raise RuntimeError(f"sway ended with status {self.process.returncode}:\n{log}")
        names = os.listdir(self.case.runtime)
        display = next((n for n in names if re.fullmatch(r"wayland-\d+", n)), None)
        ipc = next((n for n in names if n.startswith("sway-ipc.") and n.endswith(".sock")),
                   None)
        return (display, str(self.case.runtime / ipc)) if display and ipc else None

    def stop(self):
        stop_process(self.process)
        self._log.close()


class Pointer:
    """One virtual pointer for the whole test: commands go to mirelune-e2e-wlpointer's input
    and each waits for its "ok"."""

    def __init__(self, case, program, extent):
        self.case = case
        self.process = subprocess.Popen(
            case.user_command([program, str(extent[0]), str(extent[1])]), env=case.env,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def do(self, *commands):
        for command in commands:
            self.process.stdin.write((command + "\n").encode())
            self.process.stdin.flush()
            ready = select.select([self.process.stdout], [], [], WAIT_SECONDS)[0]
            answer = self.process.stdout.readline().decode().strip() if ready else "no answer"
            if answer != "ok":
                self.case.fail(f"the pointer's {command!r}: {answer}")

    def stop(self):
        stop_process(self.process, lambda p: p.stdin.close(), WAIT_SECONDS)


class WaylandProgram(Program):
    """A run of the program on the compositor; its popups and buffers read from its
    protocol log."""

    def __init__(self, case, folder, log_name, debug=True):
        env = dict(case.env, WAYLAND_DEBUG="1") if debug else case.env
        super().__init__(case, folder, log_name, env)
        self._read = 0
        self._partial = b""
        self._popups = {}  # open xdg_popup id -> its (x, y, width, height) in the window
        self.buffers = []  # (width, height) of every buffer made, in order

    def _follow_log(self):
        with open(self.log_path, "rb") as log:
            log.seek(self._read)
            chunk = log.read()
        self._read += len(chunk)
        lines = (self._partial + chunk).split(b"\n")
        self._partial = lines.pop()
        for line in lines:
            text = line.decode(errors="replace")
            if m := re.search(r"get_popup\(new id xdg_popup@(\d+)", text):
                self._popups[m[1]] = None
            elif m := re.search(r"\] xdg_popup@(\d+)\.configure\((-?\d+), (-?\d+), (\d+), (\d+)\)",
                                text):
                self._popups[m[1]] = tuple(int(v) for v in m.groups()[1:])
            elif m := re.search(r"-> xdg_popup@(\d+)\.destroy\(\)", text):
                self._popups.pop(m[1], None)
            elif m := re.search(r"create_buffer\(new id wl_buffer@\d+, \d+, (\d+), (\d+),", text):
                self.buffers.append((int(m[1]), int(m[2])))

    def popups(self, main):
        """The popups open now, each placed on the output beside the main window."""
        self._follow_log()
        # Placed against the window's geometry, which takes in a title bar the program draws.
        x, y = getattr(main, "popup_origin", (main.window.x, main.window.y))
        return [Window(int(i), x + g[0], y + g[1], g[2], g[3])
                for i, g in self._popups.items() if g]

    def made_buffers(self):
        self._follow_log()
        return list(self.buffers)


class WaylandMainWindow(MainWindow):
    """The shared window helpers, with the popups found through the program's protocol log
    and the close sent by the compositor."""

    def wait_popup(self, what):
        return self.case.wait_for(lambda: next(iter(self.program.popups(self)), None), what)

    def wait_popup_gone(self, popup, what):
        self.case.wait_for(lambda: all(p.id != popup.id for p in self.program.popups(self)),
                           what)

    def open_categories(self):
        self.case.click(*self.centre_of(COMBO1))
        return self.wait_popup("the category list of the drop-down")

    def wait_categories_closed(self, popup):
        self.wait_popup_gone(popup, "the drop-down to close")

    def right_press_row(self, row):
        x, y = self.row_point(row)
        self.case.pointer.do(f"move {x} {y}", "press right")
        menu = self.wait_popup("the popup menu")
        self.case.pointer.do("release right")
        return menu

    def choose_menu_item(self, menu):
        self.case.click(*menu.centre())
        self.wait_popup_gone(menu, "the popup menu to close")

    def close(self):
        """The compositor's close: sway's kill asks the window to close (xdg_toplevel.close)."""
        self.case.swaymsg(f"[con_id={self.window.id}] kill")


class WaylandCase(ProgramCase):
    """One test: a compositor of its own (sway unless a subclass starts another), an
    application folder, the program run there."""

    COMPOSITOR = "sway"

    def setUp(self):
        super().setUp()
        self.user = desktop_user()
        self.compositor = self.pointer = self.keyboard = None
        if not shutil.which(self.COMPOSITOR):
            self.skipTest(f"{self.COMPOSITOR} is not installed")
        self.helpers = self.work / "bin"  # the build tree may be closed to the desktop's user
        self.helpers.mkdir()
        shutil.copy2(tool("MIRELUNE_E2E_WLPOINTER"), self.helpers / "mirelune-e2e-wlpointer")
        self.add_helpers()
        if self.user:
            hand_over(self.work, self.user)
        # wlroots keeps its buffers and keymaps in POSIX shared memory (shm_open).
        if subprocess.run(self.user_command(["test", "-d", "/dev/shm", "-a", "-w", "/dev/shm"]),
                          env={"PATH": os.environ.get("PATH", "/usr/bin:/bin")}).returncode != 0:
            self.skipTest("no writable /dev/shm, where the compositor keeps its buffers")
        self.base_env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(self.work / "home"),
            "XDG_RUNTIME_DIR": str(self.runtime),
            "LC_ALL": "C.UTF-8",
        }
        self.env = dict(self.base_env, QT_QPA_PLATFORM="wayland", **self.start_compositor())
        # A pointer and a keyboard are there before the program starts and stay, as a
        # machine's own do. The seat offers a pointer or a keyboard only while a device of
        # that kind exists; a client takes it up when it appears, so the first event of a
        # device made just for it is lost.
        self.pointer = self.make_pointer()
        self.pointer.do("move 0 0")
        self.start_keyboard()

    def make_pointer(self):
        return Pointer(self, str(self.helpers / "mirelune-e2e-wlpointer"), self.layout_size())

    def add_helpers(self):
        """Puts what else the desktop's user runs into the helpers' folder."""

    def start_compositor(self):
        """Starts sway; returns the variables that lead its clients to it."""
        self.compositor = Sway(self)
        return dict(WAYLAND_DISPLAY=self.compositor.display, SWAYSOCK=self.compositor.socket,
                    # No session bus: nothing is started for one, nothing waits for one.
                    DBUS_SESSION_BUS_ADDRESS="unix:path=" + str(self.work / "no-bus"),
                    NO_AT_BRIDGE="1")

    def start_keyboard(self):
        """The keyboard is a wtype that only waits; each key sequence then comes from a wtype
        of its own."""
        self.keyboard = subprocess.Popen(
            self.user_command(["wtype", "-s", str(1000 * 10 * TEST_SECONDS)]), env=self.env,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop_desktop(self):
        if self.keyboard:
            self.keyboard.kill()
            self.keyboard.wait()
        if self.pointer:
            self.pointer.stop()
        if self.compositor:
            self.compositor.stop()

    def user_command(self, command):
        if not self.user:
            return command
        uid, gid = self.user
        return ["setpriv", f"--reuid={uid}", f"--regid={gid}", "--clear-groups"] + command

    def desktop(self, *command, check=True):
        """Runs a client of the compositor and returns its output."""
        result = subprocess.run(self.user_command(list(command)), env=self.env,
                                capture_output=True, timeout=WAIT_SECONDS)
        if check and result.returncode != 0:
            self.fail(f"{' '.join(command)} failed ({result.returncode}): "
                      f"{result.stderr.decode(errors='replace')}")
        return result

    def swaymsg(self, *args):
        return self.desktop("swaymsg", *args).stdout.decode()

    def swaymsg_json(self, kind):
        return json.loads(self.desktop("swaymsg", "--raw", "-t", kind).stdout)

    def layout_size(self):
        """The output layout's size in its own (logical) coordinates."""
        outputs = [o["rect"] for o in self.swaymsg_json("get_outputs") if o.get("active")]
        return (max(r["x"] + r["width"] for r in outputs),
                max(r["y"] + r["height"] for r in outputs))

    def set_scale(self, scale):
        self.swaymsg("output", OUTPUT, "scale", str(scale))

    def views(self):
        """Every window in sway's tree: its app id, pid, title and client rectangle."""
        found = []

        def walk(node):
            if node.get("pid"):
                rect, inner = node["rect"], node["window_rect"]
                found.append({"app_id": node.get("app_id"), "pid": node["pid"],
                              "name": node.get("name"),
                              "window": Window(node["id"], rect["x"] + inner["x"],
                                               rect["y"] + inner["y"], inner["width"],
                                               inner["height"])})
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(self.swaymsg_json("get_tree"))
        return found

    def view_of(self, program):
        return next((v for v in self.views() if v["pid"] == program.pid), None)

    # --- a person's hands and eyes ---

    def pointer_click(self, x, y, button, repeat):
        self.pointer.do(f"move {x} {y}", f"click {BUTTONS[button]} {repeat}")

    def key(self, *keys):
        """One wtype for the whole sequence; "shift+F10" holds the modifier for the key."""
        args = []
        for key in keys:
            *modifiers, name = key.split("+")
            for m in modifiers:
                args += ["-M", m]
            args += ["-k", name]
            for m in reversed(modifiers):
                args += ["-m", m]
        self.desktop("wtype", "-d", "40", *args)

    def grab(self, window=None):
        """A screenshot of the output, or of the window's rectangle of it, through grim."""
        region = [] if window is None else [
            "-g", "%d,%d %dx%d" % (window.x, window.y, window.width, window.height)]
        return Image(self.desktop("grim", "-t", "ppm", *region, "-").stdout)

    def screenshot(self, path):
        path.write_bytes(self.desktop("grim", "-t", "png", "-").stdout)

    # --- the clipboard, read from outside ---

    def clipboard_keeper(self):
        return self.user_command(["wl-copy", "--foreground", "--type", TEXT_TYPE])

    def clipboard(self):
        result = self.desktop("wl-paste", "--no-newline", "--type", TEXT_TYPE, check=False)
        return result.stdout if result.returncode == 0 else None

    # --- the program ---

    def start(self, debug=True):
        """Runs the program; its protocol log (debug) is what the popup helpers read."""
        if self.user:  # what the test wrote in the folder is the user's, as theirs would be
            hand_over(self.work, self.user)
        program = WaylandProgram(self, self.folder, f"program-{len(self.programs) + 1}.log",
                                 debug)
        self.programs.append(program)
        return program

    def start_window(self):
        """Starts the program and returns its main window once it is mapped and drawn."""
        program = self.start()
        view = self.wait_for(lambda: self.view_of(program), "the main window")
        main = WaylandMainWindow(self, program, view["window"])
        self.drawn(main.window)
        return main

    def close_and_wait(self, main, seconds=2):
        """Closes the window through the compositor; the program must end within seconds."""
        main.close()
        try:
            status = main.program.process.wait(seconds)
        except subprocess.TimeoutExpired:
            self.fail(f"the program did not end within {seconds} s of the close")
        self.assertEqual(status, 0, "exit status after a normal close")
