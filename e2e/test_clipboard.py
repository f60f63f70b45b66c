"""The clipboard after the window closes: what the program copied stays pasteable, served by
its keeper until another program takes the clipboard, and then nothing of the program runs
on. On X11 a clipboard manager takes the copy over; the close never waits for it."""

import os
import select
import shutil
import signal
import subprocess
import threading
import time
import unittest
from pathlib import Path

from harness import (CLIPBOARD_MARKER, FAVOURITES, WAIT_SECONDS, EndToEnd, catalogue_lines,
                     entries, tool)
from wayland import TEXT_TYPE, WaylandCase

# The longest the closing process may take to end, and the keeper to end once the clipboard
# is another's or the display has gone.
END_SECONDS = 2


class KeptCopy:
    """What holds on every desktop the keeper serves; the subclass starts the desktop."""

    def copy(self, row):
        """Starts the program and copies a row of the third category; returns the window."""
        main = self.start_window()
        main.pick_category_by_keys(2)
        self.assert_copies(lambda: main.double_click_row(row), entries(2)[row])
        return main

    def copy_and_close(self, row, close=lambda main: main.close()):
        """Starts the program, copies a row of the third category and closes the window (or
        does close(main)); returns the copied text once the program has ended."""
        main = self.copy(row)
        close(main)
        try:
            self.assertEqual(main.program.process.wait(END_SECONDS), 0, "exit status")
        except subprocess.TimeoutExpired:
            self.fail(f"the program did not end within {END_SECONDS} s of the close")
        return entries(2)[row]

    def wait_no_keeper(self, what):
        self.wait_for(lambda: not self.keepers(), f"no keeper left {what}", END_SECONDS)

    def setUp(self):
        super().setUp()
        self.install_program()
        self.install_keeper()
        self.write_catalogue(catalogue_lines())
        self.write_favourites(FAVOURITES)

    def test_the_copy_outlives_the_close_until_another_program_copies(self):
        text = self.copy_and_close(2)
        self.assertEqual(self.clipboard(), text.encode(), "pasted after the close")
        [keeper] = self.keepers()
        # Detached and holding nothing of the folder: no working directory, no file.
        self.assertEqual(os.readlink(f"/proc/{keeper}/cwd"), "/")
        self.assertNotEqual(os.getsid(keeper), os.getsid(0), "a session of its own")
        held = [os.readlink(f"/proc/{keeper}/fd/{fd}") for fd in os.listdir(f"/proc/{keeper}/fd")]
        self.assertEqual([f for f in held if f.startswith(str(self.work))], [], held)

        # A later close replaces the earlier keeper.
        text = self.copy_and_close(0)
        self.assertEqual(self.clipboard(), text.encode())
        self.wait_for(lambda: keeper not in self.keepers(), "the first keeper to end",
                      END_SECONDS)
        self.assertEqual(len(self.keepers()), 1)

        self.mark_clipboard()  # another program copies
        self.wait_no_keeper("once another program copied")

    def test_a_copy_taken_over_before_the_close_starts_no_keeper(self):
        self.copy_and_close(1, lambda main: (self.mark_clipboard(), main.close()))
        self.assertEqual(self.keepers(), [])
        self.assertEqual(self.clipboard(), CLIPBOARD_MARKER)

    def keeper_command(self):
        return self.user_command([str(self.folder / "mirelune-keeper"), self.KIND])

    def hold(self, text):
        """Runs the keeper by itself with text; returns it once the text is on the clipboard."""
        held = subprocess.Popen(self.keeper_command(), env=self.env, stdin=subprocess.PIPE)
        self.addCleanup(lambda: (held.kill(), held.wait()))
        held.stdin.write(text)
        held.stdin.close()
        self.wait_for(lambda: self.clipboard() == text, "the keeper's text on the clipboard")
        return held

    def test_a_long_text_is_served_whole_and_an_overlong_one_is_declined(self):
        # Past a pipe's buffer, and past the largest X request without BIG-REQUESTS.
        text = ("(´・ω・｀)" * 20000).encode()
        held = self.hold(text)
        overlong = subprocess.run(self.keeper_command(), env=self.env,
                                  input=b"x" * (16 * 2**20 + 1), timeout=WAIT_SECONDS)
        self.assertEqual(overlong.returncode, 1, "declined")
        self.assertEqual(self.clipboard(), text, "the clipboard as it was")
        self.assertIsNone(held.poll(), "the first keeper still holds it")

    def test_a_paste_the_window_is_asked_for_as_the_keeper_takes_over_gets_the_copy(self):
        """The display asks the window for a paste just before the keeper takes the clipboard
        over, and the window finds the paste and the keeper's hold waiting together: it answers
        the paste before it ends. The keeper and the window are held in turn to line that up,
        and the window is given one core, so that the thread woken by the hold runs ahead of
        the one that reads the display, as it may on a busy machine."""
        shutil.copy2(tool("MIRELUNE_KEEPER"), self.folder / "mirelune-keeper.held")
        shutil.copy2(tool("MIRELUNE_E2E_HELDSTART"), self.folder / "mirelune-keeper")
        main = self.copy(2)
        window = main.program.process.pid
        main.close()
        keeper = self.stop_window_past_the_keepers_start(window)
        self.addCleanup(lambda: [os.kill(pid, signal.SIGCONT) for pid in (window, keeper)
                                 if os.path.exists(f"/proc/{pid}")])
        answer = self.ask_for_paste()  # of the window, which the display has asked by now
        os.kill(keeper, signal.SIGCONT)
        self.wait_for(lambda: not os.path.exists(f"/proc/{keeper}/fd/3"), "the keeper's hold")
        one_core = {min(os.sched_getaffinity(0))}
        for thread in os.listdir(f"/proc/{window}/task"):
            os.sched_setaffinity(int(thread), one_core)
        os.kill(window, signal.SIGCONT)
        self.assertEqual(answer(), entries(2)[2].encode(), "the paste asked of the window")
        self.assertEqual(main.program.process.wait(END_SECONDS), 0, "exit status")

    def stop_window_past_the_keepers_start(self, window):
        """Stops the window once its keeper, which stops itself at its start, has been handed
        the text whole; returns the keeper. Soon, for the window waits for the keeper's hold
        only so long."""
        def state(pid):
            with open(f"/proc/{pid}/stat") as stat:
                return stat.read().rpartition(")")[2].split()[0]

        def held_by(pid):
            return {os.readlink(f"/proc/{pid}/fd/{fd}") for fd in os.listdir(f"/proc/{pid}/fd")}

        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            for keeper in self.keepers():
                if state(keeper) != "T":
                    continue
                os.kill(window, signal.SIGSTOP)
                if os.readlink(f"/proc/{keeper}/fd/0") not in held_by(window):
                    self.wait_for(lambda: state(window) == "T", "the window to stop")
                    return keeper
                os.kill(window, signal.SIGCONT)  # still writing the text
            time.sleep(0.001)
        self.fail("the keeper did not start")

    def test_sigterm_keeps_the_copy_and_the_keeper_ends_with_the_display(self):
        text = self.copy_and_close(2, lambda main: main.program.process.send_signal(signal.SIGTERM))
        self.assertEqual(self.clipboard(), text.encode())
        self.assertEqual(len(self.keepers()), 1)
        self.stop_desktop()
        self.wait_no_keeper("once the display went away")


class OnX11(KeptCopy, EndToEnd):
    KIND = "x11"

    def test_every_text_target_is_served_as_the_window_served_it(self):
        text = self.copy_and_close(2)  # (´・ω・｀): Latin-1 only in part
        cases = [
            ("UTF8_STRING", text.encode()),
            ("text/plain;charset=utf-8", text.encode()),
            ("text/plain", text.encode()),
            ("STRING", text.encode("latin-1", "replace")),
            ("TEXT", text.encode("latin-1", "replace")),
        ]
        for target, expected in cases:
            with self.subTest(target=target):
                self.assertEqual(self.read_clipboard(target), expected)
        offered = self.read_clipboard("TARGETS").decode().split()
        self.assertEqual(sorted(offered), sorted([t for t, _ in cases] +
                                                 ["TARGETS", "MULTIPLE", "TIMESTAMP"]))
        self.assertIsNone(self.read_clipboard("image/png"), "no other target")

    def start_manager(self):
        """The test's clipboard manager, and what reads its next line (what it is awaited as)."""
        manager = subprocess.Popen([tool("MIRELUNE_E2E_CLIPBOARDMANAGER")], env=self.env,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
        self.addCleanup(lambda: (manager.kill(), manager.wait()))

        def said(what):
            # Unbuffered: what select sees is all there is; each line comes in one write.
            if not select.select([manager.stdout], [], [], WAIT_SECONDS)[0]:
                self.fail(f"waited {WAIT_SECONDS} s for the clipboard manager's {what}")
            return manager.stdout.readline()

        return manager, said

    def test_a_clipboard_manager_takes_the_copy_over_without_holding_up_the_close(self):
        # The manager answers only when told: the close ends without it, and the copy is
        # pasteable meanwhile. Once it has the text it serves it; where it declines, the keeper
        # goes on.
        for answer in (b"go", b"no"):
            with self.subTest(answer=answer):
                manager, said = self.start_manager()
                window = said("window").split()[1]
                text = self.copy_and_close(2 if answer == b"go" else 0)
                self.assertEqual(said("request"), b"asked\n")
                self.assertEqual(self.clipboard(), text.encode())
                manager.stdin.write(answer + b"\n")
                manager.stdin.flush()
                if answer == b"go":
                    self.assertEqual(said("save"), b"saved " + text.encode().hex().encode() + b"\n")
                    self.assertEqual(said("ownership"), b"owner\n")
                    self.wait_no_keeper("once the manager took the copy over")
                    self.assertEqual(self.owner("CLIPBOARD"), window)
                else:
                    self.assertEqual(said("decline"), b"declined\n")
                    # Answered after the decline, so by a keeper that has seen it.
                    self.assertEqual(self.clipboard(), text.encode())
                    self.assertEqual(len(self.keepers()), 1, "the keeper goes on")
                    self.assertNotEqual(self.owner("CLIPBOARD"), window)
                self.assertEqual(self.clipboard(), text.encode())
                manager.kill()
                manager.wait()

    def test_a_keeper_that_ends_without_holding_the_copy_leaves_it_to_the_toolkits_hand_over(self):
        """A keeper that ends without its byte holds nothing: the window hands the copy to the
        clipboard manager itself, as it does with no keeper, and waits for the manager."""
        shutil.copy2(shutil.which("true"), self.folder / "mirelune-keeper")
        manager, said = self.start_manager()
        window = said("window").split()[1]
        main = self.copy(2)
        text = entries(2)[2].encode()
        main.close()
        self.assertEqual(said("request"), b"asked\n", "the toolkit asked the manager to save")
        manager.stdin.write(b"go\n")
        manager.stdin.flush()
        self.assertEqual(said("save"), b"saved " + text.hex().encode() + b"\n")
        self.assertEqual(main.program.process.wait(END_SECONDS), 0, "exit status")
        self.assertEqual(said("ownership"), b"owner\n")
        self.assertEqual(self.owner("CLIPBOARD"), window)
        self.assertEqual(self.clipboard(), text)

    def test_with_parcellite_the_copy_stays_and_no_keeper_outlives_the_next_copy(self):
        parcellite = subprocess.Popen(["parcellite", "-n"], env=self.env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (parcellite.kill(), parcellite.wait()))
        text = self.copy_and_close(2)
        self.assertEqual(self.clipboard(), text.encode())
        self.mark_clipboard()
        self.wait_no_keeper("once another program copied")

    def test_a_paste_asked_for_as_another_program_copies_is_answered(self):
        # The keeper finds the request and the loss of the clipboard waiting together and ends
        # at once: the answer must still reach the pasting program, which would wait forever.
        text = "(´・ω・｀)".encode()
        held = self.hold(text)
        window = self.owner("CLIPBOARD")
        held.send_signal(signal.SIGSTOP)
        paste = subprocess.Popen([tool("MIRELUNE_E2E_XWINDOW"), "paste", "CLIPBOARD"],
                                 env=self.env, stdout=subprocess.PIPE)
        self.addCleanup(lambda: (paste.kill(), paste.wait(), paste.stdout.close()))
        self.assertEqual(paste.stdout.readline(), b"asked\n")
        # Another program copies while the keeper is held up; read from the server, since a
        # paste would wait for the keeper.
        self.start_marking()
        self.wait_for(lambda: self.owner("CLIPBOARD") not in (window, b"0"),
                      "another program to take the clipboard")
        held.send_signal(signal.SIGCONT)
        answer, _ = paste.communicate(timeout=WAIT_SECONDS + END_SECONDS)
        self.assertEqual(answer, text.hex().encode() + b"\n", "the paste's answer")
        self.assertEqual(held.wait(END_SECONDS), 0, "the keeper ended")

    def ask_for_paste(self):
        """Asks for the clipboard's text; returns what waits for the answer (None for none)."""
        paste = subprocess.Popen([tool("MIRELUNE_E2E_XWINDOW"), "paste", "CLIPBOARD"],
                                 env=self.env, stdout=subprocess.PIPE)
        self.addCleanup(lambda: (paste.kill(), paste.wait(), paste.stdout.close()))
        self.assertEqual(paste.stdout.readline(), b"asked\n")

        def answer():
            got = paste.communicate(timeout=WAIT_SECONDS + END_SECONDS)[0].strip()
            return bytes.fromhex(got.decode()) if paste.returncode == 0 and got != b"-" else None

        return answer

    def read_clipboard(self, target):
        result = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", target],
                                env=self.env, capture_output=True, timeout=WAIT_SECONDS)
        return result.stdout if result.returncode == 0 else None

    def owner(self, selection):
        return self.x(tool("MIRELUNE_E2E_XWINDOW"), "owner", selection).stdout.strip().encode()


class OnWayland(KeptCopy, WaylandCase):
    KIND = "wayland"

    def test_pastes_asked_for_while_the_window_closes_get_the_copy(self):
        """Until the keeper holds the clipboard the window serves it: a paste asked of it in
        the meantime gets the text, not the end of a program that no longer answers."""
        for run in range(4):
            main = self.start_window()
            main.pick_category_by_keys(2)
            row = run % 3
            self.assert_copies(lambda: main.double_click_row(row), entries(2)[row])
            main.close()
            pastes = []
            for _ in range(20):  # one every 4 ms, through the first 80 ms of the end
                pastes.append(subprocess.Popen(
                    self.user_command(["wl-paste", "--no-newline", "--type", TEXT_TYPE]),
                    env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL))
                time.sleep(0.004)
            got = [p.communicate(timeout=WAIT_SECONDS)[0] for p in pastes]
            self.assertEqual(main.program.process.wait(END_SECONDS), 0)
            self.assertEqual(got, [entries(2)[row].encode()] * len(got), f"run {run}")
            for keeper in self.keepers():
                os.kill(keeper, signal.SIGTERM)
            self.wait_no_keeper("after the run")

    def ask_for_paste(self):
        """Asks for the clipboard's text; returns what waits for the answer."""
        paste = subprocess.Popen(
            self.user_command(["wl-paste", "--no-newline", "--type", TEXT_TYPE]), env=self.env,
            stdout=subprocess.PIPE)
        self.addCleanup(lambda: (paste.kill(), paste.wait(), paste.stdout.close()))

        def waiting():
            # wl-paste reads the answer in a child of its own, once the compositor has the
            # request.
            with open(f"/proc/{paste.pid}/task/{paste.pid}/children") as children:
                return any("pipe" in Path(f"/proc/{child}/wchan").read_text()
                           for child in children.read().split())

        self.wait_for(waiting, "the paste to wait for its answer")
        return lambda: paste.communicate(timeout=WAIT_SECONDS)[0]

    def pastes_served(self, keeper):
        """How many pastes the keeper is serving: the pipes it writes to, past its standard
        descriptors."""
        fds = [int(fd) for fd in os.listdir(f"/proc/{keeper}/fd")]
        return sum(1 for fd in fds
                   if fd > 2 and os.readlink(f"/proc/{keeper}/fd/{fd}").startswith("pipe:"))

    def paste(self):
        command = ["wl-paste", "--no-newline", "--type", TEXT_TYPE]
        reader = subprocess.Popen(self.user_command(command), env=self.env,
                                  stdout=subprocess.PIPE)
        self.addCleanup(lambda: (reader.kill(), reader.wait(), reader.stdout.close()))
        return reader

    def test_pastes_are_served_side_by_side_and_one_that_stops_is_let_go(self):
        text = ("(´・ω・｀)" * 300000).encode()  # far past what the pipes on the way hold
        self.hold(text)
        [keeper] = self.keepers()

        # A paste that takes a little at a time, never a second without, until told.
        slow, slow_got, hurry = self.paste(), bytearray(), threading.Event()
        slow_got += os.read(slow.stdout.fileno(), 4096)  # its transfer is under way

        def take_slowly():
            while chunk := os.read(slow.stdout.fileno(), 4096):
                slow_got.extend(chunk)
                if not hurry.is_set():
                    time.sleep(0.05)

        taker = threading.Thread(target=take_slowly, daemon=True)
        taker.start()
        # And one that takes nothing at all.
        stopped = self.paste()
        self.wait_for(lambda: self.pastes_served(keeper) == 2, "both pastes under way")

        # Another paste gets the whole text while the slow one still takes its time.
        self.assertEqual(self.clipboard(), text, "the paste beside them")
        self.assertTrue(taker.is_alive(), "the slow paste still under way")
        self.assertLess(len(slow_got), len(text))
        hurry.set()
        taker.join(WAIT_SECONDS)
        self.assertEqual(bytes(slow_got), text, "the slow paste, whole")

        # The one that stopped is let go, with what it had taken, and the keeper goes on.
        self.wait_for(lambda: self.pastes_served(keeper) == 0, "the stopped paste let go")
        got = stopped.stdout.read()
        self.assertEqual(stopped.wait(WAIT_SECONDS), 0)
        self.assertLess(len(got), len(text))
        self.assertEqual(got, text[:len(got)])
        self.assertEqual(self.keepers(), [keeper])


if __name__ == "__main__":
    unittest.main()
