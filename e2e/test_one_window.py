"""One window per application folder: a second start hands over to the running window and ends,
and a killed one never blocks the next. And the installed layout's start-up boxes."""

import os
import re
import shutil
import subprocess
import unittest

from harness import (APP_TITLE, FAVOURITES, WINDOW_SIZE, EndToEnd, MainWindow, Program,
                     catalogue_lines, cp932_lines, entries, is_red, stop_process)
from wayland import WaylandCase


def is_row_text(p):
    """A row's own text, darker than the grey of an empty list's hint."""
    return max(p) < 0x60


# What a launcher hands the program it starts on Wayland (any text; sway refuses an unknown one).
TOKEN = "token-from-the-launcher"


class OneWindow(EndToEnd):
    def setUp(self):
        super().setUp()
        self.install_program()
        self.write_catalogue(catalogue_lines())
        self.write_favourites(FAVOURITES)

    def start_in(self, folder, log_name):
        program = Program(self, folder, log_name)
        self.programs.append(program)
        return program

    def mirelune_windows(self):
        return self.x("xdotool", "search", "--onlyvisible", "--name", "^Mirelune$",
                      check=False).stdout.split()

    def test_a_second_start_brings_the_first_window_up_and_loses_no_favourite(self):
        main = self.start_window()
        main.pick_category_by_keys(1)
        main.click_row(0)
        main.choose_menu_item(main.right_press_row(0))
        main.favourites_button()
        added = FAVOURITES + [entries(1)[0]]
        self.wait_for(lambda: main.text_rows(main.shot()) == len(added), "the added favourite")

        # Another folder's window opens in the same centred place, over the first one, with the
        # keyboard focus.
        other = self.work / "other"
        other.mkdir()
        for name in ("mirelune", "data.hed"):
            shutil.copy2(self.folder / name, other / name)
        other_program = self.start_in(other, "other.log")
        other_window = other_program.wait_main_window()
        self.drawn(other_window)
        self.focus(other_window)
        self.assertEqual((other_window.x, other_window.y), (main.window.x, main.window.y))
        # Its favourites list is empty: only its grey hint there, none of the first one's rows.
        shot = main.shot()
        self.assertEqual(sum(shot.count(main.screen_row_rect(row), is_row_text)
                             for row in range(len(added))), 0,
                         "the other folder's empty list on top")

        # The second start with the first folder ends at once, touching no file there.
        before = {name: (self.folder / name).stat() for name in self.files()}
        folder_before = self.folder.stat()
        second = self.start()
        self.assertEqual(second.wait_exit(), 0, "exit status of the second start")
        self.assertEqual(sorted(before), self.files())
        for name, stat in before.items():
            self.assertEqual((self.folder / name).stat().st_mtime_ns, stat.st_mtime_ns, name)
        self.assertEqual(self.folder.stat().st_mtime_ns, folder_before.st_mtime_ns,
                         "no file made or removed in the folder, no decoded catalogue")
        self.assertEqual(len(self.mirelune_windows()), 2, "no third window")

        # The first window comes to the front: raised over the other. (The focus is not
        # observed: with no window manager, Qt asks the X server for it with the time of the
        # last event it saw, which is older than the other window's focus, so the server
        # refuses. A window manager decides on the activation request itself: see
        # OneWindowUnderAWindowManager.)
        self.wait_for(lambda: main.text_rows(main.shot()) == len(added),
                      "the first window raised over the other")

        self.close_and_wait(main)
        self.assertEqual(self.read("favorites.txt"), cp932_lines(added))
        main_other = MainWindow(self, other_program, other_window)
        self.close_and_wait(main_other)
        self.assertEqual((other / "favorites.txt").read_bytes(), b"")
        self.assertEqual(os.listdir(self.work / "runtime"), [], "both claims given up")

    def test_a_killed_first_start_does_not_block_the_next(self):
        first = self.start_window()
        self.assertEqual(len(os.listdir(self.work / "runtime")), 2, "the claim: lock and socket")
        first.program.process.kill()
        first.program.process.wait()  # reaped, as the desktop that started it would
        self.assertEqual(len(os.listdir(self.work / "runtime")), 2, "the claim, left behind")

        main = self.start_window()
        self.assertEqual((main.window.width, main.window.height), WINDOW_SIZE)
        self.assertEqual(main.text_rows(main.shot()), len(FAVOURITES))
        self.close_and_wait(main)
        self.assertEqual(self.read("favorites.txt"), cp932_lines(FAVOURITES))
        self.assertEqual(os.listdir(self.work / "runtime"), [], "the claim given up")


class InstalledLayout(EndToEnd):
    """The program in <prefix>/lib/mirelune with no catalogue beside it: the start-up boxes
    keep their meaning."""

    def setUp(self):
        super().setUp()
        self.install_program()
        self.write_catalogue(catalogue_lines())
        prefix = self.work / "usr"
        (prefix / "share/mirelune").mkdir(parents=True)
        (self.folder / "data.hed").rename(prefix / "share/mirelune/data.hed")
        (prefix / "lib").mkdir()
        self.folder = self.folder.rename(prefix / "lib/mirelune")
        self.shipped = prefix / "share/mirelune/data.hed"

    def box_after_start(self, data_home):
        self.env["XDG_DATA_HOME"] = str(data_home)
        program = self.start()
        box = program.wait_window("the message box")
        self.assertNotEqual((box.width, box.height), WINDOW_SIZE)
        title, image = self.title(box)[0], self.drawn(box)
        self.focus(box)
        self.key("Return")
        self.assertEqual(program.wait_exit(), 1, "exit status after the box")
        self.assertEqual(self.files(), ["mirelune"], "nothing written beside the program")
        return title, image.count((0, 0, 64, image.height), is_red) > 100

    def test_no_catalogue_anywhere_shows_the_critical_box(self):
        self.shipped.unlink()
        data_home = self.work / "data"
        self.assertEqual(self.box_after_start(data_home), (APP_TITLE, True),
                         "titled like the window (no caption given), critical icon")
        self.assertEqual(os.listdir(data_home / "mirelune"), [], "the user's folder, made empty")
        self.assertEqual((data_home / "mirelune").stat().st_mode & 0o777, 0o700)

    def test_a_folder_that_cannot_be_made_shows_the_error_box(self):
        (self.work / "file").write_bytes(b"")
        self.assertEqual(self.box_after_start(self.work / "file/data"), ("エラー", False),
                         "caption, no icon")


class OneWindowOnWayland(WaylandCase):
    def test_a_second_start_hands_its_activation_token_to_the_running_window(self):
        main = self.start_with_fixture()

        env = dict(self.env, XDG_ACTIVATION_TOKEN=TOKEN)
        second = Program(self, self.folder, "second.log", env)
        self.programs.append(second)
        self.assertEqual(second.wait_exit(), 0, "exit status of the second start")
        self.assertEqual([v["pid"] for v in self.views()], [main.program.pid], "one window")

        # The first window asks the compositor to activate it with the second start's token.
        asked = re.compile(r"-> xdg_activation_v1@\d+\.activate\(\"" + TOKEN +
                           r"\", wl_surface@\d+\)")
        self.wait_for(lambda: asked.search(main.program.log()), "xdg_activation_v1.activate")
        self.close_and_wait(main)
        self.assertEqual(self.read("favorites.txt"), cp932_lines(FAVOURITES))

    def test_a_failed_start_gives_up_its_claim(self):
        self.install_program()  # no catalogue: the critical box, then the end
        program = self.start()
        self.wait_for(lambda: self.view_of(program), "the message box")
        self.wait_for(lambda: self.claim_files() == 2, "the claim: lock and socket")
        self.key("Return")
        self.assertEqual(program.wait_exit(), 1, "exit status after the box")
        self.assertEqual(self.claim_files(), 0, "the claim given up")

    def claim_files(self):
        return len([n for n in os.listdir(self.runtime) if n.startswith("mirelune-")])


# Just enough of openbox for the tests: a click focuses and raises a window, and focus does not
# follow the pointer, as in its shipped set-up; its defaults for everything else, focus stealing
# prevention included.
OPENBOX_CONFIG = """\
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <mouse>
    <context name="Client">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/>
      </mousebind>
    </context>
  </mouse>
</openbox_config>
"""


class OneWindowUnderAWindowManager(EndToEnd):
    """The second start on X11 under a window manager (openbox), which decides on activation:
    the first folder's window becomes the active one, over another folder's window that the
    user was working in, and a minimised one comes back. Qt's request carries the time of the
    last event the first window saw, older than the click into the other window; openbox takes
    no account of it for a window without relatives (it counts the request as made at the user's
    last action), so no newer time is needed here."""

    def setUp(self):
        if not shutil.which("openbox"):
            self.skipTest("openbox is not installed (scripts/setup.sh test installs it)")
        super().setUp()
        config = self.work / "openbox.xml"
        config.write_text(OPENBOX_CONFIG)
        # Its focus decisions go to openbox.log, kept with the rest when a test fails.
        self.wm_log = open(self.work / "openbox.log", "wb")
        self.wm = subprocess.Popen(
            ["openbox", "--sm-disable", "--debug-focus", "--config-file", str(config)],
            env=self.env, stdin=subprocess.DEVNULL, stdout=self.wm_log,
            stderr=subprocess.STDOUT)
        self.wait_for(lambda: self.root_windows("_NET_SUPPORTING_WM_CHECK"), "openbox")

        self.install_program()
        self.write_catalogue(catalogue_lines())
        self.write_favourites(FAVOURITES)
        program = self.start()
        self.main = MainWindow(self, program, program.wait_main_window())
        self.drawn(self.main.window)
        # Another folder's copy, with a claim of its own.
        other = self.work / "other"
        other.mkdir()
        for name in ("mirelune", "data.hed"):
            shutil.copy2(self.folder / name, other / name)
        program = Program(self, other, "other.log")
        self.programs.append(program)
        self.other = MainWindow(self, program, program.wait_main_window())
        self.drawn(self.other.window)

    def stop_desktop(self):
        if getattr(self, "wm", None):
            stop_process(self.wm)
            self.wm_log.close()
        super().stop_desktop()

    def root_windows(self, name):
        """The windows a property of the root window lists, as xprop gives them."""
        out = self.x("xprop", "-root", name, check=False).stdout
        found = re.fullmatch(name + r"\(WINDOW\): window id # (.*)\n", out)
        return [int(w, 16) for w in found[1].split(", ")] if found else []

    def active(self):
        return self.root_windows("_NET_ACTIVE_WINDOW") == [self.main.window.id]

    def wm_state(self):
        out = self.x("xprop", "-id", str(self.main.window.id), "WM_STATE").stdout
        return re.search(r"window state: (\w+)", out)[1]

    def work_in_the_other(self):
        """Clicks into the other window, as a user working there would, and moves the pointer
        away, so nothing that follows depends on where it is."""
        self.other.click_row(5)
        self.xdotool("mousemove", "0", "0")
        self.wait_for(lambda: self.root_windows("_NET_ACTIVE_WINDOW") == [self.other.window.id],
                      "the other window active")
        self.assertFalse(self.active())

    def assert_second_start_activates(self):
        second = self.start()
        self.assertEqual(second.wait_exit(), 0, "exit status of the second start")
        self.wait_for(self.active, "the first window active (_NET_ACTIVE_WINDOW)")
        window = str(self.main.window.id)
        self.wait_for(lambda: self.x("xdotool", "getwindowfocus").stdout.strip() == window,
                      "the keyboard focus in the first window")
        self.assertEqual(self.root_windows("_NET_CLIENT_LIST_STACKING")[-1],
                         self.main.window.id, "the first window stacked over the other")
        self.assertEqual(len(self.root_windows("_NET_CLIENT_LIST")), 2, "no third window")
        self.assertEqual(self.wm_state(), "Normal")
        self.assertIn(self.main.window.id, [w.id for w in self.main.program.windows()],
                      "the first window mapped")

    def test_a_second_start_activates_the_window_over_another(self):
        self.work_in_the_other()
        self.assertEqual(self.root_windows("_NET_CLIENT_LIST_STACKING")[-1],
                         self.other.window.id, "the other window on top")
        self.assert_second_start_activates()

    def test_a_second_start_brings_a_minimised_window_back(self):
        self.xdotool("windowminimize", str(self.main.window.id))
        self.wait_for(lambda: self.wm_state() == "Iconic", "the first window minimised")
        self.work_in_the_other()
        self.assert_second_start_activates()

if __name__ == "__main__":
    unittest.main()
