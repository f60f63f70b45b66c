"""The search on the real program: Ctrl+F, a query typed as text, the results and Escape."""

import os
import unittest

from harness import FAVOURITES, EndToEnd, entries


class Searching(EndToEnd):
    def setUp(self):
        super().setUp()
        self.main = self.start_with_fixture()

    def test_a_typed_query_finds_entries_across_categories_and_they_copy(self):
        main = self.main
        self.key("ctrl+f")
        self.type("∀")
        found = [entries(0)[0], entries(0)[1], entries(1)[1], entries(1)[2], entries(3)[0]]
        self.wait_for(lambda: main.text_rows(main.shot()) == len(found), "the results")
        self.assert_copies(lambda: self.key("Return", "Return"), found[0])
        self.assert_copies(lambda: self.key("Down", "Return"), found[1])

    def test_kana_find_a_category_by_the_reading_of_its_name(self):
        main = self.main
        self.key("ctrl+f")
        self.type("こまる")  # 困る
        self.wait_for(lambda: main.text_rows(main.shot()) == len(entries(2)), "the category")
        self.assert_copies(lambda: self.key("Down", "Return"), entries(2)[0])

    def test_escape_in_the_field_or_the_results_brings_back_the_button(self):
        main = self.main
        for keys in (["Escape"], ["Down", "Escape"]):
            self.key("ctrl+f")
            self.type("orz")
            self.wait_for(lambda: main.text_rows(main.shot()) == 1, "the one result")
            self.key(*keys)
            main.favourites_button()
            self.wait_for(lambda: main.text_rows(main.shot()) == len(FAVOURITES),
                          f"the favourites after {keys}")


class SearchingByMeaning(EndToEnd):
    """The words file beside data.hed: what people type finds the faces it means."""

    def setUp(self):
        super().setUp()
        self.install_fixture()
        self.words = self.folder / "words.txt"

    def test_an_inflected_word_and_a_romaji_word_find_their_category(self):
        self.words.write_text("[笑う]\nえがお, 笑顔, わらう\n[喜ぶ]\nうれしい\n[困る]\nとほほ\n",
                              encoding="utf-8")
        main = self.start_window()
        self.key("ctrl+f")
        self.type("うれしかった")  # うれしい, in the past
        self.wait_for(lambda: main.text_rows(main.shot()) == len(entries(1)), "the happy faces")
        self.assert_copies(lambda: self.key("Down", "Return"), entries(1)[0])
        self.key("ctrl+f")
        self.type("egao")  # えがお, typed with the input method off
        self.wait_for(lambda: main.text_rows(main.shot()) == len(entries(0)), "the laughing faces")
        self.assert_copies(lambda: self.key("Down", "Return"), entries(0)[0])

    def test_a_words_file_that_is_a_fifo_leaves_the_search_as_without_words(self):
        os.mkfifo(self.words)  # no writer: a read that waited would never end
        main = self.start_window()
        self.key("ctrl+f")
        self.type("こまる")  # 困る, by the reading of its name
        self.wait_for(lambda: main.text_rows(main.shot()) == len(entries(2)), "the category")
        self.assertIn(f"the search goes without words: {self.words}: not a regular file",
                      main.program.log())

if __name__ == "__main__":
    unittest.main()
