"""The window with a Japanese font other than the one it names: Noto Sans CJK JP is the first
choice, but the package is content with any font that provides fonts-japanese-gothic, so the
window must read as well with IPA Gothic. Each render runs under a fontconfig set-up that sees
one font file only; one with no Japanese font at all shows what missing glyphs look like.

Then every shipped entry, the faces beyond code page 932 among them (Thai, Kannada, Korean,
Canadian syllabics, IPA, box drawing ...), with the fonts of the packages the package depends
on and recommends, and nothing else."""

import os
import shutil
import subprocess
import unittest
from pathlib import Path

from harness import (COMMAND1, FAVOURITES, LIST, ROW_HEIGHT, WAIT_SECONDS, WINDOW_SIZE, EndToEnd,
                     Image, catalogue_lines, is_ink, tool)

# One file each, not a folder: fontconfig hands the window whichever face of the folder matches
# best in place of the Japanese font it names, so what else is installed there would decide how
# the render looks (with fonts-dejavu-extra beside DejaVu Sans it is DejaVu Math TeX Gyre, whose
# missing-glyph boxes differ).
FONT_FILES = {
    "ipa": Path("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"),  # fonts-ipafont-gothic
    "noto": Path("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"),  # fonts-noto-cjk
    "latin": Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),  # no kana or kanji
}

# The fonts the package names (packaging/package.cmake): fonts-noto-cjk, the first choice of its
# Depends, and fonts-noto-core, which it recommends for the scripts of the newer faces.
PACKAGE_FONTS = ("fonts-noto-cjk", "fonts-noto-core")

# Faces whose characters only fonts-noto-core has among the two (Thai, Canadian syllabics, Yi,
# supplementary punctuation), and some that Noto Sans CJK has (Korean, box drawing). No □, which
# is drawn as a hollow box.
NEW_FACES = ["(๑•̀ㅂ•́)و✧", "٩(ˊᗜˋ*)و", "ʕ•ᴥ•ʔ", "( ͡° ͜ʖ ͡°)", "(ノಠ益ಠ)ノ彡┻━┻", "ಠ_ಠ",
             "( ˶ˆ꒳ˆ˵ )", "ฅ^•ﻌ•^ฅ", "⸜( ˙▿˙ )⸝", "¯\\_(ツ)_/¯"]


SCROLL_BAR = 16  # the list's vertical one, at most as wide


def package_font_files(packages):
    """The font files the Debian packages installed, or a skip when one is missing."""
    files = []
    for package in packages:
        listed = subprocess.run(["dpkg", "-L", package], capture_output=True, text=True,
                                timeout=WAIT_SECONDS)
        if listed.returncode != 0:
            raise unittest.SkipTest(f"{package} is missing (scripts/setup.sh installs it)")
        files += [Path(line) for line in listed.stdout.splitlines()
                  if line.endswith((".ttf", ".otf", ".ttc")) and os.path.isfile(line)]
    return files


def is_mark(p):
    """Ink, or the grey that smoothing leaves of a line that falls between two pixel columns;
    lighter than that is the background (the button's shading starts at 0xe0)."""
    return max(p) < 0xd0


def glyph_boxes(image, rect):
    """The marks in rect cut into lines at the pixel rows without any, and each line at the
    columns without any: one (x, y, width, height) box per glyph, or per run of glyphs that
    touch."""
    x0, y0, w, h = rect

    def runs(indices, marked):
        run = []
        for i in indices:
            if marked(i):
                run.append(i)
            elif run:
                yield run
                run = []
        if run:
            yield run

    boxes = []
    for ys in runs(range(y0, y0 + h), lambda y: any(is_mark(image.pixel(x, y))
                                                    for x in range(x0, x0 + w))):
        for xs in runs(range(x0, x0 + w), lambda x: any(is_mark(image.pixel(x, y)) for y in ys)):
            inked = [y for y in ys if any(is_mark(image.pixel(x, y)) for x in xs)]
            boxes.append((xs[0], inked[0], len(xs), inked[-1] - inked[0] + 1))
    return boxes


def is_missing_glyph_box(image, box):
    """Whether the marks in box are the hollow rectangle drawn for a missing glyph, or a row of
    them side by side: ruled along its top and bottom and down both ends, and every column
    between either ruled from top to bottom or empty but for those two lines. Text has some
    column that is neither (口 alone would pass, and no text here holds it)."""
    x0, y0, w, h = box
    if w < 3 or h < 5:
        return False
    kinds = []
    for x in range(x0, x0 + w):
        ink = [is_mark(image.pixel(x, y)) for y in range(y0, y0 + h)]
        if all(ink):
            kinds.append("ruled")
        elif ink[0] and ink[-1] and not any(ink[1:-1]):
            kinds.append("hollow")
        else:
            return False
    return kinds[0] == kinds[-1] == "ruled" and "hollow" in kinds


def missing_glyphs(image, rect):
    """How many of the glyphs (or runs of touching glyphs) in rect are missing-glyph boxes, and
    how many there are."""
    boxes = glyph_boxes(image, rect)
    return sum(is_missing_glyph_box(image, box) for box in boxes), len(boxes)


class Fonts(EndToEnd):
    def see_only(self, name, fonts):
        """Has fontconfig see the font files alone, for the program and the helpers."""
        folder = self.work / f"fonts-{name}"
        folder.mkdir()
        for font in fonts:
            (folder / font.name).symlink_to(font)
        config = self.work / f"fonts-{name}.conf"
        config.write_text(
            '<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig>\n'
            f"  <dir>{folder}</dir>\n  <cachedir>{self.work / ('cache-' + name)}</cachedir>\n"
            "</fontconfig>\n")
        self.env["FONTCONFIG_FILE"] = str(config)

    def render(self, name, fonts=None):
        """The window's picture with only the font FONT_FILES[name] to be seen, or the fonts."""
        if fonts is None:
            font = FONT_FILES[name]
            if not font.is_file():
                raise unittest.SkipTest(f"{font} is missing (scripts/setup.sh test installs it)")
            fonts = [font]
        self.see_only(name, fonts)
        main = self.start_window()
        self.assertEqual((main.window.width, main.window.height), WINDOW_SIZE)
        image = self.drawn(main.window)
        main.close()
        self.assertEqual(main.program.wait_exit(), 0)
        return image

    def test_captions_and_rows_are_drawn_as_glyphs_with_ipa_gothic(self):
        self.install_program()
        self.write_catalogue(catalogue_lines())
        self.write_favourites(FAVOURITES)
        renders = {name: self.render(name) for name in FONT_FILES}

        if shutil.which("fc-match"):
            matched = subprocess.run(["fc-match", "-f", "%{file}", ":lang=ja"],
                                     env=self.env | {"FONTCONFIG_FILE": str(
                                         self.work / "fonts-ipa.conf")},
                                     capture_output=True, text=True, timeout=10).stdout
            self.assertIn("ipag.ttf", matched, "the set-up sees IPA Gothic alone")

        x, y, w, h = COMMAND1
        caption = (x + 3, y + 3, w - 6, h - 6)  # inside the button's frame
        x, y, w, _ = LIST
        rows = (x + 2, y + 2, w - 4, len(FAVOURITES) * ROW_HEIGHT)

        # Without a Japanese font 「お気に入り」 is nothing but boxes; with either font it is
        # text, and the IPA render is drawn with IPA Gothic, not with Noto.
        boxes, glyphs = missing_glyphs(renders["latin"], caption)
        self.assertTrue(glyphs and boxes == glyphs, "the font-less render shows boxes")
        for name in ("ipa", "noto"):
            image = renders[name]
            self.assertGreater(image.count(caption, is_ink), 40, f"{name}: the caption has ink")
            self.assertEqual(missing_glyphs(image, caption)[0], 0,
                             f"{name}: the caption is glyphs")
        self.assertNotEqual(list(renders["ipa"].pixels(caption)),
                            list(renders["noto"].pixels(caption)))

        # The favourites have their text too, unlike the font-less render, where the ・ of the
        # first and the half-width katakana of the third are boxes.
        self.assertGreater(missing_glyphs(renders["latin"], rows)[0], 0)
        self.assertGreater(renders["ipa"].count(rows, is_ink), 100)
        self.assertEqual(missing_glyphs(renders["ipa"], rows)[0], 0)


    def missing_in(self, source, name, fonts):
        """The glyph check's report on a catalogue source with only the fonts to be seen."""
        self.see_only(name, fonts)
        result = subprocess.run([tool("MIRELUNE_E2E_GLYPHCHECK"), str(source)],
                                env=self.env | {"QT_QPA_PLATFORM": "offscreen"},
                                capture_output=True, text=True, timeout=10 * WAIT_SECONDS)
        self.assertIn(result.returncode, (0, 1), result.stderr)
        return result.returncode, result.stdout

    def test_every_shipped_entry_has_its_glyphs_in_the_package_fonts(self):
        status, report = self.missing_in(tool("MIRELUNE_SHIPPED_SOURCE"), "package",
                                         package_font_files(PACKAGE_FONTS))
        self.assertEqual(status, 0, report)
        self.assertIn(", 0 with a missing glyph", report)

        # The check can fail: Noto Sans CJK alone lacks the Thai, Yi and syllabics of the faces.
        source = self.work / "new-faces.txt"
        source.write_text("\n".join(NEW_FACES) + "\n", encoding="utf-8")
        status, report = self.missing_in(source, "cjk", package_font_files(PACKAGE_FONTS[:1]))
        self.assertEqual(status, 1, report)
        for code in ("U+0E51", "U+15DC", "U+A4B3"):
            self.assertIn(code, report)

    def test_the_window_draws_the_new_faces_without_boxes(self):
        self.install_program()
        self.write_catalogue(catalogue_lines())
        # Favourites, which the window shows at its start, in UTF-8 as a first add leaves them.
        (self.folder / "favorites.txt").write_bytes(
            b"\xef\xbb\xbf" + "".join(face + "\r\n" for face in NEW_FACES).encode("utf-8"))
        fonts = package_font_files(PACKAGE_FONTS)
        latin = FONT_FILES["latin"]
        if not latin.is_file():
            raise unittest.SkipTest(f"{latin} is missing (scripts/setup.sh test installs it)")
        renders = {"package": self.render("package", fonts),
                   "latin": self.render("latin-faces", [latin])}
        # The rows in view, left of the scroll bar, whose frame would pass for a box; a row cut
        # off at the bottom is never ruled along its foot.
        x, y, w, h = LIST
        rows = (x + 2, y + 2, w - 4 - SCROLL_BAR, h - 4)
        shown = (h - 4) // ROW_HEIGHT
        self.assertGreater(missing_glyphs(renders["latin"], rows)[0], 0,
                           "without the fonts, boxes")
        boxes, glyphs = missing_glyphs(renders["package"], rows)
        self.assertGreater(glyphs, 3 * shown)  # touching glyphs count as one
        self.assertEqual(boxes, 0, "the package's fonts draw every face")


def picture(*lines):
    """An Image drawn in text: # black, + the grey of a smoothed edge, anything else white."""
    shades = {"#": 0x00, "+": 0xb4}
    data = bytes(shades.get(c, 0xff) for line in lines for c in line for _ in range(3))
    return Image(b"P6 %d %d 255\n" % (len(lines[0]), len(lines)) + data)


class MissingGlyphBoxes(unittest.TestCase):
    def test_boxes_are_told_from_text(self):
        cases = [  # (what, picture, missing-glyph boxes, glyphs)
            ("two boxes apart", picture(
                "####..####",
                "#..#..#..#",
                "#..#..#..#",
                "#..#..#..#",
                "####..####"), 2, 2),
            ("boxes that touch, their sides smoothed into grey", picture(
                "+###+###+",
                "+..#+..#+",
                "#..++..++",
                "#..++..++",
                "#########"), 1, 1),
            ("工: ruled across, but open at its ends", picture(
                "#####",
                "..#..",
                "..#..",
                "..#..",
                "#####"), 0, 1),
            ("日: a line across the middle", picture(
                "####",
                "#..#",
                "####",
                "#..#",
                "####"), 0, 1),
            ("a bar and a dash", picture(
                "#.....",
                "#.....",
                "#.####",
                "#.....",
                "#....."), 0, 2),
            ("a box under an accent", picture(
                "..#...",
                "......",
                "####..",
                "#..#..",
                "#..#..",
                "#..#..",
                "####.."), 1, 2),
            ("nothing drawn", picture(
                "....",
                "...."), 0, 0),
        ]
        for what, image, boxes, glyphs in cases:
            with self.subTest(what):
                rect = (0, 0, image.width, image.height)
                self.assertEqual(missing_glyphs(image, rect), (boxes, glyphs))
