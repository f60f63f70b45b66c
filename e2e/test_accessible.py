"""The window as a screen reader reads it: the AT-SPI tree of the real program on an X server,
over a session bus of the test's own, read with pyatspi as Orca reads it (roles, names, states,
descriptions); and Qt's own texts in Japanese under a Japanese locale."""

import importlib.util
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import unittest
from pathlib import Path

from harness import CATALOGUE, COMBO1, FAVOURITES, WAIT_SECONDS, EndToEnd, entries, stop_process
from wayland import WaylandCase

READER = Path(__file__).with_name("atspi_tree.py")


def reader_python():
    """A Python with pyatspi: this one, or the system's, where Debian installs it."""
    if importlib.util.find_spec("pyatspi"):
        return sys.executable
    system = "/usr/bin/python3"
    if Path(system).exists() and subprocess.run([system, "-c", "import pyatspi"],
                                                capture_output=True).returncode == 0:
        return system
    return None


def is_grey(p):
    """Text drawn greyed, or darker: anything well below the white and light grey of the
    background, with no colour of its own."""
    return max(p) < 0xD0 and max(p) - min(p) < 24


def controls(tree):
    """The frame's children by name."""
    (frame,) = [c for c in tree["children"] if c["role"] == "frame"]
    return frame, {c["name"]: c for c in frame["children"]}


def shown(node):
    return {"showing", "visible"} <= set(node["states"])


class Reader:
    """What a screen reader hears of the program: a session bus of the test's own, the
    program's accessibility switched on, and the tree read over AT-SPI. Mixed into a case of a
    desktop; all of it runs as the desktop's user."""

    def start_reader(self):
        self.python = reader_python()
        if not self.python or not shutil.which("dbus-daemon"):
            self.skipTest("needs dbus-daemon and pyatspi (python3-pyatspi, at-spi2-core)")
        # The build tree may be closed to the desktop's user.
        self.reader = self.work / READER.name
        shutil.copy2(READER, self.reader)
        self._start_bus()
        self.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        self.env.pop("NO_AT_BRIDGE", None)

    def _start_bus(self):
        """A session bus of the test's own; the accessibility bus is started through it, with
        its socket in the test's runtime folder."""
        read_end, write_end = os.pipe()
        self.bus = subprocess.Popen(
            self.user_command(["dbus-daemon", "--session", "--nofork",
                               f"--print-address={write_end}"]),
            pass_fds=(write_end,), env=self.env, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_end)
        self.addCleanup(self._stop_bus)
        address = b""
        try:
            while not address.endswith(b"\n"):
                if not select.select([read_end], [], [], WAIT_SECONDS)[0]:
                    self.fail("the session bus did not report its address")
                chunk = os.read(read_end, 256)
                if not chunk:
                    self.fail("the session bus ended before it reported its address")
                address += chunk
        finally:
            os.close(read_end)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address.decode().strip()

    def _stop_bus(self):
        # The bus and what it started for the tree (the accessibility bus, its registry) share
        # the bus's process group.
        try:
            os.killpg(self.bus.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        self.bus.wait(WAIT_SECONDS)

    def tree(self, program, max_children=40):
        result = subprocess.run(
            self.user_command([self.python, str(self.reader), str(program.pid),
                               str(max_children)]),
            env=self.env, capture_output=True, timeout=WAIT_SECONDS)
        if result.returncode != 0:
            self.fail(f"reading the tree failed: {result.stderr.decode(errors='replace')}")
        return json.loads(result.stdout)

    def read_when(self, program, test, what):
        """The tree once test(tree) holds."""
        last = [None]

        def probe():
            last[0] = self.tree(program)
            return last[0] if last[0] and test(last[0]) else None

        try:
            return self.wait_for(probe, what)
        except AssertionError:
            print(json.dumps(last[0], ensure_ascii=False, indent=1))
            raise

    def test_the_drop_down_keeps_its_name_and_shows_the_category_picked(self):
        """Before a pick the drop-down is 「分類」 and shows nothing; after one it is still
        「分類」, and its text (what Orca reads as its value) is the category. The favourites
        button is checked while the favourites are in view, and only then."""
        main = self.start_window()
        tree = self.read_when(main.program, lambda t: any(c["role"] == "frame"
                                                          for c in t["children"]),
                              "the window in the tree")
        named = controls(tree)[1]
        self.assertEqual((named["分類"]["role"], named["分類"]["text"]), ("combo box", ""))
        self.assertIn("checked", named["お気に入り"]["states"])
        main.pick_category_by_keys(1)
        tree = self.read_when(main.program, lambda t: "分類" in controls(t)[1]
                              and controls(t)[1]["分類"]["text"], "the category in the drop-down")
        named = controls(tree)[1]
        self.assertEqual(named["分類"]["text"], CATALOGUE[1][0])
        self.assertNotIn("checked", named["お気に入り"]["states"])
        # The next category by the keys, the drop-down closed: the screen reader hears of it.
        listener = self.listen("--text-inserted", main.program)
        self.key("Down")
        self.assertEqual(json.loads(self._line_of(listener)),
                         {"role": "combo box", "name": "分類", "inserted": CATALOGUE[2][0]})
        self.close_and_wait(main)

    def listen(self, kind, program):
        """A screen reader's listener for one event of the kind (see atspi_tree.py), listening."""
        listener = subprocess.Popen(
            self.user_command([self.python, str(self.reader), kind, str(program.pid)]),
            env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(stop_process, listener)
        self.assertEqual(self._line_of(listener), "ready")
        return listener

    def _line_of(self, process):
        if not select.select([process.stdout], [], [], WAIT_SECONDS)[0]:
            self.fail("the screen reader's listener said nothing")
        return process.stdout.readline().strip()


class ScreenReader(Reader, EndToEnd):
    def setUp(self):
        super().setUp()
        self.start_reader()
        self.install_fixture()

    def test_a_screen_reader_reads_the_window_its_controls_and_what_each_row_is(self):
        main = self.start_window()
        tree = self.read_when(main.program, lambda t: any(c["role"] == "frame"
                                                          for c in t["children"]),
                              "the window in the tree")
        frame, named = controls(tree)
        self.assertEqual(frame["name"], "Mirelune")
        self.assertTrue(shown(frame))
        # The favourites button is a checkable one, checked while its page is in view: Qt
        # tells it as a check box.
        self.assertEqual({name: c["role"] for name, c in named.items()},
                         {"お気に入り": "check box", "分類": "combo box", "顔文字": "list",
                          "お気に入り一覧": "list"})
        # The parked item list is not announced; the favourites are, each with its category
        # where the catalogue holds it.
        self.assertFalse(shown(named["顔文字"]), named["顔文字"]["states"])
        self.assertNotIn("focusable", named["顔文字"]["states"])
        favourites = named["お気に入り一覧"]
        self.assertTrue(shown(favourites))
        self.assertEqual([(r["role"], r["name"], r["description"]) for r in favourites["children"]],
                         [("list item", FAVOURITES[0], "困る"), ("list item", FAVOURITES[1], ""),
                          ("list item", FAVOURITES[2], "")])

        main.pick_category_by_keys(1)
        tree = self.read_when(main.program,
                              lambda t: shown(controls(t)[1]["顔文字"]), "the item page")
        _, named = controls(tree)
        self.assertFalse(shown(named["お気に入り一覧"]))
        self.assertTrue(all(not shown(r) for r in named["お気に入り一覧"]["children"]))
        items = named["顔文字"]
        self.assertEqual([(r["name"], r["description"]) for r in items["children"]],
                         [(text, CATALOGUE[1][0]) for text in entries(1)])
        self.assertTrue(all(shown(r) for r in items["children"]))

        # The keyboard in the list: the current row is the focused one, though none is chosen.
        self.key("shift+Tab")
        tree = self.read_when(main.program,
                              lambda t: "focused" in controls(t)[1]["顔文字"]["states"],
                              "the item list with the keyboard")
        first = controls(tree)[1]["顔文字"]["children"][0]
        self.assertIn("focused", first["states"])
        self.assertNotIn("selected", first["states"])
        self.close_and_wait(main)

    def test_a_search_that_finds_nothing_says_so_and_the_drop_down_names_the_query(self):
        main = self.start_window()
        self.read_when(main.program, lambda t: t["children"], "the window in the tree")
        self.key("ctrl+f")
        tree = self.read_when(main.program, lambda t: "検索" in controls(t)[1], "the field")
        self.assertEqual(controls(tree)[1]["検索"]["role"], "text")
        self.type("zzz")
        tree = self.read_when(main.program,
                              lambda t: "zzz" in controls(t)[1]["顔文字"]["description"],
                              "the list saying nothing was found")
        items = controls(tree)[1]["顔文字"]
        self.assertEqual(items["child_count"], 0)
        self.assertTrue(shown(items))
        # The line is drawn where the first row would be, greyed: no row to copy or add.
        self.assertGreater(main.shot().count(main.screen_row_rect(0), is_grey), 3)

        self.key("Escape")
        self.wait_for(lambda: self._combo_marks(main) > 3, "the query in the drop-down's place")
        main.pick_category_by_keys(0)
        self.wait_for(lambda: main.combo_has_text(main.shot()), "the category picked")
        self.close_and_wait(main)

    def test_qts_own_texts_follow_a_japanese_locale(self):
        self.env.update({"LC_ALL": "ja_JP.UTF-8", "LANG": "ja_JP.UTF-8"})
        main = self.start_window()
        self.read_when(main.program, lambda t: t["children"], "the window in the tree")
        self.key("ctrl+f")
        self.read_when(main.program, lambda t: "検索" in controls(t)[1], "the field")
        # Popup menus are in no tree: a screen reader hears of one as it shows.
        listener = self.listen("--popup", main.program)
        self.key("Menu")  # the field's own context menu
        menu = json.loads(self._line_of(listener))
        items = [c["name"] for c in menu["children"] if c["role"] == "menu item"]
        for word in ("元に戻す", "やり直す", "切り取り", "コピー", "貼り付け", "すべてを選択"):
            self.assertTrue(any(item.startswith(word) for item in items), (word, items))
        self.key("Escape")
        self.close_and_wait(main)

    def _combo_marks(self, main):
        """Grey text in the drop-down's box, left of its arrow."""
        x, y, w, h = COMBO1
        area = (main.window.x + x + 3, main.window.y + y + 3, w - 24, h - 6)
        return main.shot().count(area, is_grey)


class ScreenReaderOnWayland(Reader, WaylandCase):
    """The same tree on a Wayland compositor: Qt's accessibility speaks AT-SPI there too."""

    def setUp(self):
        super().setUp()
        self.start_reader()
        self.install_fixture()


if __name__ == "__main__":
    unittest.main()
