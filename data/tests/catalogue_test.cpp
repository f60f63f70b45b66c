/*
 * Exercises the catalogue from its stored form, in which every bit is inverted, through decoding
 * and line splitting to the table and the entries shown from it. Many tests build their lines with
 * header or category; load then writes them as code page 932 text and runs loadTable on a fresh
 * table, and loadFailure keeps only the failure code of such a run. loadTable returns the header
 * names in file order, and a name's position is the category index to use with cell and
 * visibleEntries. Tests about encodings, marks and final line ends write raw bytes themselves,
 * since load fixes all three.
 */
#include "data/catalogue.h"
#include "data/failure.h"
#include "data/files.h"
#include "support.h"

#include <gtest/gtest.h>

using namespace mirelune;

namespace {

// The length comes from the constant, but LastLineIsReadWithOrWithoutLineEnd spells its asterisks
// out, so a changed length fails there.
const QString kMark(kHeaderMarkLength, u'*');

QString header(const QString& name) { return kMark + name; }

// Writes the lines as the decoded file and loads it into a fresh table.
struct Loaded {
    // Filled by loadTable through a reference, while names takes its return value. Names can be
    // longer than the table has categories, because extra headers are listed too.
    CatalogueTable table;
    QStringList names;
};

// Lines are joined with CR LF and nothing follows the last one, so an empty last item would
// vanish: {"A", ""} becomes "A\r\n", which reads as one line.
Loaded load(const QStringList& lines)
{
    TempFolder folder;
    folder.write("data", toNarrow(lines.join("\r\n")));
    Loaded loaded;
    loaded.names = loadTable(folder.file("data"), loaded.table);
    return loaded;
}

// The table is thrown away with the result of load, so this suits only lines that are expected to
// fail.
int loadFailure(const QStringList& lines)
{
    return failureCode([&] { load(lines); });
}

// Numbers the entries from 1, as the slots are: category("A", 2) gives the header, then "A1" and
// "A2", which load into slots 1 and 2.
QStringList category(const QString& name, int entries)
{
    QStringList lines{header(name)};
    for (int i = 1; i <= entries; ++i)
        lines.append(name + QString::number(i));
    return lines;
}

} // namespace

TEST(Catalogue, ComplementInvertsEveryBitAndUndoesItself)
{
    // The length is given because the first byte is zero: without it the array would end there and
    // be empty. Each byte b becomes 0xFF - b, so 0x5C turns into 0xA3.
    QByteArray bytes("\x00\xFF\x5C\x81\x60", 5);
    complementBytes(bytes);
    EXPECT_EQ(bytes, QByteArray("\xFF\x00\xA3\x7E\x9F", 5));
    complementBytes(bytes);
    EXPECT_EQ(bytes, QByteArray("\x00\xFF\x5C\x81\x60", 5));
}

TEST(Catalogue, DecodeWritesTheDecodedFile)
{
    TempFolder folder;
    folder.write("data.hed", QByteArray(1, char(0x00)));
    // Longer than the single decoded byte, so output written over it without truncation would keep
    // the old tail and fail the comparison.
    folder.write("data", "an older, longer leftover");
    decodeCatalogue(folder.file("data.hed"), folder.file("data"));
    EXPECT_EQ(folder.read("data"), QByteArray(1, char(0xFF)));

    // A link planted in the folder is replaced, not followed to a file elsewhere.
    TempFolder outside;
    outside.write("precious", "kept");
    // QFile::link does not overwrite an existing file, so the output of the first decoding has to
    // go before the link can take its name.
    QFile::remove(folder.file("data"));
    QFile::link(outside.file("precious"), folder.file("data"));
    decodeCatalogue(folder.file("data.hed"), folder.file("data"));
    EXPECT_EQ(folder.read("data"), QByteArray(1, char(0xFF)));
    EXPECT_EQ(outside.read("precious"), "kept");
}

TEST(Catalogue, DecodeFailures)
{
    TempFolder folder;
    EXPECT_EQ(failureCode([&] { decodeCatalogue(folder.file("data.hed"), folder.file("data")); }),
              kFileNotFound);
    folder.write("data.hed", "");
    EXPECT_EQ(failureCode([&] { decodeCatalogue(folder.file("data.hed"), folder.file("data")); }),
              kGeneralFailure);
    // Neither the missing nor the empty source has left an output file behind.
    EXPECT_FALSE(folder.exists("data"));
    folder.write("data.hed", "x");
    // The source is usable now and the target is the folder itself, so this failure comes from the
    // writing side.
    EXPECT_EQ(failureCode([&] { decodeCatalogue(folder.file("data.hed"), folder.path()); }),
              kGeneralFailure);
}

TEST(Catalogue, HeaderLinesAreFortyAsterisksThenTheName)
{
    EXPECT_TRUE(isHeaderLine(kMark));
    EXPECT_TRUE(isHeaderLine(kMark + " name "));
    EXPECT_FALSE(isHeaderLine(kMark.left(39)));
    // Position 40 holds the x, and the asterisk after it does not make up for that: the mark has
    // to be unbroken from the start of the line.
    EXPECT_FALSE(isHeaderLine(kMark.left(39) + "x*"));
    EXPECT_FALSE(isHeaderLine(QString(40, QChar(0xFF0A)))); // full-width asterisks

    // Only the first forty asterisks are the mark, so a forty-first stays in the name, and blanks
    // around a name stay as well. The line of 39 follows the second header, which puts it in
    // category 1, slot 1.
    const Loaded loaded = load({kMark, "a", kMark + "* two", kMark.left(39), kMark + " sp "});
    EXPECT_EQ(loaded.names, QStringList({"", "* two", " sp "}));
    EXPECT_EQ(loaded.table.cell(1, 1), kMark.left(39)); // 39 asterisks are an entry
}

TEST(Catalogue, EntriesAreStoredFromSlotOneUntrimmed)
{
    const Loaded loaded = load({header("A"), " x ", "y", header("B"), "z"});
    EXPECT_EQ(loaded.names, QStringList({"A", "B"}));
    // Slot 0 stays empty: the category's name is returned in names and not stored in the table.
    EXPECT_EQ(loaded.table.cell(0, 0), "");
    EXPECT_EQ(loaded.table.cell(0, 1), " x ");
    EXPECT_EQ(loaded.table.cell(0, 2), "y");
    EXPECT_EQ(loaded.table.cell(1, 1), "z");
}

TEST(Catalogue, LoadFailsOutsideTheTable)
{
    EXPECT_EQ(loadFailure({"entry", header("A")}), kGeneralFailure);
    // An empty line counts as an entry and is not skipped, so before the first header it fails
    // just as text does.
    EXPECT_EQ(loadFailure({"", header("A")}), kGeneralFailure);
    // Entries have slots 1 to 200, so the 201st has nowhere to go.
    EXPECT_EQ(loadFailure(category("A", 201)), kGeneralFailure);

    QStringList full;
    for (int c = 0; c < kCategoryCount; ++c)
        full += category(QString::number(c), 1);
    // With every category taken, "extra" gets index kCategoryCount, the first one outside the
    // table. The entry below it causes the failure, not the header:
    // FullTableLoadsAndExtraHeadersAreListed loads such headers without entries.
    EXPECT_EQ(loadFailure(full + QStringList{header("extra"), "entry"}), kGeneralFailure);

    TempFolder folder;
    CatalogueTable table;
    EXPECT_EQ(failureCode([&] { loadTable(folder.file("data"), table); }), kFileNotFound);
}

TEST(Catalogue, FullTableLoadsAndExtraHeadersAreListed)
{
    QStringList lines;
    for (int c = 0; c < kCategoryCount; ++c)
        lines += category(QString::number(c), 200);
    lines += {header("extra"), header("more")};
    const Loaded loaded = load(lines);
    ASSERT_EQ(loaded.names.size(), kCategoryCount + 2);
    EXPECT_EQ(loaded.names.last(), "more");
    EXPECT_EQ(visibleEntries(loaded.table, 100).size(), 200);
    // The name "100" and the entry number 200 run together, so this is the last slot of the last
    // category.
    EXPECT_EQ(visibleEntries(loaded.table, 100).last(), "100200");
    // 101 is the position of "extra" in names, so a listed name does not guarantee a category that
    // can be shown.
    EXPECT_EQ(failureCode([&] { visibleEntries(loaded.table, 101); }), kGeneralFailure);
    EXPECT_EQ(failureCode([&] { visibleEntries(loaded.table, -1); }), kGeneralFailure);
}

TEST(Catalogue, VisibleEntriesStopAtTheFirstEmptySlot)
{
    const Loaded loaded =
        load({header("two"), "A", "B", header("empty"), header("gap"), "A", "", "B"});
    EXPECT_EQ(visibleEntries(loaded.table, 0), QStringList({"A", "B"}));
    // Slot 1 is returned whatever it holds, so an empty category shows one empty entry and not an
    // empty list. The search for an empty slot starts at slot 2.
    EXPECT_EQ(visibleEntries(loaded.table, 1), QStringList({""}));
    EXPECT_EQ(visibleEntries(loaded.table, 2), QStringList({"A"}));
    EXPECT_EQ(loaded.table.cell(2, 3), "B"); // stored, only hidden
}

// A reader that keeps views of the entries (the desktop's search) gets the same texts as from
// the table's strings, made or not, and the views live on with their source after the table.
TEST(Catalogue, ViewsOfTheEntriesAreTheEntriesAndLiveOnWithTheirSource)
{
    const QStringList lines{header("two"),         "A", "B", header("empty"),
                            header("gap"),         "A", "",  "B",
                            header("first empty"), "",  "C"};
    // The last category has an empty slot 1 and still shows "C" from slot 2, while the third stops
    // at its empty slot 2.
    const QList<QStringList> shown{{"A", "B"}, {""}, {"A"}, {"", "C"}};
    const Loaded loaded = load(lines);
    for (int c = 0; c < int(shown.size()); ++c) {
        QStringList sources;
        EXPECT_EQ(visibleEntries(loaded.table, c, sources), shown[c]) << c;
        // Until the category's strings are made, its entries are views into one source text, which
        // the caller has to keep. Category 1 shows only an empty entry and needs no source.
        EXPECT_EQ(sources.size(), c == 1 ? 0 : 1) << c;
        // Called for its side effect, with the result ignored. It has to stand between the two
        // visibleEntries calls, or both would take the same path.
        loaded.table.cell(c, 1); // the category's strings made, as the window does
        QStringList none;
        EXPECT_EQ(visibleEntries(loaded.table, c, none), shown[c]) << c;
        EXPECT_TRUE(none.isEmpty()) << c; // the table's own strings: nothing else to keep
    }

    QStringList views;
    // Declared outside the block, like views, because it has to keep the viewed text alive once
    // the table is destroyed.
    QStringList sources;
    {
        QStringList big{header("big")};
        for (int i = 0; i < 200; ++i)
            big.append(QString(400, QChar(u'a' + i % 26)) + QString::number(i));
        const Loaded table = load(big);
        views = visibleEntries(table.table, 0, sources);
    }
    // An entry has at most 400 + 3 characters, and CR LF makes 405, so this is about the size of
    // the whole text. Made after the table is gone, it may land in freed memory and overwrite
    // views whose source did not survive.
    const QString reused(200 * 405, u'x'); // where a freed text would be
    ASSERT_EQ(views.size(), 200);
    // 199 % 26 is 17, and the letter 17 places after a is r.
    EXPECT_EQ(views[199], QString(400, u'r') + "199");
}

TEST(Catalogue, LastLineIsReadWithOrWithoutLineEnd)
{
    TempFolder folder;
    for (const QByteArray& text :
         {QByteArray("****************************************N\r\nA"),
          QByteArray("****************************************N\r\nA\r\n")}) {
        folder.write("data", text);
        // Fresh for each text, so the second pass cannot succeed on the entry left by the first.
        CatalogueTable table;
        EXPECT_EQ(loadTable(folder.file("data"), table), QStringList({"N"}));
        EXPECT_EQ(visibleEntries(table, 0), QStringList({"A"}));
    }
}

TEST(Catalogue, ReadInMemoryTheCatalogueFillsTheSameTableAndWritesNothing)
{
    TempFolder folder;
    QByteArray bytes =
        toNarrow(QStringList({header("笑う"), "(´∀｀)", "\\(^o^)/", header("B"), "ｷﾀ━(ﾟ∀ﾟ)━!"})
                     .join("\r\n"));
    // Inverting comes after encoding because it works on bytes, as it does on a stored catalogue.
    complementBytes(bytes);
    folder.write("data.hed", bytes);
    CatalogueTable table;
    EXPECT_EQ(loadCatalogue(folder.file("data.hed"), table), QStringList({"笑う", "B"}));
    EXPECT_EQ(visibleEntries(table, 0), QStringList({"(´∀｀)", "\\(^o^)/"}));
    EXPECT_EQ(table.cell(1, 1), "ｷﾀ━(ﾟ∀ﾟ)━!");
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"data.hed"});
    // A UTF-8 catalogue, after its mark, as the window reads it.
    QByteArray utf8 =
        "\xEF\xBB\xBF" + header("くま").toUtf8() + "\n" + QStringLiteral(u"ʕ•ᴥ•ʔ").toUtf8();
    // The mark is inverted with everything else, so it can be recognised only once the bytes are
    // decoded.
    complementBytes(utf8);
    folder.write("utf8.hed", utf8);
    // The table still holds the first catalogue here, and loading again replaces its entry in
    // category 0, slot 1.
    EXPECT_EQ(loadCatalogue(folder.file("utf8.hed"), table), QStringList{"くま"});
    EXPECT_EQ(table.cell(0, 1), QStringLiteral(u"ʕ•ᴥ•ʔ"));

    // Failures as the decoding and loading give them.
    EXPECT_EQ(failureCode([&] { loadCatalogue(folder.file("missing.hed"), table); }),
              kFileNotFound);
    folder.write("empty.hed", "");
    EXPECT_EQ(failureCode([&] { loadCatalogue(folder.file("empty.hed"), table); }),
              kGeneralFailure);
    QByteArray early = toNarrow(QStringLiteral("entry\r\n") + header("A"));
    complementBytes(early);
    folder.write("early.hed", early);
    EXPECT_EQ(failureCode([&] { loadCatalogue(folder.file("early.hed"), table); }),
              kGeneralFailure);
}

TEST(Catalogue, ATextAfterAUtf8MarkIsReadAsUtf8)
{
    const QByteArray mark("\xEF\xBB\xBF");
    const QByteArray star(kHeaderMarkLength, '*');
    const QString bear = QStringLiteral(u"ʕ•ᴥ•ʔ");
    struct Case {
        const char* name;
        QByteArray text;
        QStringList names; // the names loaded, or
        int failure;       // the failure's code
        // Left empty where the loop does not compare entries. The 200 entries are checked after
        // the loop instead.
        QStringList first; // the entries the first category shows
    };
    // Fills slots 1 to 200 exactly and has no final line end, so appending "\nmore" adds a 201st
    // entry.
    QByteArray full = mark + star + "N";
    for (int i = 1; i <= 200; ++i)
        full += "\n" + QByteArray::number(i) + bear.toUtf8();
    // Only one mark at the very start is removed. A second one stays as U+FEFF in front of the
    // asterisks, so that line is an entry before any header and fails. After a mark, each broken
    // byte b becomes the lone surrogate 0xDC00 + b: 0xFF gives U+DCFF, and the cut-off sequence
    // 0xE3 0x81 gives two escapes. Without a mark, 0xC6 0xAC is two half-width katakana, though as
    // UTF-8 it would be the one character U+01AC.
    const Case cases[] = {
        {"LF",
         mark + star + "\xE3\x81\x8F\xE3\x81\xBE\n" + bear.toUtf8() + "\n",
         {QStringLiteral(u"くま")},
         0,
         {bear}},
        {"CR LF, the last line without an end",
         mark + star + "N\r\n" + bear.toUtf8() + "\r\nB",
         {"N"},
         0,
         {bear, "B"}},
        {"a name and an entry beyond code page 932",
         mark + star + "\xE2\x9C\xA7\r\n\xE0\xB9\x91",
         {QStringLiteral(u"✧")},
         0,
         {QStringLiteral(u"๑")}},
        {"200 entries", full, {"N"}, 0, {}},
        {"a 201st entry", full + "\nmore", {}, kGeneralFailure, {}},
        {"an entry before the first header",
         mark + bear.toUtf8() + "\n" + star + "N\nA",
         {},
         kGeneralFailure,
         {}},
        {"an empty first line", mark + "\n" + star + "N\nA", {}, kGeneralFailure, {}},
        {"a second mark is a character: no header",
         mark + mark + star + "N\nA",
         {},
         kGeneralFailure,
         {}},
        {"the mark alone", mark, {}, 0, {}},
        // Kept as escapes, as a broken byte of a code page 932 catalogue; every other entry
        // reads as written.
        {"broken UTF-8 after the mark",
         mark + star + "N\nA\xFF\xE3\x81\n" + bear.toUtf8(),
         {"N"},
         0,
         {QStringLiteral(u"A\xDCFF\xDCE3\xDC81"), bear}},
        // No mark: code page 932 as ever, even where the bytes would be UTF-8 too.
        {"code page 932 that is valid UTF-8",
         star + "N\r\n\xC6\xAC",
         {"N"},
         0,
         {QStringLiteral(u"ﾆｬ")}},
        {"a mark that is not at the start",
         star + "N\r\n" + mark + "A",
         {"N"},
         0,
         {fromNarrow(mark + "A")}},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.write("data", c.text);
        CatalogueTable table;
        // A failing load returns no names, so there is nothing further to compare.
        if (c.failure != 0) {
            EXPECT_EQ(failureCode([&] { loadTable(folder.file("data"), table); }), c.failure);
            continue;
        }
        EXPECT_EQ(loadTable(folder.file("data"), table), c.names);
        if (!c.first.isEmpty()) {
            EXPECT_EQ(visibleEntries(table, 0), c.first);
        }
    }
    CatalogueTable table;
    folder.write("data", full);
    loadTable(folder.file("data"), table);
    EXPECT_EQ(visibleEntries(table, 0).size(), 200);
    EXPECT_EQ(visibleEntries(table, 0).last(), "200" + bear);
}
