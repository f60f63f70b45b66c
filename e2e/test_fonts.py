"""The window with a Japanese font other than the one it names: Noto Sans CJK JP is the first
choice, but the package is content with any font that provides fonts-japanese-gothic, so the
window must read as well with IPA Gothic. Each render runs under a fontconfig set-up that sees
one font folder only; one with no Japanese font at all shows what missing glyphs look like."""

import shutil
import subprocess
import unittest
from pathlib import Path

from harness import (COMMAND1, FAVOURITES, LIST, ROW_HEIGHT, WINDOW_SIZE, EndToEnd,
                     catalogue_lines, is_ink)

FONT_FOLDERS = {
    "ipa": Path("/usr/share/fonts/opentype/ipafont-gothic"),  # fonts-ipafont-gothic
    "noto": Path("/usr/share/fonts/opentype/noto"),  # fonts-noto-cjk
    "latin": Path("/usr/share/fonts/truetype/dejavu"),  # fonts-dejavu-core: no kana or kanji
}


def ink_box(image, rect):
    """The smallest rectangle (x, y, width, height) that holds all the ink in rect."""
    x0, y0, w, h = rect
    inked = [(x, y) for y in range(y0, y0 + h) for x in range(x0, x0 + w)
             if is_ink(image.pixel(x, y))]
    if not inked:
        return None
    xs, ys = [x for x, _ in inked], [y for _, y in inked]
    return (min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)


def drawn_as_boxes(image, rect):
    """Whether the text in rect is a row of the boxes drawn for missing glyphs: its ink's top
    and bottom lines run all the way across, which no line of kana and kanji does."""
    box = ink_box(image, rect)
    if box is None:
        return False
    x, y, w, h = box
    return all(image.count((x, edge, w, 1), is_ink) >= w * 9 // 10 for edge in (y, y + h - 1))


class Fonts(EndToEnd):
    def render(self, name):
        """The window's picture with only the fonts of FONT_FOLDERS[name] to be seen."""
        folder = FONT_FOLDERS[name]
        if not folder.is_dir():
            raise unittest.SkipTest(f"{folder} is missing (scripts/setup.sh test installs it)")
        config = self.work / f"fonts-{name}.conf"
        config.write_text(
            '<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig>\n'
            f"  <dir>{folder}</dir>\n  <cachedir>{self.work / ('cache-' + name)}</cachedir>\n"
            "</fontconfig>\n")
        self.env["FONTCONFIG_FILE"] = str(config)
        main = self.start_window()
        self.assertEqual((main.window.width, main.window.height), WINDOW_SIZE)
        image = self.drawn(main.window)
        main.close()
        self.assertEqual(main.program.wait_exit(), 0)
        return main, image

    def test_captions_and_rows_are_drawn_as_glyphs_with_ipa_gothic(self):
        self.install_program()
        self.write_catalogue(catalogue_lines())
        self.write_favourites(FAVOURITES)
        renders = {name: self.render(name) for name in FONT_FOLDERS}

        if shutil.which("fc-match"):
            matched = subprocess.run(["fc-match", "-f", "%{file}", ":lang=ja"],
                                     env=self.env | {"FONTCONFIG_FILE": str(
                                         self.work / "fonts-ipa.conf")},
                                     capture_output=True, text=True, timeout=10).stdout
            self.assertIn("ipafont-gothic", matched, "the set-up sees IPA Gothic alone")

        def caption(name):
            x, y, w, h = COMMAND1
            # Inside the button's frame; the pictures are of the window alone.
            return renders[name][1], (x + 3, y + 3, w - 6, h - 6)

        # Without a Japanese font 「お気に入り」 is a row of boxes; with either font it is
        # text, and the IPA render is drawn with IPA Gothic, not with Noto.
        self.assertTrue(drawn_as_boxes(*caption("latin")), "the font-less render shows boxes")
        for name in ("ipa", "noto"):
            image, rect = caption(name)
            self.assertGreater(image.count(rect, is_ink), 40, f"{name}: the caption has ink")
            self.assertFalse(drawn_as_boxes(image, rect), f"{name}: the caption is glyphs")
        ipa, rect = caption("ipa")
        self.assertNotEqual(list(ipa.pixels(rect)), list(caption("noto")[0].pixels(rect)))

        # The favourites have their text too, unlike the font-less render, where the ・ of the
        # first and the half-width katakana of the third are boxes.
        image = renders["ipa"][1]
        x, y, w, _ = LIST
        rows = (x + 2, y + 2, w - 4, len(FAVOURITES) * ROW_HEIGHT)
        self.assertGreater(image.count(rows, is_ink), 100)
        self.assertNotEqual(list(image.pixels(rows)), list(renders["latin"][1].pixels(rows)))
