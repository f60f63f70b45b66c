"""What a new user meets on the real program: which list takes the keys, where a category
opens, and ending the program from outside (a signal, the session's logout)."""

import os
import re
import select
import signal
import subprocess
import time
import unittest
from pathlib import Path

from harness import (FAVOURITES, HEADER_MARK, LIST, WAIT_SECONDS, EndToEnd, catalogue_lines,
                     cp932_lines, entries, tool)


class ParkedList(EndToEnd):
    def test_keys_never_reach_the_list_out_of_sight(self):
        self.install_program()
        self.write_catalogue(catalogue_lines())
        kept = FAVOURITES[:2]  # fewer rows than the first category has, to tell the pages apart
        self.write_favourites(kept)
        main = self.start_window()

        # Select a favourite, Tab to the drop-down and press Down: the item page opens. The
        # Tabs pass over the parked item list.
        main.click_row(1)
        self.key("Tab", "Tab", "Down")
        self.wait_for(lambda: main.text_rows(main.shot()) == len(entries(0)),
                      "the item page after Down on the drop-down")
        # Tab then reaches the button, not the parked favourites list: Delete deletes nothing.
        self.key("Tab", "Delete")

        # Back on the favourites page, Tab passes over the parked item list again: Shift+F10
        # opens no menu for it.
        main.favourites_button()
        self.key("Tab", "shift+F10")
        time.sleep(1)
        self.assertEqual([w.id for w in main.program.windows()], [main.window.id],
                         "no menu opened for a list out of sight")

        self.assertEqual(main.text_rows(main.shot()), len(kept), "every favourite still there")
        self.close_and_wait(main)
        self.assertEqual(self.read("favorites.txt"), cp932_lines(kept))


class CategoryScroll(EndToEnd):
    def test_a_category_opens_at_its_first_row(self):
        first = [f"(´∀｀) {n}" for n in range(60)]
        second = [f"ヽ(´ー｀)ノ {n}" for n in range(60)]
        self.install_program()
        self.write_catalogue([HEADER_MARK + "笑う"] + first + [HEADER_MARK + "喜ぶ"] + second)
        self.write_favourites([])
        main = self.start_window()

        main.pick_category_by_keys(0)
        main.click_row(0)
        self.key("End")  # the list scrolled to its last row
        self.assert_copies(lambda: self.key("Return"), first[-1])
        main.pick_category_by_keys(1)
        self.assert_copies(lambda: main.double_click_row(0), second[0])
        self.close_and_wait(main)

    def test_the_menu_key_opens_over_the_list_once_the_wheel_took_the_selected_row_away(self):
        rows = [f"(´∀｀) {n}" for n in range(60)]
        self.install_program()
        self.write_catalogue([HEADER_MARK + "笑う"] + rows)
        self.write_favourites([])
        main = self.start_window()

        main.pick_category_by_keys(0)
        main.click_row(0)
        self.click(*main.row_point(3), button=5, repeat=30)  # the wheel, down to the last row
        self.wait_for(lambda: not main.row_is_selected(main.shot(), 0),
                      "the selected row scrolled out of view")
        self.key("Menu")
        menu = main.program.wait_window("the menu opened from the keyboard",
                                        exclude=[main.window])
        x, y, w, h = LIST
        self.assertTrue(x <= menu.x - main.window.x < x + w and
                        y <= menu.y - main.window.y < y + h, f"{menu} over the list")
        self.key("Escape")
        main.program.wait_gone(menu, "the menu to close")
        self.assert_copies(lambda: self.key("Return"), rows[0])  # the selection stayed
        self.close_and_wait(main)


class EndOnRequest(EndToEnd):
    def setUp(self):
        super().setUp()
        self.install_program()
        self.write_catalogue(catalogue_lines())

    def start_and_add(self, category):
        """Starts the program and adds a favourite from the item page: entry 1 of category."""
        main = self.start_window()
        main.pick_category_by_keys(category)
        main.click_row(1)
        main.choose_menu_item(main.right_press_row(1))
        return main

    def start_and_add_unsaved(self, category):
        """As start_and_add, but the add's own save fails (a folder stands where favorites.txt
        was) and its box is answered; the folder then goes, so that only the end can save."""
        main = self.start_window()
        main.pick_category_by_keys(category)
        main.click_row(1)
        blocker = self.folder / "favorites.txt"
        blocker.unlink()
        blocker.mkdir()
        main.choose_menu_item(main.right_press_row(1))
        box = main.program.wait_window("the failed save's box", exclude=[main.window])
        self.focus(box)
        self.key("Return")
        main.program.wait_gone(box, "the failed save's box to close")
        blocker.rmdir()
        return main

    def test_sigterm_sighup_and_sigint_save_the_favourites_as_a_close_does(self):
        kept = FAVOURITES[:1]
        self.write_favourites(kept)
        for number, sent in enumerate((signal.SIGTERM, signal.SIGHUP, signal.SIGINT)):
            with self.subTest(sent.name):
                main = self.start_and_add_unsaved(number)
                kept = kept + [entries(number)[1]]
                if sent == signal.SIGHUP:
                    # A menu left open when the signal comes does not hold the program up.
                    main.right_press_row(0)
                os.kill(main.program.pid, sent)
                self.assertEqual(main.program.wait_exit(), 0, "exit status after the signal")
                self.assertEqual(self.read("favorites.txt"), cp932_lines(kept))
                self.assertEqual(self.files(), ["data.hed", "favorites.txt", "mirelune"])

    def start_session_manager(self):
        """A session manager of the test's own, its address in the environment; returns a
        function that reads its next line."""
        log = self.work / "session.log"
        with open(log, "wb") as errors:
            manager = subprocess.Popen([tool("MIRELUNE_E2E_SESSION")], env=self.env, bufsize=0,
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=errors)

        def stop():
            if manager.poll() is None:
                manager.kill()
            manager.wait()
            manager.stdin.close()
            manager.stdout.close()

        self.addCleanup(stop)

        def said():
            """The session manager's next line."""
            line = b""
            deadline = time.monotonic() + WAIT_SECONDS
            while not line.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([manager.stdout], [], [], left)[0]:
                    self.fail(f"the session manager said nothing more after {line!r}")
                byte = manager.stdout.read(1)
                if not byte:
                    self.fail(f"the session manager ended after {line!r}: "
                              f"{log.read_text(errors='replace')}")
                line += byte
            return line.decode().strip()

        name, address = said().split(" ", 1)
        self.assertEqual(name, "SESSION_MANAGER")
        self.env["SESSION_MANAGER"] = address
        self.logout = lambda: manager.stdin.write(b"logout\n")
        return said

    def test_the_session_managers_logout_saves_the_favourites_and_the_program_ends(self):
        said = self.start_session_manager()
        self.write_favourites(FAVOURITES[:1])
        main = self.start_and_add_unsaved(2)
        self.assertEqual(said(), "registered")

        self.logout()
        self.assertEqual(said(), "saved")
        kept = FAVOURITES[:1] + [entries(2)[1]]
        self.assertEqual(self.read("favorites.txt"), cp932_lines(kept),
                         "saved before the program tells the session it is done")
        self.assertEqual(said(), "died")
        self.assertEqual(main.program.wait_exit(), 0, "exit status after the session's end")
        self.assertEqual(self.read("favorites.txt"), cp932_lines(kept))

    def test_a_sighup_ignored_by_whoever_started_it_stays_ignored(self):
        """nohup: the terminal going away does not end the program; SIGTERM still does."""
        self.write_favourites(FAVOURITES[:1])
        main = self.start_window(wrapper=["nohup"])
        status = (Path("/proc") / str(main.program.pid) / "status").read_text()
        masks = {name: int(value, 16)
                 for name, value in re.findall(r"^(Sig\w+):\s*([0-9a-f]+)$", status, re.M)}

        def has(mask, sent):
            return bool(masks[mask] & (1 << (sent - 1)))

        self.assertTrue(has("SigIgn", signal.SIGHUP), "SIGHUP left ignored")
        self.assertFalse(has("SigCgt", signal.SIGHUP))
        self.assertTrue(has("SigCgt", signal.SIGTERM), "SIGTERM still taken")

        os.kill(main.program.pid, signal.SIGHUP)
        main.pick_category_by_keys(1)
        main.click_row(1)
        main.choose_menu_item(main.right_press_row(1))
        self.assertIsNone(main.program.process.poll(), "still running after the SIGHUP")
        os.kill(main.program.pid, signal.SIGTERM)
        self.assertEqual(main.program.wait_exit(), 0)
        self.assertEqual(self.read("favorites.txt"), cp932_lines(FAVOURITES[:1] + [entries(1)[1]]))

    def test_a_failed_save_is_told_and_the_end_says_so_even_when_asked_for_from_outside(self):
        """The box is answered, or a signal comes while it waits (it does not hold the end up);
        either way the program ends with status 1 and the old favourites stay."""
        cases = (("a close, the box answered", False, True), ("a close", False, False),
                 ("the session's logout", True, False), ("the signal's own close", None, False))
        for number, (what, logout, answered) in enumerate(cases):
            with self.subTest(what):
                said = self.start_session_manager() if logout else None
                self.write_favourites(FAVOURITES[:1])
                main = self.start_and_add(number)
                if said:
                    self.assertEqual(said(), "registered")
                # A folder where favorites.txt was: the save cannot replace it, root or not.
                kept = self.folder / "favorites.txt" / "kept"
                (self.folder / "favorites.txt").unlink()
                kept.mkdir(parents=True)
                if logout is None:
                    pass  # no box to wait for: nobody may be there to answer it
                elif logout:
                    self.logout()
                else:
                    main.close()
                if logout is not None:
                    box = main.program.wait_window("the failed save's box",
                                                   exclude=[main.window])
                if answered:
                    self.focus(box)
                    self.key("Return")
                else:
                    os.kill(main.program.pid, signal.SIGTERM)
                self.assertEqual(main.program.wait_exit(), 1, "exit status after a failed save")
                if logout is None:
                    self.assertIn("お気に入りを保存できませんでした。", main.program.log())
                self.assertEqual(self.files(), ["data.hed", "favorites.txt", "mirelune"])
                self.assertTrue(kept.is_dir())
                kept.rmdir()
                kept.parent.rmdir()


if __name__ == "__main__":
    unittest.main()
