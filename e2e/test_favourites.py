"""Favourites on the real program: the right-click menus, and keeping them between runs."""

import time
import unittest

from harness import (CATALOGUE, CLIPBOARD_MARKER, FAVOURITES, HEADER_MARK, ROW_HEIGHT, EndToEnd,
                     catalogue_lines, cp932_lines, entries, is_highlight)


class Favourites(EndToEnd):
    def setUp(self):
        super().setUp()
        self.install_program()
        self.write_catalogue(catalogue_lines())

    def add_favourite(self, main, category, row):
        """Chooses the category, selects the row, and adds it through the right-click menu."""
        main.pick_category_by_keys(category)
        main.click_row(row)
        menu = main.right_press_row(row)
        self.assertLessEqual(abs(menu.x - main.row_point(row)[0]), 1,
                             "the menu opens at the pointer")
        main.choose_menu_item(menu)

    def test_a_favourite_added_through_the_right_click_menu_is_on_the_favourites_page(self):
        self.write_favourites(FAVOURITES)
        main = self.start_window()
        self.add_favourite(main, 1, 0)

        main.favourites_button()
        self.assertEqual(main.text_rows(main.shot()), len(FAVOURITES) + 1)
        self.assert_copies(lambda: main.double_click_row(len(FAVOURITES)), entries(1)[0])
        self.close_and_wait(main)
        self.assertEqual(self.read("favorites.txt"), cp932_lines(FAVOURITES + [entries(1)[0]]))

    def test_a_file_from_a_text_editor_keeps_its_encoding_and_every_byte(self):
        """Start, copy the first favourite, add one, close: the file as it came, plus the row."""
        added = entries(1)[0]
        cases = [
            ("UTF-8, LF", "(´・ω・｀)\n🍣\n".encode(), "(´・ω・｀)",
             f"(´・ω・｀)\n🍣\n{added}\n".encode()),
            ("UTF-8 with a byte-order mark, CR LF", "\ufeff＼(^o^)／\r\n".encode(), "＼(^o^)／",
             f"\ufeff＼(^o^)／\r\n{added}\r\n".encode()),
            ("stray bytes in code page 932", b"\x82\xa0\r\nA\x81\r\n\xff\xfeB\r\n", "あ",
             b"\x82\xa0\r\nA\x81\r\n\xff\xfeB\r\n" + cp932_lines([added])),
        ]
        for name, before, copied, after in cases:
            with self.subTest(name):
                (self.folder / "favorites.txt").write_bytes(before)
                main = self.start_window()
                self.assert_copies(lambda: main.double_click_row(0), copied)
                self.add_favourite(main, 1, 0)
                self.close_and_wait(main)
                self.assertEqual(self.read("favorites.txt"), after)

    def test_faces_beyond_code_page_932_are_copied_and_kept_exactly(self):
        """A catalogue in UTF-8: a face code page 932 cannot hold is copied by a double-click,
        byte for byte; added to a code page 932 file, it makes the file UTF-8, every earlier
        row kept and no box shown, while an add that fits leaves the file code page 932."""
        faces = ["ʕ•ᴥ•ʔ", "(๑•̀ㅂ•́)و✧", "( ͡° ͜ʖ ͡°)", "¯\\_(ツ)_/¯", "(╯°□°)╯︵ ┻━┻"]
        self.write_catalogue(catalogue_lines() + [HEADER_MARK + "くま", *faces])
        self.assertTrue(self.read("data.hed").startswith(bytes(255 - b for b in b"\xef\xbb\xbf")),
                        "the catalogue is in UTF-8")
        self.write_favourites(FAVOURITES)
        main = self.start_window()
        main.pick_category_by_keys(len(CATALOGUE))
        for row, face in enumerate(faces):
            self.assert_copies(lambda: main.double_click_row(row), face)

        self.add_favourite(main, 1, 0)  # fits: saved at once, in code page 932
        fits = FAVOURITES + [entries(1)[0]]
        self.wait_for(lambda: self.read("favorites.txt") == cp932_lines(fits),
                      "the add that fits saved in code page 932")
        self.add_favourite(main, len(CATALOGUE), 1)
        utf8 = b"\xef\xbb\xbf" + "".join(row + "\r\n" for row in fits + [faces[1]]).encode()
        self.wait_for(lambda: self.read("favorites.txt") == utf8, "the file saved in UTF-8")
        self.assertEqual([w.id for w in main.program.windows()], [main.window.id], "no box")
        self.close_and_wait(main)
        self.assertEqual(self.read("favorites.txt"), utf8)

        # Read back at the next start, the face copies as it was added.
        main = self.start_window()
        self.assert_copies(lambda: main.double_click_row(len(fits)), faces[1])
        self.close_and_wait(main)
        self.assertEqual(self.read("favorites.txt"), utf8)

    def test_a_right_press_never_selects_the_row_under_the_pointer(self):
        self.write_favourites([])
        main = self.start_window()
        main.pick_category_by_keys(2)

        # Nothing selected yet: a right-press on a row and the menu's item add nothing.
        menu = main.right_press_row(1)
        self.assertFalse(main.row_is_selected(main.shot(), 1), "row 1 after a right-press")
        main.choose_menu_item(menu)

        # Row 0 selected: a right-press on row 2 keeps it so, and the menu acts on row 0.
        main.click_row(0)
        menu = main.right_press_row(2)
        shot = main.shot()
        self.assertTrue(main.row_is_selected(shot, 0), "row 0 stays selected")
        self.assertFalse(main.row_is_selected(shot, 2), "row 2 after a right-press")
        main.choose_menu_item(menu)
        self.assert_copies(lambda: self.key("Return"), entries(2)[0])

        main.favourites_button()
        self.assertEqual(main.text_rows(main.shot()), 1, "one favourite added")
        self.assert_copies(lambda: main.double_click_row(0), entries(2)[0])
        self.close_and_wait(main)
        self.assertEqual(self.read("favorites.txt"), cp932_lines([entries(2)[0]]))

    def test_delete_through_the_right_click_menu_removes_the_selected_favourite(self):
        self.write_favourites(FAVOURITES)
        main = self.start_window()
        main.click_row(1)
        menu = main.right_press_row(1)
        main.choose_menu_item(menu)  # 削除
        self.assertEqual(main.text_rows(main.shot()), 2)

        # Nothing is selected after a delete: deleting again takes no row.
        menu = main.right_press_row(0)
        main.choose_menu_item(menu)
        self.assertEqual(main.text_rows(main.shot()), 2)
        self.assert_copies(lambda: main.double_click_row(0), FAVOURITES[0])
        self.assert_copies(lambda: main.double_click_row(1), FAVOURITES[2])

        self.close_and_wait(main)
        self.assertEqual(self.read("favorites.txt"), cp932_lines([FAVOURITES[0], FAVOURITES[2]]))

    def test_the_menu_key_and_shift_f10_then_return_add_and_delete(self):
        self.write_favourites(FAVOURITES)
        main = self.start_window()
        main.pick_category_by_keys(0)
        main.click_row(2)
        # Opened from the keyboard, the menu has its item active: Return chooses it.
        for keys in (["Menu"], ["shift+F10"]):
            self.key(*keys)
            menu = main.program.wait_window(f"the menu opened by {keys}", exclude=[main.window])
            self.key("Return")
            main.program.wait_gone(menu, "the menu to close on Return")
        added = FAVOURITES + [entries(0)[2]] * 2
        self.wait_for(lambda: self.read("favorites.txt") == cp932_lines(added),
                      "both adds saved")

        main.favourites_button()
        main.click_row(0)
        self.key("Menu")
        menu = main.program.wait_window("the favourites' menu", exclude=[main.window])
        self.key("Return")  # 削除
        main.program.wait_gone(menu, "the menu to close on Return")
        self.wait_for(lambda: self.read("favorites.txt") == cp932_lines(added[1:]),
                      "the delete saved")
        self.close_and_wait(main)

    def test_return_with_no_row_chosen_keeps_the_clipboard(self):
        self.write_favourites(FAVOURITES)
        main = self.start_window()
        main.pick_category_by_keys(0)
        # From the drop-down the keyboard goes back to the item list, where no row is chosen.
        self.key("shift+Tab")
        keeper = self.mark_clipboard()
        self.key("Return", "KP_Enter")
        # A copy would take the clipboard from the marker's keeper, which then ends.
        time.sleep(0.5)
        self.assertIsNone(keeper.poll(), "the clipboard was taken")
        self.assertEqual(self.clipboard(), CLIPBOARD_MARKER)
        # The list with the keyboard marks its current row, the first, though none is chosen.
        shot = main.shot()
        self.assertFalse(main.row_is_selected(shot, 0))
        x, y, w, _ = main.screen_row_rect(0)
        self.assertGreater(shot.count((x, y, w, 1), is_highlight), w // 2,
                           "the focus mark on the first row")
        self.assertEqual(shot.count((x, y + ROW_HEIGHT, w, 1), is_highlight), 0,
                         "no mark on the second row")
        self.close_and_wait(main)

    def test_favourites_come_back_in_order_after_close_and_restart(self):
        self.write_favourites(FAVOURITES[:1])
        main = self.start_window()
        self.add_favourite(main, 0, 1)
        self.add_favourite(main, 3, 0)
        self.add_favourite(main, 1, 1)
        self.close_and_wait(main)
        kept = FAVOURITES[:1] + [entries(0)[1], entries(3)[0], entries(1)[1]]
        self.assertEqual(self.read("favorites.txt"), cp932_lines(kept))
        self.assertEqual(self.files(), ["data.hed", "favorites.txt", "mirelune"])

        main = self.start_window()
        self.assertEqual(main.text_rows(main.shot()), len(kept))
        for row, text in enumerate(kept):
            self.assert_copies(lambda: main.double_click_row(row), text)
        self.close_and_wait(main)
        self.assertEqual(self.read("favorites.txt"), cp932_lines(kept))


if __name__ == "__main__":
    unittest.main()
