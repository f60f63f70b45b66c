"""The desktop's search service, mirelune-search, on a session bus of the test's own that starts
it as the desktop's bus does: its answers to GNOME Shell's and KRunner's calls, the copy and the
window it opens on X11, its end when idle, the files it follows, and what it does with bad
input."""

import os
import time
import unittest

from harness import (FAVOURITES, WAIT_SECONDS, EndToEnd, MainWindow, catalogue_lines,
                     cp932_lines, entries)
from searchbus import PROVIDER, RUNNER, SearchBus, gone, resident_kib

# What the words file adds: words for a category, as people type them.
WORDS = "[挨拶]\nこんにちは, よろしく\n"


def reading_process(pid):
    """The service's one child: the process that makes its kanji readings."""
    with open(f"/proc/{pid}/task/{pid}/children") as children:
        found = [int(child) for child in children.read().split()]
    if len(found) != 1:
        raise AssertionError(f"the service's children: {found}")
    return found[0]


class SearchService(EndToEnd):
    IDLE_MS = 20000

    def setUp(self):
        super().setUp()
        self.install_fixture()
        self.install_keeper()
        (self.folder / "words.txt").write_text(WORDS, encoding="utf-8")
        self.env["MIRELUNE_SEARCH_IDLE_MS"] = str(self.IDLE_MS)
        self.bus_log = open(self.work / "bus.log", "wb")
        self.bus = SearchBus(self, self.work, self.env, self.bus_log)
        self.addCleanup(self._stop_bus)

    def _stop_bus(self):
        self.bus.stop()
        self.bus_log.close()
        for pid in self.keepers():
            os.kill(pid, 9)

    def service_output(self):
        return (self.work / "bus.log").read_text(errors="replace")

    def snapshot(self):
        return {p.name: (p.stat().st_size, p.stat().st_mtime_ns) for p in self.folder.iterdir()}

    def assert_error(self, call, what):
        with self.assertRaises(RuntimeError, msg=what):
            call()

    def test_the_provider_answers_words_readings_romaji_and_favourites_first(self):
        trouble = entries(2)  # 困る: (~_~;), (-_-;)～, (´・ω・｀), orz
        favourite_first = [trouble[2], trouble[0], trouble[1], trouble[3]]
        cases = [
            (["困る"], favourite_first),  # a category's name
            (["こまる"], favourite_first),  # its reading
            (["komaru"], favourite_first),  # romaji
            (["こんにちは"], entries(3)),  # the category's words
            (["orz"], ["orz"]),  # a face's own text
            (["困る", "ω"], [trouble[2]]),  # every term must find it
            # A favourite of no category first, then the catalogue's.
            (["(-_-;)"], [FAVOURITES[2], trouble[1]]),
            (["猫"], []),
            ([], []),
            (["  "], []),
        ]
        for terms, faces in cases:
            self.assertEqual(self.bus.faces(terms), faces, terms)
        # The shell narrows as the user types on; the answer is the new terms' alone.
        narrowed = self.bus.service(PROVIDER, "GetSubsearchResultSet", "(asas)",
                                 (self.bus.results(["困る"]), ["orz"]))[0]
        self.assertEqual([m["name"] for m in self.bus.metas(narrowed)], ["orz"])

    def test_metas_name_the_face_its_category_and_what_the_shell_copies(self):
        ids = self.bus.results(["(-_-;)"])
        metas = self.bus.metas(ids)
        self.assertEqual([m["id"] for m in metas], ids)
        self.assertEqual([(m["name"], m["clipboardText"], m["description"]) for m in metas],
                         [(FAVOURITES[2], FAVOURITES[2], ""), (entries(2)[1], entries(2)[1], "困る")])
        self.assertTrue(all(m["gicon"] == "org.mirelune.Mirelune" for m in metas))
        # ActivateResult: the shell copies clipboardText itself; the id must be one given.
        self.bus.service(PROVIDER, "ActivateResult", "(sasu)", (ids[0], ["(-_-;)"], 0))

    def test_krunner_matches_with_the_category_and_run_copies_through_the_keeper(self):
        actions = self.bus.service(RUNNER, "Actions")[0]
        self.assertEqual([(a[0], a[1]) for a in actions], [("open", "Mirelune で開く")])
        matches = self.bus.match("困る")
        self.assertEqual([(m[1], m[5]["subtext"]) for m in matches],
                         [(face, "困る") for face in
                          [entries(2)[2], entries(2)[0], entries(2)[1], entries(2)[3]]])
        relevance = [m[4] for m in matches]
        self.assertEqual(relevance, sorted(relevance, reverse=True), "best first by relevance")
        self.mark_clipboard()
        self.bus.run(matches[1][0])
        self.wait_for(lambda: self.clipboard() == entries(2)[0].encode(), "the face copied")
        self.assertEqual(len(self.keepers()), 1, "one keeper holds the copy")

    def test_launch_search_opens_the_window_with_the_words_and_then_brings_it_forward(self):
        self.bus.service(PROVIDER, "LaunchSearch", "(asu)", (["困る"], 0))
        window = self.wait_for(self.mirelune_window, "the window the search opened")
        main = MainWindow(self, None, self.geometry(window))
        self.drawn(main.window)
        self.wait_for(lambda: main.text_rows(main.shot()) == len(entries(2)), "the results")
        # The window is open: KRunner's second action hands its match's words to it.
        matches = self.bus.match("orz")
        self.bus.run(matches[0][0], "open")
        self.wait_for(lambda: main.text_rows(main.shot()) == 1, "the new words' one result")
        self.assertEqual(len(self.mirelune_windows()), 1, "still one window")

    def test_a_flood_of_launches_and_copies_starts_no_flood_of_programs(self):
        self.bus.service(PROVIDER, "LaunchSearch", "(asu)", (["orz"], 0), op="flood", count=200)
        matches = self.bus.match("orz")
        self.bus.service(RUNNER, "Run", "(ss)", (matches[0][0], ""), op="flood", count=200)
        self.assertEqual(self.bus.faces(["orz"]), ["orz"], "still answering")
        self.assertIn("asked again too soon", self.service_output())
        self.wait_for(self.mirelune_window, "the window")
        self.assertLessEqual(len(self.keepers()), 1, "keepers left")
        time.sleep(1)
        self.assertEqual(len(self.mirelune_windows()), 1, "one window")

    def mirelune_windows(self):
        return self.x("xdotool", "search", "--onlyvisible", "--name", "^Mirelune$",
                      check=False).stdout.split()

    def mirelune_window(self):
        found = self.mirelune_windows()
        return int(found[0]) if found else None

    def test_changed_files_are_read_again_at_the_next_search(self):
        self.assertEqual(self.bus.faces(["猫"]), [])
        self.write_catalogue(catalogue_lines() + ["*" * 40 + "猫", "(=^・^=)"])
        self.assertEqual(self.bus.faces(["猫"]), ["(=^・^=)"])
        # A favourite added by the window comes first from the next search on.
        (self.folder / "favorites.txt").write_bytes(cp932_lines(FAVOURITES + ["orz"]))
        self.assertEqual(self.bus.faces(["困る"])[:2], [entries(2)[2], "orz"])
        (self.folder / "words.txt").write_text("[猫]\nにゃんこ\n", encoding="utf-8")
        self.assertEqual(self.bus.faces(["にゃんこ"]), ["(=^・^=)"])
        self.assertEqual(self.bus.faces(["こんにちは"]), [])
        # An id of the files before is no longer one.
        old = self.bus.results(["猫"])
        (self.folder / "favorites.txt").unlink()
        self.assertEqual(self.bus.faces(["困る"])[0], entries(2)[0])
        self.assertEqual(self.bus.metas(old), [])

    def test_bad_input_gets_no_result_or_an_error_and_nothing_is_written(self):
        before = self.snapshot()
        self.assertEqual(self.bus.results(["あ" * 100000]), [])
        self.assertEqual(self.bus.results(["a"] * 10000), [])
        self.assertEqual(self.bus.match("あ" * 100000), [])
        self.assertEqual(self.bus.metas(["nope", "1-99999", "-1", "1-01", ""]), [])
        for call in (
            lambda: self.bus.service(PROVIDER, "ActivateResult", "(sasu)", ("nope", [], 0)),
            lambda: self.bus.run("nope"),
            lambda: self.bus.run(self.bus.match("orz")[0][0], "no-such-action"),
            lambda: self.bus.service(PROVIDER, "LaunchSearch", "(asu)", (["あ" * 100000], 0)),
            lambda: self.bus.service(PROVIDER, "GetInitialResultSet", "(s)", ("not a list",)),
            lambda: self.bus.service(PROVIDER, "NoSuchMethod"),
            lambda: self.bus.service(RUNNER, "Match", "(as)", (["orz"],)),
        ):
            self.assert_error(call, "an error reply")
        # A flood of requests, none waited for, then one that is.
        self.bus.service(PROVIDER, "GetInitialResultSet", "(as)", (["∀"],), op="flood", count=3000)
        self.assertEqual(self.bus.faces(["orz"]), ["orz"])
        pid = self.bus.service_pid()
        self.assertLess(resident_kib(pid), 64 * 1024, "resident memory after the flood")
        self.assertEqual(self.snapshot(), before, "the folder as it was")

    def test_a_missing_or_broken_file_leaves_the_search_without_it_and_says_why(self):
        # Another user's favourites are never read, as the window reads none.
        if os.geteuid() == 0:
            favourites = self.folder / "favorites.txt"
            favourites.write_bytes(cp932_lines(["planted (-_-;)"]))
            os.chown(favourites, 65534, 65534)
            self.assertEqual(self.bus.faces(["(-_-;)"]), [entries(2)[1]])
            self.assertIn("favorites.txt: not trusted", self.service_output())
            favourites.unlink()
        # A word file that is not UTF-8: the words go, the catalogue stays.
        (self.folder / "words.txt").write_bytes(b"[\xff\xfe]\n\x81\n")
        self.assertEqual(self.bus.faces(["こんにちは"]), [])
        self.assertEqual(self.bus.faces(["orz"]), ["orz"])
        self.assertIn("without words", self.service_output())
        # A broken catalogue, then none: nothing found, the service still answers.
        self.write_broken_catalogue(["orz"])
        self.assertEqual(self.bus.faces(["orz"]), [])
        (self.folder / "data.hed").unlink()
        self.assertEqual(self.bus.faces(["orz"]), [])
        self.assertIn("an entry before the first heading", self.service_output())
        self.assertNotIn("data", [p.name for p in self.folder.iterdir()])


    def test_the_reading_process_ends_with_the_service_and_its_loss_costs_only_readings(self):
        trouble = self.bus.faces(["困る"])
        self.assertEqual(self.bus.faces(["こまる"]), trouble)
        # A catalogue the reading process decodes in many pieces of the socket: read whole.
        many = ["あ" * 600 + f"-{n}-" for n in range(200)]
        self.write_catalogue(catalogue_lines() + ["*" * 40 + "長い", *many])
        self.assertEqual(self.bus.faces(["あ-199-"]), [many[-1]])
        self.assertEqual(self.bus.faces(["こまる"]), trouble)
        # A service killed outright takes its reading process with it.
        pid = self.bus.service_pid()
        reader = reading_process(pid)
        os.kill(pid, 9)
        self.assertTrue(gone(reader, WAIT_SECONDS), "the reading process ended")
        # The bus starts the service again; without a reading process, its next reading of
        # the files goes without kanji readings, says so, and still answers.
        self.assertEqual(self.bus.faces(["こまる"]), trouble)
        os.kill(reading_process(self.bus.service_pid()), 9)
        self.write_catalogue(catalogue_lines() + ["*" * 40 + "猫", "(=^・^=)"])
        self.assertEqual(self.bus.faces(["猫"]), ["(=^・^=)"])
        self.assertEqual(self.bus.faces(["困る"]), trouble)
        self.assertEqual(self.bus.faces(["こまる"]), [])
        self.assertIn("without kanji readings", self.service_output())


class SearchServiceIdle(SearchService):
    """The service's end once nobody asks, its wait shortened for the test."""

    IDLE_MS = 1500

    def test_the_service_ends_once_idle_and_the_bus_starts_it_again(self):
        self.assertIsNone(self.bus.service_pid(), "nothing runs before the first search")
        self.assertEqual(self.bus.faces(["orz"]), ["orz"])
        pid = self.bus.service_pid()
        reader = reading_process(pid)
        # Asked every half second, it stays.
        for _ in range(6):
            time.sleep(0.5)
            self.bus.results(["orz"])
        self.assertEqual(self.bus.service_pid(), pid)
        self.assertTrue(gone(pid, WAIT_SECONDS), "the idle service ended")
        self.assertTrue(gone(reader, WAIT_SECONDS), "its reading process with it")
        self.assertEqual(self.bus.faces(["orz"]), ["orz"])
        self.assertNotEqual(self.bus.service_pid(), pid)


if __name__ == "__main__":
    unittest.main()
