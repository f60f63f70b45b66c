"""The program on the desktops its users have: GNOME and KDE Plasma, each on X11 (mutter,
kwin_x11) and on Wayland (gnome-shell, kwin_wayland). The same cases run on each; every
desktop class below is one desktop, every case one test with a desktop of its own."""

import os
import re
import select
import subprocess
import time
import unittest

from harness import (APP_TITLE, CATALOGUE, FAVOURITES, WINDOW_SIZE, MainWindow, Program,
                     cp932_lines, entries, tool)
from desktops import GnomeShellWayland, KWinWayland, KWinX11, MutterX11, with_xwayland
from wayland import WaylandProgram, hand_over

CLOSES = 20
CLOSE_SECONDS = 2
# Ctrl+Alt+K as Qt's key code, the form KDE's shortcut settings hand to kglobalaccel.
CTRL_ALT_K = 0x0C000000 | 0x4B


class DesktopCases:
    """The cases; a desktop class supplies the desktop and the ways to reach it."""

    def setUp(self):
        super().setUp()
        self.install_fixture()

    def start_other_window(self):
        """A window of another program: Mirelune from a folder of its own."""
        other = self.work / "other"
        other.mkdir()
        for name in ("mirelune", "data.hed"):
            (other / name).write_bytes((self.folder / name).read_bytes())
        (other / "mirelune").chmod(0o755)
        program = self.program_in(other, "other.log")
        self.programs.append(program)
        main = self.wait_main(program, "the other window")
        self.drawn(main.window)
        return main

    def behind_another_window(self):
        """The window, and another used after it: the case where focus-stealing prevention
        bites."""
        main = self.start_window()
        other = self.start_other_window()
        if hasattr(self, "cover"):
            other.window = self.cover(main, other)
        self.use(other)
        self.wait_for(lambda: not self.is_in_front(main), "the other window in front")
        return main, other

    def test_the_window_has_its_size_title_class_and_icon(self):
        main = self.start_window()
        self.assertEqual((main.window.width, main.window.height), WINDOW_SIZE)
        facts = self.window_facts(main)
        self.assertEqual(facts["title"], APP_TITLE)
        self.assertEqual(facts["class"], self.EXPECTED_CLASS)
        self.assertTrue(facts["icon"], "the window carries its icon")

    def test_enter_and_a_double_click_copy_the_exact_text(self):
        main = self.start_window()
        self.assert_copies(lambda: main.double_click_row(2), FAVOURITES[2])
        main.pick_category_by_keys(1)
        main.click_row(0)
        self.assert_copies(lambda: self.key("Return"), entries(1)[0])
        self.assert_copies(lambda: self.key("Down", "Return"), entries(1)[1])

    def test_a_double_click_copies_after_a_pick_from_the_drop_down(self):
        """Keys in the drop-down's list take the keyboard to it, and KWin gives it back only at
        the next key: a double-click still copies, with or without a click on a row before it,
        whether the pick was made by Return or by a click after the arrow keys."""
        self.install_keeper()  # where the desktop refuses the window's own copy
        main = self.start_window()
        by_keys = main.pick_category_by_keys
        by_click = lambda category: main.pick_category_by_click(category, len(CATALOGUE),
                                                                keys=["Down"])
        for pick, category, click_first, row in ((by_keys, 1, False, 1), (by_keys, 2, True, 0),
                                                 (by_click, 3, False, 1)):
            pick(category)
            if click_first:
                main.click_row(row)
            self.assert_copies(lambda: main.double_click_row(row), entries(category)[row])

    def test_add_and_delete_then_the_close_saves_and_ends_within_2_s(self):
        main = self.start_window()
        self.add_and_delete(main)
        self.close_window(main)
        try:
            self.assertEqual(main.program.process.wait(CLOSE_SECONDS), 0)
        except subprocess.TimeoutExpired:
            self.fail(f"the program did not end within {CLOSE_SECONDS} s of the close")
        self.assertEqual(self.read("favorites.txt"),
                         cp932_lines(FAVOURITES[1:] + [entries(0)[1]]))

    def test_every_close_by_the_desktop_ends_the_process_within_2_s(self):
        def start_and_close(run):
            program = self.start()
            main = self.wait_main(program, f"the window of run {run}")
            self.close_window(main)
            return program

        self.assert_every_close_ends(start_and_close, CLOSES, CLOSE_SECONDS)

    def test_the_copy_outlives_the_close_by_the_desktop(self):
        """The desktop keeps the text itself, or lets the keeper beside the program do it."""
        self.install_keeper()
        main = self.start_window()
        copied = FAVOURITES[2]
        self.assert_copies(lambda: main.double_click_row(2), copied)
        self.close_window(main)
        try:
            self.assertEqual(main.program.process.wait(CLOSE_SECONDS), 0)
        except subprocess.TimeoutExpired:
            self.fail(f"the program did not end within {CLOSE_SECONDS} s of the close")
        # With the program gone, whoever answers holds the text: the desktop may take a moment
        # to take it over (GNOME's shell reads it from the ending program), during which a read
        # finds nothing.
        self.wait_for(lambda: self.clipboard() == copied.encode("utf-8"),
                      f"{copied!r} pasteable after the close")

    def test_a_fresh_favourite_outlives_the_desktop_quitting(self):
        self.assert_added_favourite_outlives(self.start_window(), self.quit_desktop)

    def test_the_fixed_size_window_offers_no_maximise(self):
        main = self.start_window()
        self.assertFalse(self.maximisable(main), "maximise offered")

    def test_a_second_start_from_the_desktops_launcher_brings_the_window_forward(self):
        main, _ = self.behind_another_window()
        self.launch()
        if self.LAUNCHER_GIVES_TOKEN:
            self.wait_for(lambda: self.is_in_front(main), "the window brought forward")
        else:
            self.wait_for(lambda: self.asks_for_attention(main), "the window asking for attention")
        self.assertEqual(len([p for p in self.programs if p.process.poll() is None]), 2,
                         "no second window of the folder")
        self.assert_launch_ended()


class X11Cases(DesktopCases):
    """What the cases need on an X11 desktop."""

    EXPECTED_CLASS = "mirelune"

    def window_facts(self, main):
        wid = str(main.window.id)
        klass = re.search(r'"([^"]*)"\n', self.x("xprop", "-id", wid, "WM_CLASS").stdout)
        icon = self.x("xprop", "-id", wid, "_NET_WM_ICON", check=False).stdout
        return {"title": self.title(main.window)[1], "class": klass[1] if klass else None,
                "icon": "_NET_WM_ICON(CARDINAL) =" in icon}

    def wait_main(self, program, what):
        return MainWindow(self, program, self.settled(program.wait_main_window()))

    def program_in(self, folder, log_name):
        return Program(self, folder, log_name, self.env)

    def use(self, main):
        """A click, then keys a while later: the user's last action is newer than anything
        the first window has seen since it lost the focus."""
        self.drawn(main.window)
        main.click_row(0)
        self.wait_for(lambda: self.active_window() == main.window.id, "the used window active")
        time.sleep(0.3)
        self.key("Down", "Up")

    def is_in_front(self, main):
        return self.active_window() == main.window.id

    def maximisable(self, main):
        actions = self.x("xprop", "-id", str(main.window.id), "_NET_WM_ALLOWED_ACTIONS").stdout
        return "_NET_WM_ACTION_MAXIMIZE" in actions

    def setUp(self):
        super().setUp()
        self.startup_info = subprocess.Popen(
            [tool("MIRELUNE_E2E_XWINDOW"), "startup-info"], env=self.env,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self._clipboard_keepers.append(self.startup_info)  # stopped with them
        self.assertEqual(os.read(self.startup_info.stdout.fileno(), 6), b"ready\n")
        self._startup_text = b""

    def startup_messages(self):
        """Every startup message seen so far."""
        out = self.startup_info.stdout.fileno()  # unbuffered: select sees all that is left
        while select.select([out], [], [], 0)[0]:
            chunk = os.read(out, 65536)
            if not chunk:
                break
            self._startup_text += chunk
        return self._startup_text.decode(errors="replace").splitlines()

    def startup_ids(self, kind):
        """The ids of the startup messages of a kind ("new", "remove") seen so far."""
        found = set()
        for line in self.startup_messages():
            m = re.match(kind + r':(?:.*?\s)?ID=(?:"((?:[^"\\]|\\.)*)"|(\S+))', line)
            if m:
                found.add(re.sub(r"\\(.)", r"\1", m[1]) if m[1] is not None else m[2])
        return found

    def assert_launch_ended(self):
        """Every launch the desktop announced (new:) was ended (remove:), so that no busy
        pointer is left."""
        started = self.wait_for(lambda: self.startup_ids("new"),
                                "the launcher's startup notification")
        self.wait_for(lambda: started <= self.startup_ids("remove"),
                      f"the launch's startup notification ended: {self.startup_messages()}")

    def user_time(self, main):
        """The time of the user's last action in the window, as its program records it."""
        props = self.x("xprop", "-id", str(main.window.id), "_NET_WM_USER_TIME_WINDOW").stdout
        holder = re.search(r"window id # (0x[0-9a-f]+)", props)
        out = self.x("xprop", "-id", holder[1] if holder else str(main.window.id),
                     "_NET_WM_USER_TIME").stdout
        return int(re.search(r"= (\d+)", out)[1])

    def test_the_window_icon_comes_at_every_size_of_the_icon_theme(self):
        main = self.start_window()
        out = self.x("xprop", "-id", str(main.window.id), "_NET_WM_ICON").stdout
        sizes = sorted(int(w) for w, h in re.findall(r"Icon \((\d+) x (\d+)\)", out) if w == h)
        self.assertEqual(sizes, [32, 48, 64, 128])

    def asks_for_attention(self, main):
        return "_NET_WM_STATE_DEMANDS_ATTENTION" in self.x(
            "xprop", "-id", str(main.window.id), "_NET_WM_STATE", check=False).stdout

    def start_again_launched_at(self, since_last_action):
        """With the first window open and another used after it, a second start whose startup
        id carries the time of the user's last action in the other window plus
        since_last_action (in ms); returns both windows once the launch has been ended."""
        main = self.start_window()
        other = self.start_other_window()
        self.use(other)
        self.wait_for(lambda: not self.is_in_front(main), "the other window in front")
        startup_id = f"launcher-{os.getpid()}_TIME{self.user_time(other) + since_last_action}"
        second = Program(self, self.folder, "second.log",
                         dict(self.env, DESKTOP_STARTUP_ID=startup_id))
        self.programs.append(second)
        self.assertEqual(second.wait_exit(), 0)
        self.wait_for(lambda: startup_id in self.startup_ids("remove"),
                      "the launch's startup notification ended")
        return main, other

    def test_a_second_start_comes_forward_at_the_time_of_its_launch(self):
        """A launcher's startup id with the time of the user's last action, as a dash's or a key
        binding's carries: the window manager takes the request as the user's."""
        main, _ = self.start_again_launched_at(0)
        self.wait_for(lambda: self.is_in_front(main), "the window brought forward")

    def test_a_launch_older_than_the_last_action_elsewhere_leaves_the_window_back(self):
        """The launch's own time is what the window manager weighs, not the moment its request
        comes: launched before the user's last action in another window, the window stays
        behind it and asks for attention."""
        main, other = self.start_again_launched_at(-1)
        self.wait_for(lambda: self.asks_for_attention(main), "the window asking for attention")
        self.assertEqual(self.active_window(), other.window.id, "the other window still active")


class KdeKeyCases:
    """A key bound to the program in KDE's shortcut settings: they register the installed
    desktop entry's launch with the desktop's global shortcut service, kglobalaccel, which
    starts the entry when the key is pressed."""

    def bind_key(self):
        entry = self.install_entry()
        action = f"['{entry.name}', '_launch', 'Mirelune', 'Mirelune']"
        self.kglobalaccel("doRegister", "(as)", action)
        # SetPresent | NoAutoloading: this key, not one the service remembers.
        self.kglobalaccel("setShortcut", "(asaiu)", action, f"[{CTRL_ALT_K}]", "6")

    @with_xwayland
    def test_a_key_bound_in_the_shortcut_settings_brings_the_window_forward(self):
        main = self.start_window()
        other = self.start_other_window()
        self.use(other)
        self.wait_for(lambda: not self.is_in_front(main), "the other window in front")
        self.bind_key()
        self.key("ctrl+alt+k")
        self.wait_for(lambda: self.is_in_front(main), "the window brought forward")
        self.assert_launch_ended()


class OnMutterX11(X11Cases, MutterX11):
    pass


class OnKWinX11(KdeKeyCases, X11Cases, KWinX11):
    def kglobalaccel(self, method, signature, *args):
        """A call with its arguments in GVariant's text form; gdbus finds their types itself."""
        del signature
        self.x("gdbus", "call", "--session", "--dest", "org.kde.kglobalaccel",
               "--object-path", "/kglobalaccel", "--method", f"org.kde.KGlobalAccel.{method}",
               *args)


class WaylandCases(DesktopCases):
    """What the cases need on a Wayland desktop."""

    EXPECTED_CLASS = "org.mirelune.Mirelune"

    def wait_main(self, program, what):
        return MainWindow(self, program, self.settled_view(program, what)["window"])

    def program_in(self, folder, log_name):
        if self.user:
            hand_over(folder, self.user)
        return WaylandProgram(self, folder, log_name)

    def use(self, main):
        main.click_row(0)
        self.wait_for(lambda: self.is_in_front(main), "the used window active")
        time.sleep(0.3)
        self.key("Down", "Up")

    def assert_launch_ended(self):
        """Nothing to see on Wayland: a launch there leaves no busy pointer behind."""

    def test_a_second_start_given_no_token_asks_for_attention_and_leaves_the_focus(self):
        """A start from a terminal, or from a key bound in GNOME's shortcut settings, hands on
        no token: the window asks with one of the compositor's own."""
        main, other = self.behind_another_window()
        second = self.program_in(self.folder, "second.log")
        self.programs.append(second)
        self.assertEqual(second.wait_exit(), 0)
        self.wait_for(lambda: self.asks_for_attention(main), "the window asking for attention")
        self.assertTrue(self.is_in_front(other), "the focus stays where the user left it")


class ScaleCases:
    def setUp(self):
        super().setUp()
        self.install_fixture()

    def test_at_scale_2_the_window_is_drawn_at_twice_the_size(self):
        main = self.start_window()
        self.assertEqual((main.window.width, main.window.height), WINDOW_SIZE,
                         "the same size in the layout's coordinates")
        # The surface: the window, and on GNOME the title bar Qt draws for it.
        frame = self.view_of(main.program)["frame"]
        self.assertIn((2 * frame.width, 2 * frame.height), main.program.made_buffers(),
                      "a buffer of twice the size in each direction")


class OnKWinWayland(KdeKeyCases, WaylandCases, KWinWayland):
    def maximisable(self, main):
        return self.agent.ask(op="kwin", source="""
report(workspace.clientList().some(c => c.pid == %d && c.maximizable));
""" % main.program.pid)

    def kglobalaccel(self, method, signature, *args):
        self.agent.call("org.kde.kglobalaccel", "/kglobalaccel",
                        f"org.kde.KGlobalAccel.{method}", signature,
                        f"({', '.join(args)}{',' if len(args) == 1 else ''})")


class OnKWinWaylandAtScale2(ScaleCases, KWinWayland):
    SCALE = 2



class OnGnomeShellWayland(WaylandCases, GnomeShellWayland):
    def maximisable(self, main):
        """The title bar is Qt's own: its maximise button, pressed, maximises the window when
        nothing gives that back."""
        before = self.view_of(main.program)
        # Right to left: the close, maximise and minimise buttons, 18 wide, 5 apart, 8 from
        # the edge, centred in the 30 high title bar.
        self.click(before["frame"].x + before["frame"].width - 8 - 18 - 5 - 9,
                   before["frame"].y + 15)
        time.sleep(1)  # what the desktop does with the press is done by now
        after = self.view_of(main.program)
        return after["maximized"] or vars(after["frame"]) != vars(before["frame"])


class OnGnomeShellWaylandAtScale2(ScaleCases, GnomeShellWayland):
    SCALE = 2


if __name__ == "__main__":
    unittest.main()
