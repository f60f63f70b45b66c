"""The built program as a process: started from a copy of its folder, its exit status and the
files it leaves behind."""

import os
import shutil
import unittest
from pathlib import Path

from harness import EndToEnd, tool


class CopiedFolder(EndToEnd):
    def test_runs_from_a_copied_folder_and_leaves_only_its_own_files(self):
        # The folder as the build leaves it: the executable and the shipped catalogue.
        built = Path(tool("MIRELUNE_APP_DIR"))
        for name in ("mirelune", "data.hed"):
            shutil.copy2(built / name, self.folder / name)
        shipped = self.read("data.hed")

        # Started from another working directory, it finds its files beside itself.
        main = self.start_window()
        self.assertEqual(self.files(), ["data.hed", "mirelune"],
                         "no favourites file until the window closes, no decoded catalogue")
        self.close_and_wait(main)
        self.assertEqual(self.files(), ["data.hed", "favorites.txt", "mirelune"])
        self.assertEqual(self.read("favorites.txt"), b"", "no favourites, an empty file")
        self.assertEqual(self.read("data.hed"), shipped, "the catalogue is only read")
        self.assertEqual(os.listdir(self.elsewhere), [], "nothing in the working directory")

        # A second run finds the empty favourites file and leaves the same files.
        main = self.start_window()
        self.close_and_wait(main)
        self.assertEqual(self.files(), ["data.hed", "favorites.txt", "mirelune"])
        self.assertEqual(self.read("favorites.txt"), b"")

        # Without its catalogue it says so and ends with status 1, leaving the folder as it was.
        (self.folder / "data.hed").unlink()
        program = self.start()
        box = program.wait_window("the missing-catalogue box")
        self.focus(box)
        self.key("Escape")
        self.assertEqual(program.wait_exit(), 1)
        self.assertEqual(self.files(), ["favorites.txt", "mirelune"])
        self.assertEqual(self.read("favorites.txt"), b"")


if __name__ == "__main__":
    unittest.main()
