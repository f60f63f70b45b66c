#include "data/failure.h"
#include "data/favourites.h"
#include "data/files.h"
#include "support.h"

#include <gtest/gtest.h>

using namespace mirelune;

TEST(Favourites, EmptyLinesAreSkippedAndEverythingElseKept)
{
    TempFolder folder;
    folder.write("favorites.txt", "\r\nA\r\n\r\n  \r\nA\r\n\\(^o^)/\x81\x60\r\n\r\n");
    EXPECT_EQ(readFavourites(folder.file("favorites.txt")),
              QStringList({"A", "  ", "A", QStringLiteral(u"\\(^o^)/～")}));
}

TEST(Favourites, WriteGivesOneCp932LineEachAndReadsBack)
{
    TempFolder folder;
    const QString path = folder.file("favorites.txt");
    const QStringList rows{"B", QStringLiteral(u"ｷﾀ━(ﾟ∀ﾟ)━!"), "B", " "};
    writeFavourites(path, rows);
    EXPECT_EQ(folder.read("favorites.txt"),
              QByteArray("B\r\n\xB7\xC0\x84\xAA(\xDF\x81\xCD\xDF)\x84\xAA!\r\nB\r\n \r\n"));
    EXPECT_EQ(readFavourites(path), rows);

    writeFavourites(path, {});
    EXPECT_EQ(folder.read("favorites.txt"), QByteArray());
    EXPECT_EQ(readFavourites(path), QStringList());
}

TEST(Favourites, MissingFileIsCode53)
{
    TempFolder folder;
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
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList({"dir.txt", "favorites.txt"}));
}
