"""The real program on Wayland, natively: sway's headless backend, the program on Qt's wayland
platform, driven through wtype and a virtual pointer, seen through swaymsg, grim and
wl-paste."""

import unittest

from harness import FAVOURITES, WINDOW_SIZE, Image, Program, cp932_lines, entries
from wayland import APP_ID, WaylandCase, WaylandProgram, hand_over

CLOSES = 50
CLOSE_SECONDS = 2


def doubled(image):
    """The image at twice its size, every pixel made a 2 x 2 block: what a compositor shows of
    a window drawn at scale 1 on an output at scale 2."""
    rows = []
    for y in range(image.height):
        row = b"".join(image.data[i:i + 3] * 2 for i in range(y * image.width * 3,
                                                                (y + 1) * image.width * 3, 3))
        rows += [row, row]
    return Image(b"P6 %d %d 255\n" % (2 * image.width, 2 * image.height) + b"".join(rows))


def edge_pixels(image):
    """How many pixels differ from the one to their right or below: the picture's detail."""
    count = 0
    for y in range(image.height - 1):
        for x in range(image.width - 1):
            p = image.pixel(x, y)
            count += p != image.pixel(x + 1, y) or p != image.pixel(x, y + 1)
    return count


class OnWayland(WaylandCase):
    def setUp(self):
        super().setUp()
        self.install_fixture()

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

    def test_ctrl_f_and_kana_typed_as_text_find_a_category_by_its_reading(self):
        main = self.start_window()
        self.key("ctrl+f")
        self.desktop("wtype", "-d", "60", "こまる")  # 困る
        self.wait_for(lambda: main.text_rows(main.shot()) == len(entries(2)), "the category")
        self.assert_copies(lambda: self.key("Down", "Return"), entries(2)[0])

    def test_the_right_click_menus_add_and_delete_and_the_compositors_close_saves(self):
        main = self.start_window()
        self.add_and_delete(main)
        self.assert_copies(lambda: main.double_click_row(len(FAVOURITES) - 1), entries(0)[1])

        self.close_and_wait(main)
        self.assertEqual(self.read("favorites.txt"), cp932_lines(FAVOURITES[1:] + [entries(0)[1]]))
        self.assertEqual(self.files(), ["data.hed", "favorites.txt", "mirelune"])

    def test_a_favourite_added_outlives_the_compositor_quitting_as_at_logout(self):
        # sway may go before it answers
        self.assert_added_favourite_outlives(
            self.start_window(), lambda: self.desktop("swaymsg", "exit", check=False))

    def test_at_output_scale_2_the_buffer_is_332_by_408_and_the_text_crisp(self):
        main = self.start_window()
        low = self.drawn(main.window)
        self.close_and_wait(main)

        self.set_scale(2)
        main = self.start_window()
        self.assertEqual((main.window.width, main.window.height), WINDOW_SIZE,
                         "the same size in the layout's coordinates")
        self.assertIn((2 * WINDOW_SIZE[0], 2 * WINDOW_SIZE[1]), main.program.made_buffers(),
                      "a buffer of twice the size in each direction")
        high = self.drawn(main.window)
        self.assertEqual((high.width, high.height), (2 * WINDOW_SIZE[0], 2 * WINDOW_SIZE[1]))
        upscaled = doubled(low)
        self.assertNotEqual(high.data, upscaled.data, "drawn at scale 2, not scale 1 enlarged")
        self.assertGreater(edge_pixels(high), 1.1 * edge_pixels(upscaled),
                           "more detail than the scale-1 picture enlarged")
        self.close_and_wait(main)


class Closing(WaylandCase):
    def test_every_close_through_the_compositor_ends_the_process_within_2_s(self):
        self.install_fixture()
        def start_and_close(run):
            # Without the protocol log: nothing slows the program down.
            program = self.start(debug=False)
            self.wait_for(lambda: self.view_of(program), f"the window of run {run}")
            self.key("Down")  # the window at work, as a person's would be
            self.swaymsg(f"[pid={program.pid}] kill")
            return program

        self.assert_every_close_ends(start_and_close, CLOSES, CLOSE_SECONDS)


class SecondStart(WaylandCase):
    def node(self, program):
        """sway's container of the program's window: its focused and urgent marks."""
        def walk(node):
            if node.get("pid") == program.pid:
                return node
            return next(filter(None, map(walk, node.get("nodes", []) +
                                         node.get("floating_nodes", []))), None)

        return walk(self.swaymsg_json("get_tree"))

    def test_a_second_start_given_no_token_marks_the_window_urgent_and_leaves_the_focus(self):
        """sway rejects a token it did not make: the window asks with one of sway's own."""
        self.install_fixture()
        main = self.start_window()
        other_folder = self.work / "other"
        other_folder.mkdir()
        for name in ("mirelune", "data.hed"):
            (other_folder / name).write_bytes((self.folder / name).read_bytes())
        (other_folder / "mirelune").chmod(0o755)
        if self.user:
            hand_over(other_folder, self.user)
        other = WaylandProgram(self, other_folder, "other.log")
        self.programs.append(other)
        self.wait_for(lambda: self.view_of(other), "the other window")
        self.swaymsg(f"[pid={other.pid}] focus")
        self.wait_for(lambda: self.node(other)["focused"], "the other window focused")

        second = Program(self, self.folder, "second.log")
        self.programs.append(second)
        self.assertEqual(second.wait_exit(), 0)
        self.wait_for(lambda: self.node(main.program)["urgent"], "the window marked urgent")
        self.assertTrue(self.node(other)["focused"], "the focus stays where the user left it")
        self.assertNotIn("unknown token", (self.work / "sway.log").read_text(errors="replace"))


if __name__ == "__main__":
    unittest.main()
