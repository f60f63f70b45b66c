"""The built program as a process: started from a copy of its folder, its exit status and the
files it leaves behind."""

import os
import shutil
import unittest
from pathlib import Path

from harness import APP_TITLE, EndToEnd, catalogue_lines, tool
from users import User

UNTRUSTED_LINK_PROMPT = ("お気に入りを保存できませんでした。\r\nfavorites.txt は前回のままです。\r\n"
                         "{link} は他のユーザーが置いたおそれのあるシンボリックリンクなので、"
                         "リンク先には書き込みません。\r\n保存先のフォルダー：{folder}")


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



class SharedFolder(EndToEnd):
    """A portable copy in a folder that everyone may write to (a lab share, /tmp), where another
    user put favorites.txt as a link to a file of the user's."""

    def test_another_users_link_is_not_followed_and_the_box_names_it(self):
        if os.geteuid() != 0:
            self.skipTest("needs root, to act as another user (nobody) as well")
        if not shutil.which("setpriv"):
            self.skipTest("no setpriv to act as another user")
        other = User("nobody", None)
        self.work.chmod(0o755)  # so that the other user reaches the shared folder
        self.folder.chmod(0o1777)
        self.install_program()
        self.write_catalogue(catalogue_lines())
        home = self.work / "home"
        bashrc = home / ".bashrc"
        bashrc.write_bytes(b"export EDITOR=vi\n")
        link = self.folder / "favorites.txt"
        folder = os.path.realpath(self.folder)
        for what, target in (("to a file of the user's", bashrc),
                             ("to a file not made yet", home / ".profile")):
            with self.subTest(what):
                link.unlink(missing_ok=True)
                # Planted after the start, which would refuse to read through it: the save
                # is what this case is about.
                main = self.start_window()
                other.run("ln", "-s", target, link)
                self.assertEqual(link.lstat().st_uid, other.uid)
                main.close()
                box = main.program.wait_window("the failed save's box", exclude=[main.window])
                image = self.drawn(box)
                self.focus(box)
                self.key("Return")
                self.assertEqual(main.program.wait_exit(), 1, "exit status after a failed save")
                self.assert_same_box(image, UNTRUSTED_LINK_PROMPT.format(
                    link=os.path.join(folder, "favorites.txt"), folder=folder), 16, APP_TITLE)
                self.assertEqual(bashrc.read_bytes(), b"export EDITOR=vi\n")
                self.assertEqual(sorted(os.listdir(home)), [".bashrc"], "nothing made")
                self.assertEqual(os.readlink(link), str(target), "the link as it was")
                self.assertEqual(self.files(), ["data.hed", "favorites.txt", "mirelune"])


if __name__ == "__main__":
    unittest.main()
