"""The program among a desktop's other programs on X11: its window class names its desktop
entry, and every close ends the process at once."""

import re
import unittest
from pathlib import Path

from harness import FAVOURITES, EndToEnd, catalogue_lines, tool

CLOSES = 50
CLOSE_SECONDS = 2


class Desktop(EndToEnd):
    def setUp(self):
        super().setUp()
        self.install_program()
        self.write_catalogue(catalogue_lines())
        self.write_favourites(FAVOURITES)

    def test_the_window_class_is_the_desktop_entrys_startup_class(self):
        entry = Path(tool("MIRELUNE_DESKTOP_ENTRY")).read_text(encoding="utf-8")
        startup_class = re.search(r"^StartupWMClass=(.*)$", entry, re.M)[1]
        main = self.start_window()
        out = self.x("xprop", "-id", str(main.window.id), "WM_CLASS").stdout
        instance, klass = re.fullmatch(r'WM_CLASS\(STRING\) = "(.*)", "(.*)"\n', out).groups()
        self.assertEqual(klass, startup_class, "the class a desktop matches its entry by")
        self.assertEqual(instance, "mirelune")
        self.close_and_wait(main)

    def test_every_close_ends_the_process_within_2_s(self):
        def start_and_close(run):
            program = self.start()
            window = program.wait_main_window()
            self.x(tool("MIRELUNE_E2E_XWINDOW"), "close", str(window.id))
            return program

        self.assert_every_close_ends(start_and_close, CLOSES, CLOSE_SECONDS)


if __name__ == "__main__":
    unittest.main()
