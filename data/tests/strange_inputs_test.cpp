// Bytes no editor would write: NUL bytes and broken code page 932 sequences keep the line
// structure, so an odd byte stays in one entry or row, never changes the table or the list
// around it, and is saved back as it was.
#include "data/catalogue.h"
#include "data/favourites.h"
#include "data/files.h"
#include "support.h"

#include <gtest/gtest.h>

using namespace mirelune;

namespace {

template <size_t N> QByteArray bytes(const char (&text)[N]) { return QByteArray(text, N - 1); }

// A lead byte before a line end, one at the end of the file, a lone lead byte on its own line,
// bytes no character starts with, and a pair with no character: each line still one line.
const QByteArray kBroken =
    bytes("A\0B\r\n\0\r\nA\x81\r\n\x81\nB\r\n\x80\xA0\xFD\xFE\xFF\r\n\x85\x40\r\nC\rD\nE\x81");

} // namespace

TEST(StrangeInputs, BrokenBytesInTheCatalogueStayInsideTheirEntries)
{
    TempFolder folder;
    folder.write("data", QByteArray(kHeaderMarkLength, '*') + bytes("N\0me\r\n") + kBroken);
    CatalogueTable table;
    EXPECT_EQ(loadTable(folder.file("data"), table),
              QStringList({QString::fromLatin1("N\0me", 4)}));
    const QStringList entries = visibleEntries(table, 0);
    ASSERT_EQ(entries.size(), 10);
    EXPECT_EQ(entries[0], QString::fromLatin1("A\0B", 3));
    EXPECT_EQ(entries[1], QString(QChar(0)));
    // Each broken byte stands for itself within its entry, one character each; the neighbours
    // keep their characters, and the entry's bytes come back as they were.
    EXPECT_TRUE(entries[2].startsWith("A") && entries[2].size() == 2) << entries[2].size();
    EXPECT_EQ(entries[3].size(), 1);
    EXPECT_EQ(entries[4], "B");
    EXPECT_EQ(entries[5].size(), 5);
    EXPECT_EQ(entries[6].size(), 2); // a lead byte with no character, then '@' as itself
    EXPECT_TRUE(entries[6].endsWith("@"));
    EXPECT_EQ(entries.mid(7, 2), QStringList({"C", "D"}));
    EXPECT_EQ(entries[9].size(), 2); // the lead byte at the very end is kept too
    const QByteArray lines[] = {"A\x81", "\x81", "B", "\x80\xA0\xFD\xFE\xFF", "\x85\x40"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(toNarrow(entries[2 + i]), lines[i]) << i;
    EXPECT_EQ(toNarrow(entries[9]), "E\x81");
}

TEST(StrangeInputs, BrokenFavouritesSurviveASaveRowForRow)
{
    TempFolder folder;
    const QString path = folder.file("favorites.txt");
    folder.write("favorites.txt", kBroken + bytes("\r\n\xED\x40\xFA\x5C\r\n"));
    const QStringList rows = readFavourites(path);
    ASSERT_EQ(rows.size(), 11);
    EXPECT_EQ(rows[0], QString::fromLatin1("A\0B", 3));
    // One character with two codes: in a file with broken bytes the code the encoder would
    // not give back stays two bytes as they were.
    EXPECT_EQ(rows[10], QString(QChar(0xDCED)) + QStringLiteral(u"@纊"));

    writeFavourites(path, rows);
    const QByteArray saved = folder.read("favorites.txt");
    // Every byte is written back as it was; only the line ends become CR LF and the empty
    // lines go.
    EXPECT_EQ(saved,
              bytes("A\0B\r\n\0\r\nA\x81\r\n\x81\r\nB\r\n\x80\xA0\xFD\xFE\xFF\r\n\x85\x40\r\n"
                    "C\r\nD\r\nE\x81\r\n\xED\x40\xFA\x5C\r\n"));
    EXPECT_EQ(readFavourites(path), rows);
    writeFavourites(path, readFavourites(path));
    EXPECT_EQ(folder.read("favorites.txt"), saved);
}
