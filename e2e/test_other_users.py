"""Another user of the same machine can neither steer the program nor silence it: what they put
in a folder the two share (a portable copy in a lab share or /tmp, a shared XDG_DATA_HOME, the
application folder that holds the claim when there is no runtime folder) ends the start with a
box that says which file and why, or is passed over; and the claim's socket hears nobody it
should not. Every case ends with the user's files as they were."""

import os
import re
import socket
import subprocess
import unittest

from harness import (APP_TITLE, FAVOURITES, WAIT_SECONDS, WINDOW_SIZE, EndToEnd, MainWindow,
                     Program, catalogue_lines, cp932_lines, is_red)
from test_startup import StartUp
from users import claim_base, make_users, runtime_stand_in

REFUSED = ("起動できませんでした。\r\n{path}\r\n{why}\r\nほかのユーザーが手を加えられるものは"
           "使いません。取り除くか、自分だけが書き込めるフォルダーで起動してください。")
OTHERS_FILE = "これは別のユーザー（{}）のものです。"


class TwoUsers(EndToEnd):
    """The user's portable copy in a folder everybody may write to, with the sticky bit, as
    /tmp is; another user shares it."""

    def setUp(self):
        super().setUp()
        self.user, self.other = make_users(self, "user", "other")
        os.chmod(self.work, 0o755)  # the users reach their folders through it
        self.folder = self.work / "shared"
        self.folder.mkdir()
        os.chmod(self.folder, 0o1777)
        runtime = self.work / "user-runtime"
        runtime.mkdir(mode=0o700)
        self.user.give(runtime)
        self.env.update(HOME=str(self.user.home), XDG_RUNTIME_DIR=str(runtime))
        self.install_program()
        self.write_catalogue(catalogue_lines())
        self.write_favourites(FAVOURITES)
        for name in ("mirelune", "data.hed", "favorites.txt"):
            self.user.give(self.folder / name)

    def user_command(self, command):
        return self.user.command(command)

    def without_runtime_folder(self):
        """A start from su or cron: no XDG_RUNTIME_DIR, and Qt's stand-in under /tmp taken by
        the other user first, so that Qt refuses it and the claim goes into the folder."""
        del self.env["XDG_RUNTIME_DIR"]
        stand_in = runtime_stand_in(self.user)
        stand_in.mkdir(mode=0o700)
        self.other.give(stand_in)
        self.addCleanup(stand_in.rmdir)

    def planted(self, name, content=b"planted by the other user\n"):
        path = self.folder / name
        path.write_bytes(content)
        self.other.give(path)
        return path

    def refused_box(self, program):
        """The box of a refused start, once drawn; answered, and the program ended with 1."""
        box = program.wait_window("the box that says why")
        self.assertNotEqual((box.width, box.height), WINDOW_SIZE, "no main window")
        self.assertEqual(self.title(box)[0], APP_TITLE, "the failed save's style, not エラー")
        image = self.drawn(box)
        self.assertGreater(image.count((0, 0, 64, image.height), is_red), 100, "critical icon")
        self.focus(box)
        self.key("Return")
        self.assertEqual(program.wait_exit(), 1, "exit status after the box")
        return image

    def assert_favourites_intact(self):
        self.assertEqual(self.read("favorites.txt"), cp932_lines(FAVOURITES))
        self.assertEqual((self.folder / "favorites.txt").stat().st_uid, self.user.uid)


class SharedFolder(TwoUsers):
    def test_another_users_lock_is_told_by_name_not_a_silent_end(self):
        self.without_runtime_folder()
        lock = self.planted(claim_base(self.folder) + ".lock", b"1\nmirelune\nelsewhere\n")

        program = self.start()
        image = self.refused_box(program)
        StartUp.assert_same_box(self, image, REFUSED.format(
            path=str(lock), why=OTHERS_FILE.format(self.other.name)), 16, APP_TITLE)
        self.assertIn(f"{lock}: not trusted", program.log(), "the reason on the standard error")
        self.assertEqual(lock.read_bytes(), b"1\nmirelune\nelsewhere\n", "the lock left alone")
        self.assert_favourites_intact()

    def test_another_users_socket_where_the_claims_goes_is_told_by_name(self):
        self.without_runtime_folder()
        path = self.folder / (claim_base(self.folder) + ".socket")
        # The other user listens there, for the token a later start would send.
        listener = subprocess.Popen(self.other.command([
            "python3", "-c",
            "import socket, sys; s = socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); "
            "s.listen(); print('listening', flush=True); c, _ = s.accept(); "
            "print('heard', c.recv(512), flush=True)", path]),
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(listener.wait)
        self.addCleanup(listener.kill)
        self.assertEqual(listener.stdout.readline(), b"listening\n")

        program = self.start()
        self.refused_box(program)
        self.assertIn(f"{path}: not trusted", program.log())
        self.assertTrue(path.is_socket(), "the other user's socket left alone")
        self.assertIsNone(listener.poll(), "the other user heard nothing")
        self.assert_favourites_intact()

    def test_another_users_decoded_catalogue_is_told_or_replaced_where_the_folder_allows(self):
        # With the sticky bit it cannot be removed: the box names it.
        data = self.planted("data")
        program = self.start()
        self.refused_box(program)
        self.assertIn(f"{data}: not trusted", program.log())
        self.assertEqual(data.read_bytes(), b"planted by the other user\n")
        self.assert_favourites_intact()

        # Without it the folder lets the user remove it: the start carries on with its own.
        os.chmod(self.folder, 0o777)
        program = self.start()
        main = MainWindow(self, program, program.wait_main_window())
        self.drawn(main.window)
        self.assertEqual(main.text_rows(main.shot()), len(FAVOURITES))
        self.assertNotIn("data", self.files(), "the decoded catalogue, the user's own, removed")
        self.close_and_wait(main)
        self.assert_favourites_intact()

    def test_a_keeper_another_user_put_beside_the_program_never_runs(self):
        ran = self.folder / "keeper-ran"
        keeper = self.planted("mirelune-keeper", f"#!/bin/sh\ntouch {ran}\n".encode())
        os.chmod(keeper, 0o755)

        main = self.start_window()
        self.assert_copies(lambda: main.double_click_row(0), FAVOURITES[0])
        self.close_and_wait(main)
        self.assertIn(f"the clipboard is not kept: {keeper}: not trusted", main.program.log())
        self.assertFalse(ran.exists(), "the other user's program ran as the user")
        self.assert_favourites_intact()

    def test_a_fifo_in_the_keepers_place_holds_up_neither_the_copy_nor_the_close(self):
        keeper = self.folder / "mirelune-keeper"
        os.mkfifo(keeper, 0o644)  # nobody ever opens its other end
        self.other.give(keeper)

        main = self.start_window()
        self.assert_copies(lambda: main.double_click_row(0), FAVOURITES[0])
        self.close_and_wait(main)
        self.assertIn(f"the clipboard is not kept: {keeper}: not trusted", main.program.log())
        self.assertTrue(keeper.is_fifo())
        self.assert_favourites_intact()

    def test_favourites_another_user_put_there_are_refused_by_name(self):
        # Their file, where the user has none yet.
        (self.folder / "favorites.txt").unlink()
        planted = self.planted("favorites.txt")
        program = self.start()
        image = self.refused_box(program)
        StartUp.assert_same_box(self, image, REFUSED.format(
            path=str(planted), why=OTHERS_FILE.format(self.other.name)), 16, APP_TITLE)
        self.assertEqual(planted.read_bytes(), b"planted by the other user\n")

        # Their link to a file of the user's that nobody else may read, in a folder without
        # the sticky bit, where the kernel itself would follow it.
        planted.unlink()
        os.chmod(self.folder, 0o777)
        secret = self.user.home / "secret.txt"
        secret.write_bytes(b"the user's own\r\n")
        os.chmod(secret, 0o600)
        self.user.give(secret)
        os.symlink(secret, planted)
        self.other.give(planted)
        program = self.start()
        image = self.refused_box(program)
        StartUp.assert_same_box(self, image, REFUSED.format(
            path=str(planted),
            why="これはほかのユーザーが置いたかもしれないシンボリックリンクです。"), 16, APP_TITLE)
        self.assertIn(f"{planted}: not trusted", program.log())
        self.assertTrue(planted.is_symlink())
        self.assertEqual(secret.read_bytes(), b"the user's own\r\n")

    def test_qt_takes_no_plugin_and_no_qt_conf_from_beside_the_program(self):
        evil = self.folder / "evil"
        for folder in (evil, self.folder / "platformthemes", self.folder / "styles"):
            folder.mkdir()
            self.other.give(folder)
        self.planted("qt.conf", f"[Paths]\nPrefix={evil}\nPlugins={evil}\n".encode())
        self.env["QT_DEBUG_PLUGINS"] = "1"  # Qt names each folder it looks in

        main = self.start_window()
        self.close_and_wait(main)
        looked = re.findall(r'checking directory path "([^"]*)"', main.program.log())
        self.assertTrue(looked, "Qt's plugin folders, as Qt names them")
        self.assertEqual([p for p in looked if p.startswith(str(self.folder))], [])
        self.assert_favourites_intact()

    def test_a_failed_start_says_why_on_the_standard_error(self):
        # A folder the user may not write to: the decoded catalogue cannot be made there.
        readonly = self.work / "readonly"
        readonly.mkdir()
        for name in ("mirelune", "data.hed", "favorites.txt"):
            os.link(self.folder / name, readonly / name)
        self.folder = readonly
        program = self.start()
        box = program.wait_window("the error box")
        self.assertEqual(self.title(box)[0], "エラー", "the error box as it always was")
        self.focus(box)
        self.key("Return")
        self.assertEqual(program.wait_exit(), 1)
        self.assertIn(f"{readonly}/data: Permission denied", program.log())

        # A portable copy without its catalogue: its box, its reason, and nothing in the home.
        self.folder = self.work / "shared"
        (self.folder / "data.hed").unlink()
        program = self.start()
        box = program.wait_window("the missing catalogue's box")
        self.focus(box)
        self.key("Return")
        self.assertEqual(program.wait_exit(), 1)
        self.assertIn(f"{self.folder}/data.hed: file not found", program.log())
        self.assertEqual(os.listdir(self.user.home), [], "no ~/.local/share/mirelune")
        self.assert_favourites_intact()


class SharedDataHome(TwoUsers):
    """The installed layout, with XDG_DATA_HOME in a folder everybody may write to."""

    def setUp(self):
        super().setUp()
        prefix = self.work / "usr"
        (prefix / "lib/mirelune").mkdir(parents=True)
        (prefix / "share/mirelune").mkdir(parents=True)
        os.rename(self.folder / "mirelune", prefix / "lib/mirelune/mirelune")
        os.rename(self.folder / "data.hed", prefix / "share/mirelune/data.hed")
        (self.folder / "favorites.txt").unlink()
        self.env["XDG_DATA_HOME"] = str(self.folder)
        self.program_folder = prefix / "lib/mirelune"
        self.users_folder = self.folder / "mirelune"

    def start(self):
        program = Program(self, self.program_folder, f"program-{len(self.programs) + 1}.log")
        self.programs.append(program)
        return program

    def test_a_link_another_user_put_there_is_refused_and_their_folder_gets_nothing(self):
        theirs = self.work / "theirs"
        theirs.mkdir(mode=0o777)
        self.other.give(theirs)
        os.symlink(theirs, self.users_folder)
        self.other.give(self.users_folder)

        program = self.start()
        image = self.refused_box(program)
        StartUp.assert_same_box(self, image, REFUSED.format(
            path=str(self.users_folder),
            why="これはほかのユーザーが置いたかもしれないシンボリックリンクです。"), 16, APP_TITLE)
        self.assertEqual(os.listdir(theirs), [], "nothing written in the other user's folder")
        self.assertTrue(self.users_folder.is_symlink())

    def test_a_folder_open_to_others_is_told_and_left_as_it_is(self):
        self.users_folder.mkdir()
        os.chmod(self.users_folder, 0o777)
        self.user.give(self.users_folder)

        program = self.start()
        self.refused_box(program)
        self.assertIn(f"{self.users_folder}: not trusted: it may be written to by other users",
                      program.log())
        self.assertEqual(self.users_folder.stat().st_mode & 0o7777, 0o777)
        self.assertEqual(os.listdir(self.users_folder), [])

    def test_a_folder_it_makes_is_the_users_alone(self):
        program = self.start()
        main = MainWindow(self, program, program.wait_main_window())
        self.drawn(main.window)
        self.close_and_wait(main)
        info = self.users_folder.stat()
        self.assertEqual((info.st_uid, info.st_mode & 0o7777), (self.user.uid, 0o700))
        self.assertEqual(os.listdir(self.users_folder), ["favorites.txt"])


class ClaimSocket(EndToEnd):
    """The running window's claim socket, under a low open-file limit, against connections that
    never send, send too much or send garbage: it keeps answering, and the close still saves."""

    LIMIT = 64

    def user_command(self, command):
        return ["sh", "-c", f'ulimit -Sn {self.LIMIT} && exec "$0" "$@"'] + command

    def test_idle_oversized_and_garbage_connections_leave_the_close_saving(self):
        main = self.start_with_fixture()
        before = (self.folder / "favorites.txt").stat().st_ino
        path = str(self.runtime / (claim_base(self.folder) + ".socket"))
        held = []
        for n in range(2 * self.LIMIT):
            connection = socket.socket(socket.AF_UNIX)
            connection.connect(path)  # blocking: waits for room in the queue, as a start would
            connection.settimeout(WAIT_SECONDS)
            sent = [b"", b"x" * 4096, b"\x00\xff\x1b]0;title\x07\n"][n % 3]
            try:  # a line far past any token and never ended, or garbage
                connection.sendall(sent)
            except (BrokenPipeError, ConnectionResetError):
                pass  # closed already: one too many at once
            held.append(connection)
        # Each is closed by the window: at once beyond the few it reads, else after its line or
        # its deadline.
        for connection in held:
            try:
                self.assertEqual(connection.recv(1), b"", "closed by the window")
            except ConnectionResetError:
                pass  # closed with bytes left unread
            connection.close()
        self.assertEqual([w.id for w in main.program.windows()], [main.window.id])

        # A later start is still heard, and the close saves with descriptors to spare.
        second = self.start()
        self.assertEqual(second.wait_exit(), 0, "the later start handed over and ended")
        self.close_and_wait(main)
        self.assertNotEqual((self.folder / "favorites.txt").stat().st_ino, before,
                            "the close wrote favorites.txt anew")
        self.assertEqual(self.read("favorites.txt"), cp932_lines(FAVOURITES))


if __name__ == "__main__":
    unittest.main()
