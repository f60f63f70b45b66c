"""What the end-to-end tests stand on: an X server of their own, an application folder with a
copy of the built program, a person's mouse and keyboard (xdotool), and eyes and hands outside
the program (the clipboard through xclip, screenshots through ImageMagick's import, the files
in the folder, the exit status).

Every test gets a fresh Xvfb, found through -displayfd and stopped by its process id, and a
fresh temporary folder, so tests run side by side under ctest -j. A test is bounded in time;
when it fails, a screenshot of the whole screen is kept and its path printed.
"""

import functools
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

# Longest a single test may run before it is failed (with a screenshot); CTest's own timeout
# is the backstop behind it.
TEST_SECONDS = 60
# Longest any one expected reaction of the program (a window, a menu, a clipboard change,
# an exit) is waited for.
WAIT_SECONDS = 10

SCREEN = (800, 600)
APP_TITLE = "Mirelune"
HEADER_MARK = "*" * 40


def twips(value):
    """Twips to the window's pixels, rounded as the program's toolkit rounds them."""
    return (value + 7) // 15


def _rect(x, y, width, height):
    return (twips(x), twips(y), twips(width), twips(height))


# The window and its controls, in client pixels (x, y, width, height).
WINDOW_SIZE = (twips(2490), twips(3060))  # 166 x 204
COMMAND1 = _rect(0, 0, 1065, 300)  # the "お気に入り" button
COMBO1 = _rect(1100, 0, 1365, 300)  # the category drop-down
LIST = _rect(0, 300, 2490, 2760)  # where the shown list sits, on either page
# One row of a list at 96 dpi with the window's 12-pixel CJK font, and the list's frame.
ROW_HEIGHT = 18
LIST_FRAME = 1


# The fixture catalogue: categories in order, each with its entries. Backslash (0x5C), tilde
# (0x7E), "～" (U+FF5E, 0x8160 in code page 932) and half-width katakana all appear.
CATALOGUE = [
    ("笑う", ["(´∀｀)", "( ﾟ∀ﾟ)ｱﾊﾊ八八ﾉヽﾉヽﾉヽﾉ ＼ / ＼/ ＼", "ヽ(´ー｀)ノ"]),
    ("喜ぶ", ["\\(^o^)/", "ｷﾀ━━━(ﾟ∀ﾟ)━━━!!", "(ﾉ≧∀≦)ﾉ"]),
    ("困る", ["(~_~;)", "(-_-;)～", "(´・ω・｀)", "orz"]),
    ("挨拶", ["(・∀・)ﾉ ﾖﾛｼｸ", "m(_ _)m"]),
]
FAVOURITES = ["(´・ω・｀)", "\\(~o~)/", "ﾀﾞﾒﾎﾟ(-_-;)～"]
# What the tests put on the clipboard before the program's copy replaces it.
CLIPBOARD_MARKER = b"marker from the end-to-end test"


def catalogue_lines():
    """The fixture catalogue as the lines of its source text."""
    lines = []
    for name, rows in CATALOGUE:
        lines.append(HEADER_MARK + name)
        lines.extend(rows)
    return lines


def entries(category):
    return CATALOGUE[category][1]


def tool(name):
    """Path of a program the build made, handed over by CTest in the environment."""
    value = os.environ.get(name)
    if not value:
        raise unittest.SkipTest(f"{name} is not set: run the suite through ctest")
    return value


def cp932_lines(rows):
    """A favourites file's bytes: code page 932, every row ended by CR LF."""
    return "".join(row + "\r\n" for row in rows).encode("cp932")


def complement(data):
    return bytes(255 - b for b in data)


class Image:
    """An RGB screenshot, as read from ImageMagick's binary PPM."""

    def __init__(self, ppm):
        fields = []
        pos = 0
        while len(fields) < 4:
            while ppm[pos : pos + 1].isspace():
                pos += 1
            if ppm[pos : pos + 1] == b"#":
                pos = ppm.index(b"\n", pos)
                continue
            end = pos
            while not ppm[end : end + 1].isspace():
                end += 1
            fields.append(ppm[pos:end])
            pos = end
        if fields[0] != b"P6" or fields[3] != b"255":
            raise ValueError("not an 8-bit binary PPM")
        self.width, self.height = int(fields[1]), int(fields[2])
        self.data = ppm[pos + 1 :]

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i : i + 3])

    def pixels(self, rect):
        x0, y0, w, h = rect
        for y in range(max(y0, 0), min(y0 + h, self.height)):
            for x in range(max(x0, 0), min(x0 + w, self.width)):
                yield self.pixel(x, y)

    def count(self, rect, test):
        return sum(1 for p in self.pixels(rect) if test(p))


def is_ink(p):
    """Text drawn in the default dark colour."""
    return max(p) < 0x90


def is_highlight(p):
    """The selection colour of a list row: a clear blue."""
    r, g, b = p
    return b > 150 and b - r > 80


def is_red(p):
    """The red of the critical icon."""
    r, g, b = p
    return r > 180 and g < 90 and b < 90


def stop_process(process, ask=subprocess.Popen.terminate, seconds=5):
    """Asks a process to end (terminate unless told) and kills it if it has not within
    seconds."""
    if process.poll() is None:
        ask(process)
        try:
            process.wait(seconds)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def read_line(read_end, who, what):
    """The one line a starting server writes to a pipe to say where it is (its display, its
    address); closes the pipe."""
    out = b""
    deadline = time.monotonic() + WAIT_SECONDS
    try:
        while not out.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([read_end], [], [], left)[0]:
                raise RuntimeError(f"{who} did not report {what}")
            chunk = os.read(read_end, 256)
            if not chunk:
                raise RuntimeError(f"{who} ended before it reported {what}")
            out += chunk
    finally:
        os.close(read_end)
    return out.decode().strip()


class XServer:
    """An Xvfb of its own: the display number comes back through -displayfd."""

    def __init__(self, log_path):
        read_end, write_end = os.pipe()
        self._log = open(log_path, "wb")
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % SCREEN,
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=self._log,
            stderr=subprocess.STDOUT)
        os.close(write_end)
        try:
            number = read_line(read_end, "Xvfb", "its display")
        except BaseException:
            self.stop()
            raise
        self.display = ":" + number

    def stop(self):
        stop_process(self.process)
        self._log.close()


class Window:
    def __init__(self, wid, x, y, width, height):
        self.id, self.x, self.y, self.width, self.height = wid, x, y, width, height

    def centre(self):
        return (self.x + self.width // 2, self.y + self.height // 2)

    def __repr__(self):
        return "Window(0x%x at %d,%d size %dx%d)" % (self.id, self.x, self.y, self.width,
                                                     self.height)


class Program:
    """One run of the program from the application folder."""

    def __init__(self, case, folder, log_name, env=None, wrapper=()):
        self.case = case
        self.log_path = case.work / log_name
        self._log = open(self.log_path, "wb")
        self.process = subprocess.Popen(
            case.user_command([*wrapper, str(folder / "mirelune")]), cwd=case.elsewhere,
            env=env or case.env,
            stdin=subprocess.DEVNULL, stdout=self._log, stderr=subprocess.STDOUT)
        self.pid = self.process.pid

    def windows(self):
        """The program's windows that are mapped now, its popups included."""
        out = self.case.x("xdotool", "search", "--onlyvisible", "--pid", str(self.pid),
                          check=False).stdout
        return [self.case.geometry(int(w)) for w in out.split()]

    def wait_window(self, what, test=lambda w: True, exclude=()):
        """The first mapped window that passes test and is not in exclude."""
        skip = {w.id for w in exclude}
        return self.case.wait_for(
            lambda: next((w for w in self.windows() if w.id not in skip and test(w)), None),
            what)

    def wait_main_window(self):
        return self.wait_window("the main window",
                                lambda w: (w.width, w.height) == WINDOW_SIZE)

    def wait_gone(self, window, what):
        self.case.wait_for(lambda: all(w.id != window.id for w in self.windows()), what)

    def wait_exit(self):
        try:
            return self.process.wait(WAIT_SECONDS)
        except subprocess.TimeoutExpired:
            self.case.fail(f"the program did not end within {WAIT_SECONDS} s")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self._log.close()

    def log(self):
        return self.log_path.read_text(errors="replace")


class MainWindow:
    """The program's main window, driven at positions computed from its twips geometry."""

    def __init__(self, case, program, window):
        self.case, self.program, self.window = case, program, window

    def at(self, client_x, client_y):
        return (self.window.x + client_x, self.window.y + client_y)

    def centre_of(self, rect):
        x, y, w, h = rect
        return self.at(x + w // 2, y + h // 2)

    def row_rect(self, row):
        """Client rectangle of a list row, inside the frame."""
        x, y, w, _ = LIST
        return (x + LIST_FRAME, y + LIST_FRAME + row * ROW_HEIGHT, w - 2 * LIST_FRAME,
                ROW_HEIGHT)

    def row_point(self, row):
        x, y, _, h = self.row_rect(row)
        return self.at(x + 40, y + h // 2)

    def screen_row_rect(self, row):
        x, y, w, h = self.row_rect(row)
        return (self.window.x + x, self.window.y + y, w, h)

    # --- a person's actions ---

    def favourites_button(self):
        self.case.click(*self.centre_of(COMMAND1))

    def open_categories(self):
        """Clicks the drop-down and returns its list once it is open."""
        self.case.click(*self.centre_of(COMBO1))
        return self.program.wait_window("the category list of the drop-down",
                                        exclude=[self.window])

    def pick_category_by_keys(self, index):
        """Opens the drop-down with a click, then chooses an entry with the keyboard."""
        popup = self.open_categories()
        self.case.key("Home", *["Down"] * index, "Return")
        self.wait_categories_closed(popup)

    def pick_category_by_click(self, index, count, keys=()):
        """Opens the drop-down with a click, presses the keys in its list, and clicks its
        index-th of count entries."""
        popup = self.open_categories()
        if keys:
            self.case.key(*keys)
        row = (popup.height - 2) / count
        self.case.click(popup.x + popup.width // 2, int(popup.y + 1 + row * (index + 0.5)))
        self.wait_categories_closed(popup)

    def wait_categories_closed(self, popup):
        self.program.wait_gone(popup, "the drop-down to close")

    def click_row(self, row):
        self.case.click(*self.row_point(row))

    def double_click_row(self, row):
        self.case.click(*self.row_point(row), repeat=2)

    def right_press_row(self, row):
        """Presses and releases the right button on a row; returns the menu that opened."""
        x, y = self.row_point(row)
        self.case.xdotool("mousemove", str(x), str(y), "mousedown", "3")
        menu = self.program.wait_window("the popup menu", exclude=[self.window])
        self.case.xdotool("mouseup", "3")
        return menu

    def choose_menu_item(self, menu):
        """Clicks the one item of a popup menu."""
        self.case.click(*menu.centre())
        self.program.wait_gone(menu, "the popup menu to close")

    def close(self):
        """The window manager's close button: WM_DELETE_WINDOW to the main window."""
        self.case.x(tool("MIRELUNE_E2E_XWINDOW"), "close", str(self.window.id))

    # --- what a person sees ---

    def shot(self):
        return self.case.grab()

    def row_has_text(self, image, row):
        return image.count(self.screen_row_rect(row), is_ink) > 3

    def row_is_selected(self, image, row):
        rect = self.screen_row_rect(row)
        return image.count(rect, is_highlight) > rect[2] * rect[3] // 2

    def text_rows(self, image):
        """How many rows at the top of the shown list have text in them."""
        rows = 0
        while rows < LIST[3] // ROW_HEIGHT and (
                self.row_has_text(image, rows) or self.row_is_selected(image, rows)):
            rows += 1
        return rows

    def combo_has_text(self, image):
        x, y, w, h = COMBO1
        # Leave out the frame and the arrow at the right.
        area = (self.window.x + x + 3, self.window.y + y + 3, w - 24, h - 6)
        return image.count(area, is_ink) > 3


def _keep_screenshot_on_failure(method):
    @functools.wraps(method)
    def run(self, *args, **kwargs):
        def out_of_time(signum, frame):
            raise TimeoutError(f"the test took longer than {TEST_SECONDS} s")

        previous = signal.signal(signal.SIGALRM, out_of_time)
        signal.alarm(TEST_SECONDS)
        try:
            return method(self, *args, **kwargs)
        except unittest.SkipTest:
            raise
        except BaseException:
            signal.alarm(0)
            self._failed = True
            self._keep_evidence()
            raise
        finally:
            signal.alarm(0)
            signal.signal(signal.SIGALRM, previous)

    run.bounded = True
    return run


class ProgramCase(unittest.TestCase):
    """One test of the real program: an application folder, the program run there, and what
    stands for a person around it. A subclass starts the desktop the program runs on."""

    def __init_subclass__(cls, **kwargs):
        super().__init_subclass__(**kwargs)
        # Tests of the class's own and those it takes from a class of shared cases.
        for name in dir(cls):
            value = getattr(cls, name)
            if name.startswith("test") and callable(value) and not hasattr(value, "bounded"):
                setattr(cls, name, _keep_screenshot_on_failure(value))

    def setUp(self):
        self._failed = False
        self._screenshot_path().unlink(missing_ok=True)  # from an earlier failed run
        self.work = Path(tempfile.mkdtemp(prefix="mirelune-e2e-"))
        self.folder = self.work / "app"  # the application folder
        self.elsewhere = self.work / "cwd"  # the working directory: not the folder
        self.runtime = self.work / "runtime"
        for d in (self.folder, self.elsewhere, self.runtime, self.work / "home"):
            d.mkdir()
        self.runtime.chmod(0o700)
        self.programs = []
        self._clipboard_keepers = []
        self._last_click = (0.0, None)
        self.addCleanup(self._clean_up)

    def _clean_up(self):
        for keeper in self._clipboard_keepers:
            if keeper.poll() is None:
                keeper.kill()
                keeper.wait()
        for program in self.programs:
            program.stop()
        self.stop_desktop()
        if self._failed:
            print(f"\nkept for a look: {self.work} (the application folder is app/, the "
                  "program's output *.log)", file=sys.stderr)
        else:
            shutil.rmtree(self.work, ignore_errors=True)

    def stop_desktop(self):
        """Stops what the subclass started for the program to run on."""

    def _screenshot_path(self):
        artifacts = Path(os.environ.get("MIRELUNE_E2E_ARTIFACTS",
                                        Path(tempfile.gettempdir()) / "mirelune-e2e"))
        return artifacts / (self.id() + ".png")

    def _keep_evidence(self):
        path = self._screenshot_path()
        try:
            path.parent.mkdir(parents=True, exist_ok=True)
            self.screenshot(path)
            print(f"\nscreenshot at the failure: {path}", file=sys.stderr)
        except Exception as error:  # the server itself may be what failed
            print(f"\nno screenshot: {error}", file=sys.stderr)
        for program in self.programs:
            print(f"--- output of the program (pid {program.pid}):\n{program.log()}",
                  file=sys.stderr)

    def user_command(self, command):
        """The command line that runs command as the user the desktop belongs to."""
        return command

    def wait_for(self, probe, what, seconds=WAIT_SECONDS):
        deadline = time.monotonic() + seconds
        while True:
            value = probe()
            if value:
                return value
            if time.monotonic() > deadline:
                self.fail(f"waited {seconds} s for {what}")
            time.sleep(0.05)

    def click(self, x, y, button=1, repeat=1):
        """Moves the pointer and clicks; separate clicks never merge into a double-click."""
        since, where = self._last_click
        gap = 0.5 - (time.monotonic() - since)
        if where is not None and gap > 0:
            time.sleep(gap)
        self.pointer_click(x, y, button, repeat)
        self._last_click = (time.monotonic(), (x, y))

    def wait_steady(self, read, what, key, ready=lambda value: True):
        """read()'s value once two reads in a row give the same key(value) and ready(value)
        holds: what is on screen may still change for a while after it first shows."""
        last = [None]

        def steady():
            value = read()
            same = value and last[0] and key(last[0]) == key(value)
            last[0] = value
            return value if same and ready(value) else None

        return self.wait_for(steady, what)

    def drawn(self, window):
        """The window's picture (grab) once it is painted and stays the same between two grabs."""
        def painted(image):
            return image.count((0, 0, image.width, image.height),
                               lambda p: p != (0, 0, 0)) > image.width * image.height // 2

        return self.wait_steady(lambda: self.grab(window), f"{window} to be drawn",
                                lambda image: image.data, painted)

    # --- the clipboard, read from outside ---

    def start_marking(self):
        """Starts the program that puts a marker on the clipboard, and returns it."""
        keeper = subprocess.Popen(self.clipboard_keeper(), env=self.env, stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        keeper.stdin.write(CLIPBOARD_MARKER)
        keeper.stdin.close()
        self._clipboard_keepers.append(keeper)
        return keeper

    def mark_clipboard(self):
        """Puts a marker on the clipboard; the program's next copy replaces it."""
        keeper = self.start_marking()
        self.wait_for(lambda: self.clipboard() == CLIPBOARD_MARKER, "the marker on the clipboard")
        return keeper

    def copied(self, action):
        """The clipboard's bytes after an action that copies: waits until the program has
        taken the clipboard over from the test's marker."""
        keeper = self.mark_clipboard()
        action()
        self.wait_for(lambda: keeper.poll() is not None, "the program to take the clipboard")
        return self.wait_for(self.clipboard, "the copied text on the clipboard")

    def assert_copies(self, action, text):
        self.assertEqual(self.copied(action), text.encode("utf-8"),
                         f"the clipboard after the copy, expected {text!r}")

    # --- the application folder ---

    def install_program(self):
        shutil.copy2(tool("MIRELUNE_EXE"), self.folder / "mirelune")

    def install_keeper(self):
        """The clipboard keeper beside the program, as the build and the install place it."""
        shutil.copy2(tool("MIRELUNE_KEEPER"), self.folder / "mirelune-keeper")

    def keepers(self):
        """The process ids of the keepers running from the folder."""
        path = str(self.folder / "mirelune-keeper")
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                if os.readlink(f"/proc/{pid}/exe") == path:
                    found.append(int(pid))
            except OSError:  # ended meanwhile, or not ours to look at
                pass
        return found

    def write_catalogue(self, lines):
        """data.hed made from UTF-8 source lines with the project's own encoder."""
        source = self.work / "catalogue.txt"
        source.write_text("\n".join(lines) + "\n", encoding="utf-8")
        command = [tool("MIRELUNE_CATALOGUE_TOOL"), "encode", str(source),
                   str(self.folder / "data.hed")]
        result = subprocess.run(command, capture_output=True, timeout=WAIT_SECONDS)
        if result.returncode != 0:
            self.fail(f"{' '.join(command)} failed ({result.returncode}): "
                      f"{result.stderr.decode(errors='replace')}")

    def write_broken_catalogue(self, lines):
        """data.hed made here from lines the encoder refuses, as it refuses any source its
        check finds fault with."""
        (self.folder / "data.hed").write_bytes(complement("\r\n".join(lines).encode("cp932")))

    def write_favourites(self, rows):
        (self.folder / "favorites.txt").write_bytes(cp932_lines(rows))

    def read(self, name):
        return (self.folder / name).read_bytes()

    def files(self):
        return sorted(p.name for p in self.folder.iterdir())

    def start_with_fixture(self):
        """The program in the folder with the fixture catalogue and favourites, started on
        whichever desktop the case runs; returns its main window."""
        self.install_fixture()
        return self.start_window()

    def install_fixture(self):
        """The program in the folder with the fixture catalogue and favourites."""
        self.install_program()
        self.write_catalogue(catalogue_lines())
        self.write_favourites(FAVOURITES)

    def add_favourite(self, main):
        """Adds the first category's second entry by its menu."""
        main.pick_category_by_keys(0)
        main.click_row(1)
        main.choose_menu_item(main.right_press_row(1))  # お気に入りに追加

    def assert_added_favourite_outlives(self, main, end_session):
        """Adds a favourite, waits for it saved, ends the session by end_session() and checks
        the file once the program has gone with it."""
        self.add_favourite(main)
        saved = cp932_lines(FAVOURITES + [entries(0)[1]])
        self.wait_for(lambda: self.read("favorites.txt") == saved, "the added favourite saved")
        end_session()
        main.program.wait_exit()  # Qt ends the program itself when its display goes away
        self.assertEqual(self.read("favorites.txt"), saved)

    def add_and_delete(self, main):
        """Adds the first category's second entry by its menu, shows the favourites, and
        deletes the first of them by its menu."""
        self.add_favourite(main)
        main.favourites_button()
        # The page switch is drawn a frame later than the click lands: wait for it.
        self.wait_for(lambda: main.text_rows(main.shot()) == len(FAVOURITES) + 1,
                      "the added favourite shown")
        main.click_row(0)
        main.choose_menu_item(main.right_press_row(0))  # 削除
        self.wait_for(lambda: main.text_rows(main.shot()) == len(FAVOURITES),
                      "the deleted favourite gone")

    def assert_every_close_ends(self, start_and_close, closes, seconds):
        """Starts and closes the program `closes` times, start_and_close(run) returning the
        program it closed: each must end with status 0 within `seconds`, and each saved the
        favourites it read."""
        late, unsaved = [], []
        favourites = self.folder / "favorites.txt"
        for run in range(closes):
            # A save puts a new file in place of the old one: while the old one still exists,
            # the new one cannot have its number.
            before = favourites.stat().st_ino
            program = start_and_close(run)
            try:
                self.assertEqual(program.process.wait(seconds), 0, f"run {run}")
            except subprocess.TimeoutExpired:
                late.append(run)
            program.stop()
            if favourites.stat().st_ino == before:
                unsaved.append(run)
        self.assertEqual(late, [], f"{len(late)} of {closes} processes did not end within "
                         f"{seconds} s of the close")
        self.assertEqual(unsaved, [], "each close saved the favourites")
        self.assertEqual(self.read("favorites.txt"), cp932_lines(FAVOURITES),
                         "each close saved the favourites it read")

    def start(self, wrapper=()):
        """Starts the program, through a wrapper command (nohup) where given."""
        program = Program(self, self.folder, f"program-{len(self.programs) + 1}.log",
                          wrapper=wrapper)
        self.programs.append(program)
        return program


class EndToEnd(ProgramCase):
    """One test: an X server, an application folder, and the program run there."""

    def setUp(self):
        super().setUp()
        self.server = None
        self.server = XServer(self.work / "xvfb.log")
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(self.work / "home"),
            "DISPLAY": self.server.display,
            "XDG_RUNTIME_DIR": str(self.runtime),
            "LC_ALL": "C.UTF-8",
            "QT_QPA_PLATFORM": "xcb",
            # No session bus: nothing is started for one, nothing waits for one.
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + str(self.work / "no-bus"),
            "NO_AT_BRIDGE": "1",
        }
        # The pointer starts in a corner, away from everything the tests look at.
        self.xdotool("mousemove", "0", "0")

    def stop_desktop(self):
        if self.server:
            self.server.stop()

    def screenshot(self, path):
        self.x("import", "-window", "root", str(path))

    # --- running things on the display ---

    def x(self, *command, check=True, timeout=WAIT_SECONDS, **kwargs):
        result = subprocess.run(list(command), env=self.env, capture_output=True,
                                timeout=timeout, **kwargs)
        if check and result.returncode != 0:
            self.fail(f"{' '.join(command)} failed ({result.returncode}): "
                      f"{result.stderr.decode(errors='replace')}")
        result.stdout = result.stdout.decode(errors="replace")
        return result

    def xdotool(self, *args):
        return self.x("xdotool", *args)

    def geometry(self, wid):
        out = self.x("xdotool", "getwindowgeometry", "--shell", str(wid)).stdout
        values = dict(line.split("=", 1) for line in out.split())
        return Window(wid, int(values["X"]), int(values["Y"]), int(values["WIDTH"]),
                      int(values["HEIGHT"]))

    def pointer_click(self, x, y, button, repeat):
        self.xdotool("mousemove", str(x), str(y), "click", "--repeat", str(repeat),
                     "--delay", "60", str(button))

    def key(self, *keys):
        self.xdotool("key", "--delay", "40", *keys)

    def type(self, text):
        """Types text key by key. Its characters get keys of their own first: xdotool would
        otherwise remap one key for each in turn, and a program that is behind reads the map
        late and types the wrong character or none."""
        self.x(tool("MIRELUNE_E2E_XWINDOW"), "keys", text)
        self.xdotool("type", "--delay", "60", text)

    def focus(self, window):
        self.xdotool("windowfocus", str(window.id))
        self.wait_for(lambda: self.x("xdotool", "getwindowfocus", check=False).stdout.strip()
                      == str(window.id), "the keyboard focus")

    def grab(self, window=None):
        """A screenshot of the screen (or of one window), through import: again while import
        fails, as it does now and then for a window that its window manager is just framing
        or restacking (seen with kwin_x11 on a busy machine)."""
        command = ["import", "-window", "root" if window is None else str(window.id), "-depth",
                   "8", "ppm:-"]
        deadline = time.monotonic() + WAIT_SECONDS
        while True:
            try:
                ppm = subprocess.run(command, env=self.env, capture_output=True,
                                     timeout=WAIT_SECONDS)
                if ppm.returncode == 0 and ppm.stdout:
                    return Image(ppm.stdout)
                error = ppm.stderr.decode(errors="replace").strip()
            except subprocess.TimeoutExpired:
                error = f"no picture within {WAIT_SECONDS} s"
            if time.monotonic() > deadline:
                self.fail(f"import could not take a picture of {window or 'the screen'}: {error}")
            time.sleep(0.1)

    def size_limits(self, window):
        """The (minimum, maximum) size the window asks the window manager for."""
        out = self.x("xprop", "-id", str(window.id), "WM_NORMAL_HINTS").stdout
        found = dict(re.findall(r"program specified (minimum|maximum) size: (\d+ by \d+)", out))
        return found.get("minimum"), found.get("maximum")

    def title(self, window):
        """The window's WM_NAME and _NET_WM_NAME as text, None where not set."""
        out = self.x(tool("MIRELUNE_E2E_XWINDOW"), "title", str(window.id)).stdout
        names = {}
        for line in out.splitlines():
            name, kind, value = line.split(" ")
            raw = b"" if value == "-" else bytes.fromhex(value)
            names[name] = None if kind == "-" else raw.decode("utf-8")
        return names["WM_NAME"], names["_NET_WM_NAME"]

    # --- the clipboard, read from outside ---

    def clipboard_keeper(self):
        """A command that puts its input on the clipboard and ends when another takes it."""
        return ["xclip", "-quiet", "-selection", "clipboard", "-i"]

    def clipboard(self):
        result = subprocess.run(
            ["xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"], env=self.env,
            capture_output=True, timeout=WAIT_SECONDS)
        return result.stdout if result.returncode == 0 else None

    def assert_same_box(self, image, prompt, style, caption):
        """The box that was on screen is, pixel for pixel, the one the program's toolkit shows
        for this prompt, style and caption, drawn by a helper on the same, now empty, screen."""
        helper = subprocess.Popen(
            [tool("MIRELUNE_E2E_MESSAGEBOX"), str(style), caption, prompt], env=self.env,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            def window():
                out = self.x("xdotool", "search", "--onlyvisible", "--pid", str(helper.pid),
                             check=False).stdout.split()
                return self.geometry(int(out[0])) if out else None

            reference = self.drawn(self.wait_for(window, "the reference message box"))
            if (reference.width, reference.height, reference.data) != (
                    image.width, image.height, image.data):
                self.fail(f"the box differs from the toolkit's box for prompt {prompt!r}, "
                          f"style {style}, caption {caption!r}: "
                          f"{image.width}x{image.height} against "
                          f"{reference.width}x{reference.height}")
        finally:
            helper.kill()
            helper.wait(WAIT_SECONDS)

    def start_window(self, wrapper=()):
        """Starts the program and returns its main window once it is mapped."""
        program = self.start(wrapper)
        window = program.wait_main_window()
        main = MainWindow(self, program, window)
        self.drawn(window)
        self.focus(window)
        return main

    def close_and_wait(self, main):
        main.close()
        self.assertEqual(main.program.wait_exit(), 0, "exit status after a normal close")

