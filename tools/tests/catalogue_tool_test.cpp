/*
 * Runs the catalogue tool as a child process on small files in a temporary folder and compares its
 * exit status, its printed text and the files it leaves. Sources are put together from kMark and
 * entries(), and expected messages get the folder's path in front, because the tool prints the
 * path it was given. Status 0 is success, 1 a refused or unreadable input, 2 bad usage. The tests
 * that go through a table of cases keep one folder for the whole table, so a file from one case is
 * still there in the next. Two tests also load a catalogue through decodeCatalogue and loadTable,
 * to compare the tool's view of it with the library's.
 */
#include "data/catalogue.h"
#include "data/files.h"
#include "support.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace mirelune;

namespace {

const QByteArray kMark(kHeaderMarkLength, '*');
// The UTF-8 byte-order mark: readSource drops it from a source, and encode puts it before a
// catalogue written in UTF-8.
const QByteArray kBom = "\xEF\xBB\xBF";

struct ToolRun {
    // The exit code, or -1 after a crash, which no expected status (0, 1 or 2) can match.
    int status;
    QString out;
    QString err;
};

// The arguments go to the process as a list, with no shell between, so spaces, asterisks and
// Japanese text need no quoting. Both streams are read once the process has ended and are kept
// apart, since problems go to standard error and the summary to standard output.
ToolRun tool(const QStringList& args)
{
    QProcess process;
    process.start(TOOL, args);
    process.waitForFinished();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// The lines e1 to eN, all different so that none is reported as a duplicate. Each ends in a line
// feed, so more lines can follow directly.
QByteArray entries(int count)
{
    QByteArray lines;
    for (int i = 1; i <= count; ++i)
        lines += "e" + QByteArray::number(i) + "\n";
    return lines;
}

} // namespace

// encode refuses what check refuses, with the same messages, and writes nothing: an empty line
// would hide the entries after it.
TEST(CatalogueTool, CheckNamesTheLineOfEveryKindOfProblemAndEncodeRefusesIt)
{
    QByteArray tooMany;
    for (int c = 0; c <= kCategoryCount; ++c)
        tooMany += kMark + "c" + QByteArray::number(c) + "\nx" + QByteArray::number(c) + "\n";
    struct Case {
        QByteArray source;
        // Starts with the file's name, so that folder.file(message) gives the whole line as the
        // tool prints it, path included.
        QString message;
    };
    // A source may have further problems beside the one named: the empty one still counts as a
    // single empty line, so it is also told as an empty line and as an entry before the first
    // category. A category without entries is found only at the next header or at the end, yet is
    // reported on the line before that header or on the last line.
    const Case cases[] = {
        {"(^^)\n" + kMark + "A\nx\n", "src.txt:1: entry before the first category"},
        {kMark + "A\na\n\nb\n", "src.txt:3: empty line"},
        {kMark + "A\n a\n", "src.txt:2: leading or trailing space"},
        {kMark + "A\na \n", "src.txt:2: leading or trailing space"},
        {kMark + "A\na\tb\n", "src.txt:2: tab or control character"},
        {kMark + "A\na\n" + kMark + "B\na\n", "src.txt:4: duplicate of line 2"},
        {kMark + "\na\n", "src.txt:1: category without a name"},
        {kMark + " A\na\n", "src.txt:1: space around the category's name"},
        {kMark + "A\u3000\na\n", "src.txt:1: space around the category's name"},
        {kMark + "A\tB\na\n", "src.txt:1: tab or control character"},
        // One asterisk short: an entry of the category before; one too many: a category named
        // "*B"; a row of asterisks alone.
        {kMark + "A\na\n" + kMark.first(39) + "B\nb\n",
         "src.txt:3: starts with 39 asterisks; a category's header starts with exactly 40"},
        {kMark + "A\na\n*" + kMark + "B\nb\n",
         "src.txt:3: starts with 41 asterisks; a category's header starts with exactly 40"},
        {kMark + "A\na\n" + kMark.first(20) + "\n",
         "src.txt:3: starts with 20 asterisks; a category's header starts with exactly 40"},
        {kMark + "A\n" + kMark + "B\nb\n", "src.txt:1: category without entries"},
        {kMark + "A\n", "src.txt:1: category without entries"},
        {kMark + "A\n" + entries(201), "src.txt:202: more than 200 entries in a category"},
        {tooMany, QString("src.txt:%1: more than 101 categories").arg(2 * kCategoryCount + 1)},
        {kMark + "A\n\xFF\xFE\n", "src.txt:2: not valid UTF-8"},
        {kMark + "A\na\nb\nc\xFF\n", "src.txt:4: not valid UTF-8"},
        {kBom + kMark + "A\na\xE3\x81\r\nb\n", "src.txt:2: not valid UTF-8"},
        {"", "src.txt:1: no category"},
    };
    TempFolder folder;
    // A destination that already exists: a refused encode must leave its content alone, just as it
    // must not create new.hed.
    folder.write("old.hed", "old");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        folder.write("src.txt", c.source);
        const ToolRun run = tool({"check", folder.file("src.txt")});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.contains(folder.file(c.message))) << run.err.toStdString();

        for (const char* dest : {"new.hed", "old.hed"}) {
            const ToolRun encode = tool({"encode", folder.file("src.txt"), folder.file(dest)});
            EXPECT_EQ(encode.status, 1);
            // Both commands print what readSource found, through passes(), so the texts must be
            // identical and not merely alike.
            EXPECT_EQ(encode.err, run.err);
        }
        EXPECT_FALSE(folder.exists("new.hed"));
        EXPECT_EQ(folder.read("old.hed"), "old");
    }

    // Asterisks that are plainly an entry's, and spaces inside a name, are no problem.
    folder.write("src.txt",
                 kMark + "A B\n" + entries(199) + kMark.first(19) + "\n" + kMark + "B\n*(^^)*\n");
    // Sits right at the limits: 19 asterisks are one fewer than the 20 that count as a mistyped
    // header, and with the 199 entries before it that line is the 200th of its category, the most
    // allowed. The one entry of B makes 201 in all.
    const ToolRun clean = tool({"check", folder.file("src.txt")});
    EXPECT_EQ(clean.status, 0) << clean.err.toStdString();
    EXPECT_EQ(clean.err, "");
    EXPECT_EQ(clean.out, folder.file("src.txt") + ": 2 categories, 201 entries\n");
}

// A word file is checked against the catalogue it is for: each problem with its line, every
// one of them told.
TEST(CatalogueTool, CheckTellsWhatIsWrongWithAWordFile)
{
    // The two categories share no entry, so a word section under the wrong one can be told from a
    // right one.
    const QByteArray source = kMark + "笑う\n(´∀｀)\n(^^)\n" + kMark + "泣く\n(´；ω；｀)\n";
    struct Case {
        QByteArray words;
        QString message;
    };
    const Case cases[] = {
        {"[怒る]\nおこる\n", "words.txt:1: no category '怒る' in the catalogue"},
        {"[笑う]\nわらう\n> (ToT)\nえーん\n", "words.txt:3: no entry '(ToT)' in its category"},
        {"[泣く]\nなく\n> (^^)\nにこ\n", "words.txt:3: no entry '(^^)' in its category"},
        {"[笑う]\nえがお,,わらう\n",
         "words.txt:2: empty word (two commas together, or one at the start of a line)"},
        {"[笑う]\nえがお\nわらう、エガオ\n", "words.txt:3: duplicate word 'エガオ'"},
        {"[笑う]\nわらう\n[泣く]\nなく\n[笑う]\nにこ\n",
         "words.txt:5: words for '笑う' given twice"},
        {"えがお\n[笑う]\nわらう\n", "words.txt:1: words before the first [category]"},
        {"[]\nわらう\n", "words.txt:1: [] without a category's name"},
        {"[笑う]\n[泣く]\nなく\n", "words.txt:1: no words for '笑う'"},
        {"[笑う]\nわらう\n[泣く]\n\xFF\xFE\n", "words.txt:4: not valid UTF-8"},
        {"", "words.txt:1: empty word file"},
        {"\n\n", "words.txt:1: empty word file"},
    };
    TempFolder folder;
    // Written once and free of problems, so a status of 1 below comes from the word file.
    folder.write("src.txt", source);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        folder.write("words.txt", c.words);
        const ToolRun run = tool({"check", folder.file("src.txt"), folder.file("words.txt")});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.contains(folder.file(c.message))) << run.err.toStdString();
    }
    // Sections may come in another order than the catalogue's. The three words are なく, わらう and にこ;
    // the last belongs to the entry (^^), which is counted apart from the two categories.
    folder.write("words.txt", "[泣く]\nなく\n[笑う]\nわらう\n> (^^)\nにこ\n");
    const ToolRun clean = tool({"check", folder.file("src.txt"), folder.file("words.txt")});
    EXPECT_EQ(clean.status, 0) << clean.err.toStdString();
    EXPECT_EQ(clean.err, "");
    // Only the end is compared, as the summary of the source is printed before that of the word
    // file.
    EXPECT_TRUE(
        clean.out.endsWith(folder.file("words.txt") + ": 3 words for 2 categories and 1 entry\n"))
        << clean.out.toStdString();
    // A word file that cannot be read fails the check, even with a source that passes.
    EXPECT_EQ(tool({"check", folder.file("src.txt"), folder.file("none.txt")}).status, 1);
}

// Compares the catalogue with bytes written out by hand before decoding it, so that an error made
// alike in both directions cannot cancel itself out.
TEST(CatalogueTool, EncodeDecodeRoundTripsEveryTrickyByte)
{
    // Backslash, tilde, full-width wave dash, half-width katakana, and a last line whose CR LF
    // the encoder leaves out.
    const QByteArray source = kMark + "ｷﾀ\n\\(^o^)/~\n(-_-;)\xEF\xBD\x9E\nｷﾀ━(ﾟ∀ﾟ)━!\n";
    TempFolder folder;
    folder.write("src.txt", source);
    ASSERT_EQ(tool({"encode", folder.file("src.txt"), folder.file("data.hed")}).status, 0);

    // Half-width katakana take one byte each, the backslash and tilde stay ASCII, and 81 60 stands
    // for U+FF5E. A table that pairs 81 60 with U+301C instead, as some for Shift JIS do, would
    // break the way back.
    QByteArray expected = kMark + "\xB7\xC0\r\n\\(^o^)/~\r\n(-_-;)\x81\x60\r\n"
                                  "\xB7\xC0\x84\xAA(\xDF\x81\xCD\xDF)\x84\xAA!";
    // Complementing twice gives the first bytes back, so the same call serves to write and to read
    // a catalogue.
    complementBytes(expected);
    EXPECT_EQ(folder.read("data.hed"), expected);

    ASSERT_EQ(tool({"decode", folder.file("data.hed"), folder.file("back.txt")}).status, 0);
    // The source ends in a line feed that the catalogue lacks; decode adds it again.
    EXPECT_EQ(folder.read("back.txt"), source);
}

// Windows editors start UTF-8 files with a byte-order mark, which is no part of the first
// header's name.
TEST(CatalogueTool, ByteOrderMarkIsSkipped)
{
    // Has CR LF as well: a carriage return left at a line's end would be reported as a control
    // character.
    const QByteArray source = kMark + "A\r\n(^^)\r\n";
    TempFolder folder;
    folder.write("plain.txt", source);
    // Were the mark kept, the first line would not begin with an asterisk, and so would be taken
    // for an entry before the first category.
    folder.write("bom.txt", kBom + source);
    for (const char* name : {"plain", "bom"}) {
        SCOPED_TRACE(name);
        const QString src = folder.file(QString(name) + ".txt");
        const ToolRun check = tool({"check", src});
        EXPECT_EQ(check.status, 0) << check.err.toStdString();
        EXPECT_EQ(check.out.toStdString(), (src + ": 1 category, 1 entry\n").toStdString());
        EXPECT_EQ(tool({"encode", src, folder.file(QString(name) + ".hed")}).status, 0);
    }
    // The mark does not decide the encoding written: all characters fit code page 932, so both
    // sources give the same catalogue.
    EXPECT_EQ(folder.read("bom.hed"), folder.read("plain.hed"));
    // Two empty results would be equal too.
    EXPECT_FALSE(folder.read("plain.hed").isEmpty());
}

// Asked for code page 932, check names each character it cannot hold, by line, column
// (characters, from 1) and code point; encode refuses them and writes nothing.
TEST(CatalogueTool, CodePage932NamesEveryCharacterItCannotHold)
{
    struct Case {
        const char* what;
        QByteArray source;
        // All the messages expected, in order: the whole of standard error is compared, so one
        // message too many fails as well.
        QStringList messages;
    };
    // Columns count characters, not UTF-16 units: after "ab", U+1F600 is column 3 and, though it
    // takes two units, the next character is column 4. A category's name begins after the 40
    // asterisks, so its first character is column 41.
    const Case cases[] = {
        {"a heart in an entry",
         kMark + "A\n(\xE2\x99\xA1)\n",
         {"src.txt:2: column 2: U+2661 (\xE2\x99\xA1) has no code in code page 932"}},
        {"each character of a bear, katakana and ASCII between them fit",
         kMark + "A\n\xCA\x95\xE2\x80\xA2\xE1\xB4\xA5\xE3\x83\x84 x\n",
         {"src.txt:2: column 1: U+0295 (\xCA\x95) has no code in code page 932",
          "src.txt:2: column 2: U+2022 (\xE2\x80\xA2) has no code in code page 932",
          "src.txt:2: column 3: U+1D25 (\xE1\xB4\xA5) has no code in code page 932"}},
        {"beyond the first plane: one column, five digits",
         kMark + "A\nab\xF0\x9F\x98\x80\xE2\x9C\xA7\n",
         {"src.txt:2: column 3: U+1F600 (\xF0\x9F\x98\x80) has no code in code page 932",
          "src.txt:2: column 4: U+2727 (\xE2\x9C\xA7) has no code in code page 932"}},
        {"a combining mark",
         kMark + "A\n( \xCD\xA1\xC2\xB0)\n",
         {"src.txt:2: column 3: U+0361 (\xCD\xA1) has no code in code page 932"}},
        {"a category's name: columns of the whole line",
         kMark + "\xE2\x9C\xA7\na\n",
         {"src.txt:1: column 41: U+2727 (\xE2\x9C\xA7) has no code in code page 932"}},
        {"a byte-order mark is no column",
         kBom + kMark + "A\n\xE0\xB9\x91\n",
         {"src.txt:2: column 1: U+0E51 (\xE0\xB9\x91) has no code in code page 932"}},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        folder.write("src.txt", c.source);
        const ToolRun run = tool({"check", "--encoding=cp932", folder.file("src.txt")});
        EXPECT_EQ(run.status, 1);
        QString expected;
        for (const QString& message : c.messages)
            expected += folder.file(message) + "\n";
        EXPECT_EQ(run.err.toStdString(), expected.toStdString());
        const ToolRun encode =
            tool({"encode", "--encoding=cp932", folder.file("src.txt"), folder.file("new.hed")});
        EXPECT_EQ(encode.status, 1);
        EXPECT_EQ(encode.err, run.err);
        EXPECT_FALSE(folder.exists("new.hed"));

        // Left to choose, or asked for UTF-8, both pass: UTF-8 holds them all.
        for (const char* option : {"--encoding=auto", "--encoding=utf-8"}) {
            const ToolRun check = tool({"check", option, folder.file("src.txt")});
            EXPECT_EQ(check.status, 0) << check.err.toStdString();
            // The suffix shows that automatic choice went to UTF-8 because of the character that
            // does not fit.
            EXPECT_TRUE(check.out.endsWith(", in UTF-8\n")) << check.out.toStdString();
        }
    }
}

// Code page 932 while every character fits, UTF-8 after a byte-order mark otherwise, either
// when asked; decode gives the source back from both.
TEST(CatalogueTool, EncodeChoosesTheEncodingAndDecodeGivesTheSourceBack)
{
    const QByteArray classic = kMark + "\xE7\x8C\xAB\n(=^\xE3\x83\xBB^=)\n";
    const QByteArray modern = kMark + "\xE3\x81\x8F\xE3\x81\xBE\n\xCA\x95\xE2\x80\xA2\xE1\xB4\xA5"
                                      "\xE2\x80\xA2\xCA\x94\n\xC2\xAF\\_(\xE3\x83\x84)_/\xC2\xAF\n";
    const QByteArray classicCp932 = kMark + "\x94\x4C\r\n(=^\x81\x45^=)";
    // What encode should write in UTF-8: the mark, CR LF between lines, and nothing after the last
    // one, hence the final line feed cut off. chopped() returns a copy, so the case's source stays
    // as it is.
    auto utf8 = [&](const QByteArray& source) {
        return kBom + source.chopped(1).replace("\n", "\r\n");
    };
    struct Case {
        const char* what;
        QByteArray source;
        // Null leaves the option out, which means the automatic choice.
        const char* option;
        QByteArray decoded; // the catalogue's decoded text
    };
    const Case cases[] = {
        {"all fits: code page 932", classic, nullptr, classicCp932},
        {"all fits, asked for code page 932", classic, "--encoding=cp932", classicCp932},
        {"all fits, asked for UTF-8", classic, "--encoding=utf-8", utf8(classic)},
        {"beyond code page 932: UTF-8", modern, nullptr, utf8(modern)},
        {"beyond code page 932, asked for UTF-8", modern, "--encoding=utf-8", utf8(modern)},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        folder.write("src.txt", c.source);
        QStringList args{"encode", folder.file("src.txt"), folder.file("data.hed")};
        // The option must come right after the command, as the tool looks for it only before the
        // file names.
        if (c.option)
            args.insert(1, c.option);
        const ToolRun run = tool(args);
        // Stops here on failure, because data.hed from the case before would otherwise be read in
        // place of this one's.
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        QByteArray decoded = folder.read("data.hed");
        complementBytes(decoded);
        // As hexadecimal, a mismatch shows which bytes differ even where they are no readable
        // text.
        EXPECT_EQ(decoded.toHex(' '), c.decoded.toHex(' '));

        ASSERT_EQ(tool({"decode", folder.file("data.hed"), folder.file("back.txt")}).status, 0);
        EXPECT_EQ(folder.read("back.txt"), c.source);

        // And the program reads it as the source has it.
        decodeCatalogue(folder.file("data.hed"), folder.file("data"));
        // A new table for each case, so no entries of an earlier catalogue can stand in for
        // missing ones.
        CatalogueTable table;
        loadTable(folder.file("data"), table);
        // Category 0 is the source's only one, so its entries are all that follows the header
        // line. join() puts no line feed after the last entry, so one is added.
        EXPECT_EQ(visibleEntries(table, 0).join("\n").toUtf8() + "\n",
                  c.source.sliced(c.source.indexOf('\n') + 1));
    }
}

// Tells the two failures apart: 1 when a file cannot be read, 2 when the command line itself is
// wrong.
TEST(CatalogueTool, MissingInputAndBadUsageFail)
{
    TempFolder folder;
    EXPECT_EQ(tool({"check", folder.file("none.txt")}).status, 1);
    EXPECT_EQ(tool({"encode", folder.file("none.txt"), folder.file("x")}).status, 1);
    EXPECT_EQ(tool({"frobnicate"}).status, 2);
    folder.write("src.txt", kMark + "A\na\n");
    // The source exists and would pass, so the unknown encoding alone is what is refused.
    EXPECT_EQ(tool({"check", "--encoding=latin1", folder.file("src.txt")}).status, 2);
    // decode takes no option, since it finds the encoding from the catalogue: the option counts as
    // a third argument, and usage is printed before any file is opened.
    EXPECT_EQ(tool({"decode", "--encoding=cp932", folder.file("a"), folder.file("b")}).status, 2);
}

// Ties the shipped catalogue to its source and word file: after a change to the source the
// catalogue must be encoded again, or this fails.
TEST(ShippedCatalogue, DecodesToItsSourceAndLoadsEveryCategory)
{
    const QByteArray source = readFileBytes(SHIPPED_SOURCE);
    EXPECT_EQ(tool({"check", SHIPPED_SOURCE}).status, 0);
    EXPECT_EQ(tool({"check", SHIPPED_SOURCE, SHIPPED_WORDS}).status, 0);

    TempFolder folder;
    ASSERT_EQ(tool({"decode", SHIPPED_CATALOGUE, folder.file("back.txt")}).status, 0);
    // Byte for byte, so the shipped source itself must have plain line feeds, one at its end, and
    // no byte-order mark.
    EXPECT_EQ(folder.read("back.txt"), source);

    decodeCatalogue(SHIPPED_CATALOGUE, folder.file("data"));
    CatalogueTable table;
    const QStringList names = loadTable(folder.file("data"), table);
    // Headers are counted by the mark after a line feed, so asterisks inside a line do not count;
    // a header on the first line has no line feed before it and is added separately.
    EXPECT_EQ(names.size(), source.count("\n" + kMark) + (source.startsWith(kMark) ? 1 : 0));
    for (int c = 0; c < names.size(); ++c)
        EXPECT_FALSE(visibleEntries(table, c).first().isEmpty()) << names[c].toStdString();
}
