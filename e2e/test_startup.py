"""Start-up of the real program: the first page, and the two failure boxes."""

import unittest

from harness import (APP_TITLE, FAVOURITES, SCREEN, WINDOW_SIZE, EndToEnd, HEADER_MARK,
                     complement, cp932_lines, is_red)

MISSING_CATALOGUE_PROMPT = ("data.hed\u3000が見つかりません。\r\nこのファイルは" + APP_TITLE +
                            "を動かすのに必要です。")


class StartUp(EndToEnd):
    def test_opens_centred_on_the_favourites_page_with_the_saved_favourites(self):
        main = self.start_with_fixture()

        width, height = WINDOW_SIZE
        self.assertLessEqual(abs(main.window.x - (SCREEN[0] - width) // 2), 1, main.window)
        self.assertLessEqual(abs(main.window.y - (SCREEN[1] - height) // 2), 1, main.window)
        self.assertEqual(self.title(main.window)[0], APP_TITLE)
        fixed = f"{width} by {height}"
        self.assertEqual(self.size_limits(main.window), (fixed, fixed), "a window of fixed size")
        shot = main.shot()
        self.assertEqual(main.text_rows(shot), len(FAVOURITES), "favourite rows shown")
        self.assertFalse(main.combo_has_text(shot), "no category is chosen at the start")
        self.assertEqual(self.files(), ["data.hed", "favorites.txt", "mirelune"],
                         "the decoded catalogue is removed once loaded")

        self.assert_copies(lambda: main.double_click_row(0), FAVOURITES[0])
        self.assert_copies(lambda: main.double_click_row(2), FAVOURITES[2])

    def test_missing_catalogue_shows_the_critical_box_and_exits_1(self):
        self.install_program()
        self.write_favourites(FAVOURITES)
        before = (self.folder / "favorites.txt").stat()

        program = self.start()
        box = program.wait_window("the message box")
        self.assertNotEqual((box.width, box.height), WINDOW_SIZE,
                            "the main window is not shown before the box")
        self.assertEqual(self.title(box), (APP_TITLE, APP_TITLE),
                         "no caption given: the box is titled like the window")
        image = self.drawn(box)
        self.assertGreater(image.count((0, 0, 64, image.height), is_red), 100,
                           "the critical icon at the left of the box")

        self.focus(box)
        self.key("Return")
        self.assertEqual(program.wait_exit(), 1, "exit status after the failure box")
        self.assert_same_box(image, MISSING_CATALOGUE_PROMPT, 16, "")
        self.assertEqual(self.files(), ["favorites.txt", "mirelune"])
        after = (self.folder / "favorites.txt").stat()
        self.assertEqual(self.read("favorites.txt"), cp932_lines(FAVOURITES))
        self.assertEqual(after.st_mtime_ns, before.st_mtime_ns, "favorites.txt not rewritten")

    def test_entry_before_the_first_header_shows_the_error_box_leaves_data_and_exits_1(self):
        self.install_program()
        self.write_broken_catalogue(["(´∀｀)", HEADER_MARK + "笑う", "\\(^o^)/"])
        self.write_favourites(FAVOURITES)

        program = self.start()
        box = program.wait_window("the message box")
        self.assertNotEqual((box.width, box.height), WINDOW_SIZE)
        self.assertEqual(self.title(box), ("エラー", "エラー"), "the box's caption")
        self.assertGreaterEqual(box.width, 180, "wide enough for a title bar to show it")
        image = self.drawn(box)
        self.assertEqual(image.count((0, 0, image.width, image.height), is_red), 0,
                         "no icon in the error box")

        self.focus(box)
        self.key("space")
        self.assertEqual(program.wait_exit(), 1, "exit status after the error box")
        self.assert_same_box(image, "", 0, "エラー")
        self.assertIn(f"{self.folder}/data: line 1: an entry before the first heading",
                      program.log(), "the reason on the standard error")
        self.assertEqual(self.files(), ["data", "data.hed", "favorites.txt", "mirelune"])
        self.assertEqual(self.read("data"), complement(self.read("data.hed")),
                         "the decoded catalogue stays as it was written")
        self.assertEqual(self.read("favorites.txt"), cp932_lines(FAVOURITES))

    def test_a_utf8_catalogue_with_broken_bytes_opens_and_one_without_a_first_header_fails(self):
        """After a UTF-8 byte-order mark: bytes that are no UTF-8 leave the window to open, an
        entry before the first header gives the error box; the favourites stay as they were."""
        self.install_program()
        mark = b"\xef\xbb\xbf"
        face = "ʕ•ᴥ•ʔ".encode()
        cases = [  # (what, decoded text, whether the window opens)
            ("broken bytes in an entry", mark + HEADER_MARK.encode() + "くま".encode() + b"\r\n"
             + face + b"\xff\xe3\x81\r\n\xc0\xaf\r\n" + face, True),
            ("an entry first", mark + face + b"\n" + HEADER_MARK.encode() + b"N\nA", False),
        ]
        for what, text, opens in cases:
            with self.subTest(what):
                for name in ("data", "favorites.txt"):
                    (self.folder / name).unlink(missing_ok=True)
                (self.folder / "data.hed").write_bytes(complement(text))
                self.write_favourites(FAVOURITES)
                if opens:
                    main = self.start_window()
                    main.pick_category_by_keys(0)
                    self.assert_copies(lambda: main.double_click_row(2), "ʕ•ᴥ•ʔ")
                    self.close_and_wait(main)
                    self.assertEqual(self.files(), ["data.hed", "favorites.txt", "mirelune"])
                else:
                    program = self.start()
                    box = program.wait_window("the message box")
                    self.assertEqual(self.title(box), ("エラー", "エラー"), "the box's caption")
                    self.focus(box)
                    self.key("space")
                    self.assertEqual(program.wait_exit(), 1, "exit status after the error box")
                    self.assertEqual(self.read("data"), text, "the decoded catalogue")
                self.assertEqual(self.read("favorites.txt"), cp932_lines(FAVOURITES))


if __name__ == "__main__":
    unittest.main()
