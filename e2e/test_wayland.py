"""The real program on Wayland, natively: sway's headless backend, the program on Qt's wayland
platform, driven through wtype and a virtual pointer, seen through swaymsg, grim and
wl-paste."""

import unittest

from harness import FAVOURITES, WINDOW_SIZE, catalogue_lines, cp932_lines, entries
from wayland import APP_ID, WaylandCase


class OnWayland(WaylandCase):
    def setUp(self):
        super().setUp()
        self.install_program()
        self.write_catalogue(catalogue_lines())
        self.write_favourites(FAVOURITES)

    def test_starts_with_the_desktop_entrys_app_id_on_the_favourites_page(self):
        main = self.start_window()
        view = self.view_of(main.program)
        self.assertEqual(view["app_id"], APP_ID)
        self.assertEqual(view["name"], "Mirelune")
        self.assertEqual((main.window.width, main.window.height), WINDOW_SIZE)
        shot = main.shot()
        self.assertEqual(main.text_rows(shot), len(FAVOURITES), "favourite rows shown")
        self.assertFalse(main.combo_has_text(shot), "no category is chosen at the start")
        self.assert_copies(lambda: main.double_click_row(2), FAVOURITES[2])

    def test_a_picked_category_copies_by_double_click_and_by_enter(self):
        main = self.start_window()
        main.pick_category_by_keys(1)
        shot = main.shot()
        self.assertTrue(main.combo_has_text(shot), "the chosen category is shown")
        self.assertEqual(main.text_rows(shot), len(entries(1)))
        for row, text in enumerate(entries(1)):
            self.assert_copies(lambda: main.double_click_row(row), text)
        main.pick_category_by_keys(2)
        main.click_row(1)
        self.assert_copies(lambda: self.key("Return"), entries(2)[1])
        self.assert_copies(lambda: self.key("Down", "Return"), entries(2)[2])

    def test_the_right_click_menus_add_and_delete_and_the_compositors_close_saves(self):
        main = self.start_window()
        main.pick_category_by_keys(0)
        main.click_row(1)
        main.choose_menu_item(main.right_press_row(1))  # お気に入りに追加
        main.favourites_button()
        self.assertEqual(main.text_rows(main.shot()), len(FAVOURITES) + 1)
        main.click_row(0)
        main.choose_menu_item(main.right_press_row(0))  # 削除
        self.assertEqual(main.text_rows(main.shot()), len(FAVOURITES))
        self.assert_copies(lambda: main.double_click_row(len(FAVOURITES) - 1), entries(0)[1])

        self.close_and_wait(main)
        self.assertEqual(self.read("favorites.txt"), cp932_lines(FAVOURITES[1:] + [entries(0)[1]]))
        self.assertEqual(self.files(), ["data.hed", "favorites.txt", "mirelune"])


if __name__ == "__main__":
    unittest.main()
