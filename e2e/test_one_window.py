"""One window per application folder: a second start hands over to the running window and ends,
and a killed one never blocks the next. And the installed layout's start-up boxes."""

import os
import re
import shutil
import unittest

from harness import (APP_TITLE, FAVOURITES, WINDOW_SIZE, EndToEnd, MainWindow, Program,
                     catalogue_lines, cp932_lines, entries, is_red)
from wayland import WaylandCase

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
        self.assertEqual(main.text_rows(main.shot()), 0, "the other folder's empty list on top")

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
        # refuses. A window manager decides on the activation request itself.)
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
        self.install_program()
        self.write_catalogue(catalogue_lines())
        self.write_favourites(FAVOURITES)
        main = self.start_window()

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


if __name__ == "__main__":
    unittest.main()
