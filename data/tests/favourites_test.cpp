/*
 * Checks that favourites survive reading and saving down to the bytes of the file. readFavourites
 * gives only the rows, while readFavouritesFile also gives the format, which has to be handed to
 * writeFavourites for a file to keep its encoding and line ends. Saving can change the format, so
 * writeFavourites returns the one it used. The two tests built on cases read a file, add to it and
 * save it, then read and save it once more to show that the result is stable.
 */
#include "data/failure.h"
#include "data/favourites.h"
#include "data/files.h"
#include "support.h"

#include <gtest/gtest.h>

using namespace mirelune;

TEST(Favourites, EmptyLinesAreSkippedAndEverythingElseKept)
{
    TempFolder folder;
    // Only lines of length zero are dropped. The line of two blanks counts as a favourite, and the
    // second "A" is kept as a duplicate.
    folder.write("favorites.txt", "\r\nA\r\n\r\n  \r\nA\r\n\\(^o^)/\x81\x60\r\n\r\n");
    EXPECT_EQ(readFavourites(folder.file("favorites.txt")),
              QStringList({"A", "  ", "A", QStringLiteral(u"\\(^o^)/～")}));
}

TEST(Favourites, WriteGivesOneCp932LineEachAndReadsBack)
{
    TempFolder folder;
    const QString path = folder.file("favorites.txt");
    const QStringList rows{"B", QStringLiteral(u"ｷﾀ━(ﾟ∀ﾟ)━!"), "B", " "};
    // Given no format, writing uses code page 932 with CR LF after every row, the last one
    // included.
    writeFavourites(path, rows);
    // Half-width katakana take one byte each, as 0xB7 0xC0 for the first two, while the heavy line
    // takes two, 0x84 0xAA.
    EXPECT_EQ(folder.read("favorites.txt"),
              QByteArray("B\r\n\xB7\xC0\x84\xAA(\xDF\x81\xCD\xDF)\x84\xAA!\r\nB\r\n \r\n"));
    EXPECT_EQ(readFavourites(path), rows);

    writeFavourites(path, {});
    // An empty list leaves a file of zero bytes, not a missing one, so the next reading gives no
    // rows instead of a failure.
    EXPECT_EQ(folder.read("favorites.txt"), QByteArray());
    EXPECT_EQ(readFavourites(path), QStringList());
}

TEST(Favourites, MissingFileIsCode53)
{
    TempFolder folder;
    // A missing file is not treated as an empty list, so a caller that can start without one has
    // to handle this code.
    EXPECT_EQ(failureCode([&] { readFavourites(folder.file("favorites.txt")); }), kFileNotFound);
}

TEST(Favourites, AFailedSaveIsReportedAndLeavesTheOldFile)
{
    TempFolder folder;
    folder.write("favorites.txt", "old\r\n");
    // A folder that does not exist: no temporary file can be made, so nothing is replaced.
    EXPECT_EQ(failureCode([&] { writeFavourites(folder.file("gone/favorites.txt"), {"new"}); }),
              kGeneralFailure);
    // A folder standing where the file should be: the new list is written, but cannot replace
    // it, and its temporary file goes.
    QDir(folder.path()).mkdir("dir.txt");
    EXPECT_EQ(failureCode([&] { writeFavourites(folder.file("dir.txt"), {"new"}); }),
              kGeneralFailure);
    EXPECT_EQ(folder.read("favorites.txt"), "old\r\n");
    // Hidden entries are listed too, so a leftover temporary file would show even if its name
    // began with a dot.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList({"dir.txt", "favorites.txt"}));
}

// A mark makes a file UTF-8. Without one it is UTF-8 only if its bytes are valid and go beyond
// ASCII, and otherwise code page 932. UTF-8 files keep the line end found first, LF or CR LF,
// while code page 932 is saved with CR LF whatever it came with.
TEST(Favourites, EachFileIsSavedInTheEncodingAndLineEndsItCameIn)
{
    // Read, one favourite added, saved: the bytes of the file before and after.
    const QString kita = QStringLiteral(u"ｷﾀ");
    struct Case {
        const char* name;
        // Empty means that no file exists, so nothing is read and the default format is used.
        QByteArray before;
        QString added;
        QByteArray after;
    };
    // Plain ASCII counts as code page 932, so the katakana are added to it as 0xB7 0xC0, but to a
    // UTF-8 file as 0xEF 0xBD 0xB7 0xEF 0xBE 0x80. Where an empty line precedes a row starting
    // with U+FEFF, saving drops that line and the row would begin the file, its first character
    // passing for a mark; a real mark is therefore put in front. The added broken byte 0x85 goes
    // back as itself into code page 932, but becomes U+FFFD in UTF-8 without a mark, since the raw
    // byte would make the file invalid UTF-8.
    const Case cases[] = {
        {"code page 932, CR LF", "A\r\n\\(^o^)/\x81\x60\r\n", kita,
         "A\r\n\\(^o^)/\x81\x60\r\n\xB7\xC0\r\n"},
        {"code page 932, LF: CR LF as ever", "A\n\x81\x60\n", kita,
         "A\r\n\x81\x60\r\n\xB7\xC0\r\n"},
        {"code page 932, a character with two codes: the code page's own, as ever", "\xED\x40\r\n",
         kita, "\xFA\x5C\r\n\xB7\xC0\r\n"},
        {"ASCII, LF: code page 932", "A\nB\n", kita, "A\r\nB\r\n\xB7\xC0\r\n"},
        {"new file", "", kita, "\xB7\xC0\r\n"},
        {"UTF-8, LF", "A\n(\xC2\xB4\xE2\x88\x80\xEF\xBD\x80)\n", kita,
         "A\n(\xC2\xB4\xE2\x88\x80\xEF\xBD\x80)\n\xEF\xBD\xB7\xEF\xBE\x80\n"},
        {"UTF-8, CR LF", "\xE2\x88\x80\r\n", kita, "\xE2\x88\x80\r\n\xEF\xBD\xB7\xEF\xBE\x80\r\n"},
        {"UTF-8 with a mark, CR LF",
         "\xEF\xBB\xBF"
         "A\r\n",
         "B",
         "\xEF\xBB\xBF"
         "A\r\nB\r\n"},
        {"UTF-8 with a mark only", "\xEF\xBB\xBF", "B",
         "\xEF\xBB\xBF"
         "B\r\n"},
        {"UTF-8 with a mark, a second mark is text",
         "\xEF\xBB\xBF\xEF\xBB\xBF"
         "A\n",
         "B",
         "\xEF\xBB\xBF\xEF\xBB\xBF"
         "A\nB\n"},
        {"UTF-8, a first row that starts with U+FEFF after an empty line",
         "\n\xEF\xBB\xBF"
         "A\n",
         "B",
         "\xEF\xBB\xBF\xEF\xBB\xBF"
         "A\nB\n"},
        {"UTF-8 with an emoji, no line end", "\xF0\x9F\x98\x80", "B", "\xF0\x9F\x98\x80\nB\n"},
        // U+1F0A1: the low half of its surrogate pair, U+DCA1, is where an escaped byte stands.
        {"UTF-8, a pair whose low half looks like an escape", "\xF0\x9F\x82\xA1\n", "B",
         "\xF0\x9F\x82\xA1\nB\n"},
        {"UTF-8 with a mark, the same pair", "\xEF\xBB\xBF\xF0\x9F\x82\xA1\r\n", "B",
         "\xEF\xBB\xBF\xF0\x9F\x82\xA1\r\nB\r\n"},
        // An overlong '/': two broken bytes, not a character.
        {"UTF-8 with a mark and an overlong form", "\xEF\xBB\xBF\xC0\xAF\n", "B",
         "\xEF\xBB\xBF\xC0\xAF\nB\n"},
        {"UTF-8, mixed line ends: the first one", "A\xC3\xA9\nB\r\n", "C", "A\xC3\xA9\nB\nC\n"},
        {"UTF-8 with a mark and stray bytes", "\xEF\xBB\xBF\xF0\x9F\x98\x80\xFF\xC3\r\n", "B",
         "\xEF\xBB\xBF\xF0\x9F\x98\x80\xFF\xC3\r\nB\r\n"},
        {"UTF-8 and a stray byte: code page 932, every byte kept", "\xC3\xA9\xFF\xF0\x9F\n", "B",
         "\xC3\xA9\xFF\xF0\x9F\r\nB\r\n"},
        // Half-width katakana that happen to be valid UTF-8 read as UTF-8: the display is
        // wrong, but no byte of the file changes.
        {"code page 932 that is valid UTF-8", "\xC6\xAC\r\n", kita,
         "\xC6\xAC\r\n\xEF\xBD\xB7\xEF\xBE\x80\r\n"},
        // A catalogue entry with a broken byte: a file without a mark stays valid UTF-8.
        {"UTF-8 and an added broken byte", "\xC3\xA9\n", fromNarrow("\x85\x40"),
         "\xC3\xA9\n\xEF\xBF\xBD@\n"},
        {"code page 932 and an added broken byte", "A\r\n", fromNarrow("\x85\x40"),
         "A\r\n\x85\x40\r\n"},
    };
    TempFolder folder;
    const QString path = folder.file("favorites.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's file, which would otherwise still be there for a case that
        // starts without one.
        QFile::remove(path);
        if (!c.before.isEmpty())
            folder.write("favorites.txt", c.before);
        FavouritesFile file;
        if (!c.before.isEmpty())
            file = readFavouritesFile(path);
        file.rows.append(c.added);
        writeFavourites(path, file.rows, file.format);
        // Compared as hex so that a mismatch prints readable bytes, line ends and marks included.
        EXPECT_EQ(folder.read("favorites.txt").toHex(' '), c.after.toHex(' '));

        // Saved again unchanged, the file stays as it is.
        const FavouritesFile again = readFavouritesFile(path);
        // The format comes from the saved bytes this time, so a save that reads back as another
        // encoding can show up here.
        writeFavourites(path, again.rows, again.format);
        EXPECT_EQ(folder.read("favorites.txt").toHex(' '), c.after.toHex(' '));
    }
}

TEST(Favourites, ARowTheCodePageCannotHoldMakesTheFileUtf8WithAMark)
{
    // Read, rows added, saved, then read again as a restart would.
    const QString bear = QStringLiteral(u"ʕ•ᴥ•ʔ");
    const QByteArray mark("\xEF\xBB\xBF");
    struct Case {
        const char* name;
        QByteArray before;
        QStringList added;
        QByteArray after;
    };
    // One row outside the code page converts the whole file: the old 0x81 0x60 is read as U+FF5E
    // and saved as 0xEF 0xBD 0x9E. The mark matters most with the broken 0x85, which makes the
    // text invalid UTF-8; without a mark the next reading would take the file for code page 932
    // and garble the bear.
    const Case cases[] = {
        {"rows that fit: code page 932, byte for byte",
         "A\r\n\x81\x60\r\n",
         {QStringLiteral(u"ｷﾀ"), QStringLiteral(u"(´・ω・`)")},
         "A\r\n\x81\x60\r\n\xB7\xC0\r\n(\x81\x4C\x81\x45\x83\xD6\x81\x45`)\r\n"},
        {"a row that does not: UTF-8, CR LF kept, every old row",
         "A\r\n\x81\x60\r\n",
         {bear},
         mark + "A\r\n\xEF\xBD\x9E\r\n" + bear.toUtf8() + "\r\n"},
        {"LF in code page 932 is CR LF, in UTF-8 too",
         "A\n",
         {bear},
         mark + "A\r\n" + bear.toUtf8() + "\r\n"},
        {"a new file", "", {bear}, mark + bear.toUtf8() + "\r\n"},
        // The mark keeps a byte that was no character as the byte it was.
        {"a broken byte of the old file is kept",
         "A\x85\x40\r\n",
         {bear},
         mark + "A\x85\x40\r\n" + bear.toUtf8() + "\r\n"},
        {"an emoji beyond the first plane",
         "A\r\n",
         {QStringLiteral(u"😀")},
         mark + "A\r\n\xF0\x9F\x98\x80\r\n"},
    };
    TempFolder folder;
    const QString path = folder.file("favorites.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        FavouritesFile file;
        if (!c.before.isEmpty()) {
            folder.write("favorites.txt", c.before);
            file = readFavouritesFile(path);
        }
        file.rows += c.added;
        // Can differ from file.format when a row forces UTF-8. The result is what a fresh reading
        // detects, so it is the format to use for the next save.
        const TextFormat saved = writeFavourites(path, file.rows, file.format);
        EXPECT_EQ(folder.read("favorites.txt").toHex(' '), c.after.toHex(' '));

        const FavouritesFile again = readFavouritesFile(path);
        // Covers the broken byte too: its escape has to come back as the same character in the
        // row.
        EXPECT_EQ(again.rows, file.rows);
        EXPECT_EQ(again.format, saved);
        writeFavourites(path, again.rows, again.format);
        EXPECT_EQ(folder.read("favorites.txt").toHex(' '), c.after.toHex(' '));
    }
}

TEST(Favourites, ACharacterNoEncodingHasACodeForFailsTheSaveAndKeepsTheFile)
{
    TempFolder folder;
    folder.write("favorites.txt", "A\r\n");
    const QString path = folder.file("favorites.txt");
    // A lone surrogate that stands for no byte, in either encoding.
    TextFormat utf8;
    utf8.encoding = TextFormat::Encoding::Utf8;
    // The default format is code page 932, where a row that does not fit normally leads to UTF-8.
    // U+D800 lies outside the escapes, which are 0xDC00 plus a byte, so that way out fails as
    // well.
    for (const TextFormat& format : {TextFormat{}, utf8})
        EXPECT_EQ(failureCode([&] { writeFavourites(path, {QString(QChar(0xD800))}, format); }),
                  kGeneralFailure);
    // The target was the existing file itself, so the rows have to be encoded in full before
    // anything is replaced.
    EXPECT_EQ(folder.read("favorites.txt"), "A\r\n");
}
