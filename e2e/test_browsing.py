"""Browsing and copying on the real program: the drop-down, double-clicks and the keyboard."""

import unittest

from harness import CATALOGUE, FAVOURITES, EndToEnd, cp932_lines, entries


class Browsing(EndToEnd):
    def setUp(self):
        super().setUp()
        self.main = self.start_with_fixture()

    def test_every_entry_double_clicked_is_copied_byte_for_byte(self):
        main = self.main
        for category in (1, 0, 2):
            main.pick_category_by_keys(category)
            shot = main.shot()
            self.assertTrue(main.combo_has_text(shot), "the chosen category is shown")
            self.assertEqual(main.text_rows(shot), len(entries(category)),
                             f"rows of category {category}")
            for row, text in enumerate(entries(category)):
                self.assert_copies(lambda: main.double_click_row(row), text)

    def test_a_category_picked_with_a_click_shows_its_entries(self):
        main = self.main
        main.pick_category_by_click(3, len(CATALOGUE))
        self.assertEqual(main.text_rows(main.shot()), len(entries(3)))
        self.assert_copies(lambda: main.double_click_row(0), entries(3)[0])
        # Back to the favourites and again to an item page: each shows its own rows.
        main.favourites_button()
        self.assert_copies(lambda: main.double_click_row(1), FAVOURITES[1])
        main.pick_category_by_click(2, len(CATALOGUE))
        self.assert_copies(lambda: main.double_click_row(1), entries(2)[1])

    def test_enter_copies_the_selected_row_and_the_arrows_move_it(self):
        main = self.main
        main.pick_category_by_keys(2)
        main.click_row(1)
        self.assert_copies(lambda: self.key("Return"), entries(2)[1])
        self.assert_copies(lambda: self.key("Down", "Return"), entries(2)[2])
        self.assert_copies(lambda: self.key("Up", "Up", "KP_Enter"), entries(2)[0])

    def test_shift_f10_opens_the_menu_under_the_selected_row_and_adds_from_it(self):
        main = self.main
        main.pick_category_by_keys(1)
        main.click_row(0)
        self.key("Down")  # the keyboard moves the selection to row 1
        self.key("shift+F10")
        menu = main.program.wait_window("the menu opened from the keyboard",
                                        exclude=[main.window])
        x, y, _, h = main.screen_row_rect(1)
        self.assertLessEqual(abs(menu.x - x), 2, f"{menu} under row 1")
        self.assertLessEqual(abs(menu.y - (y + h)), 2, f"{menu} under row 1")
        self.key("Down", "Return")  # its one item: お気に入りに追加
        main.program.wait_gone(menu, "the menu to close")

        main.favourites_button()
        self.assertEqual(main.text_rows(main.shot()), len(FAVOURITES) + 1)
        main.click_row(len(FAVOURITES))
        self.assert_copies(lambda: self.key("Return"), entries(1)[1])
        # The Menu key opens the favourites' menu; Escape leaves it without deleting.
        self.key("Menu")
        menu = main.program.wait_window("the favourites' menu", exclude=[main.window])
        self.key("Escape")
        main.program.wait_gone(menu, "the menu to close")
        self.key("Up", "Delete")  # deletes FAVOURITES[2]
        self.assertEqual(main.text_rows(main.shot()), len(FAVOURITES))

        self.close_and_wait(main)
        self.assertEqual(self.read("favorites.txt"),
                         cp932_lines(FAVOURITES[:2] + [entries(1)[1]]))


if __name__ == "__main__":
    unittest.main()
