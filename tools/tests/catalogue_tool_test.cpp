#include "data/catalogue.h"
#include "data/files.h"
#include "support.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace mirelune;

namespace {

const QByteArray kMark(kHeaderMarkLength, '*');
const QByteArray kBom = "\xEF\xBB\xBF";

struct ToolRun {
    int status;
    QString out;
    QString err;
};

ToolRun tool(const QStringList& args)
{
    QProcess process;
    process.start(TOOL, args);
    process.waitForFinished();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

QByteArray entries(int count)
{
    QByteArray lines;
    for (int i = 1; i <= count; ++i)
        lines += "e" + QByteArray::number(i) + "\n";
    return lines;
}

} // namespace

// encode refuses what check refuses, with the same messages, and writes nothing: an emoji
// would become U+FFFD, an empty line would hide the entries after it.
TEST(CatalogueTool, CheckNamesTheLineOfEveryKindOfProblemAndEncodeRefusesIt)
{
    QByteArray tooMany;
    for (int c = 0; c <= kCategoryCount; ++c)
        tooMany += kMark + "c" + QByteArray::number(c) + "\nx" + QByteArray::number(c) + "\n";
    struct Case {
        QByteArray source;
        QString message;
    };
    const Case cases[] = {
        {"(^^)\n" + kMark + "A\nx\n", "src.txt:1: entry before the first category"},
        {kMark + "A\na\n\nb\n", "src.txt:3: empty line"},
        {kMark + "A\n a\n", "src.txt:2: leading or trailing space"},
        {kMark + "A\na \n", "src.txt:2: leading or trailing space"},
        {kMark + "A\na\tb\n", "src.txt:2: tab or control character"},
        {kMark + "A\n(\xE2\x99\xA1)\n", "src.txt:2: not representable in code page 932"},
        {kMark + "A\n\xF0\x9F\x98\x80\n", "src.txt:2: not representable in code page 932"},
        {kMark + "A\na\n" + kMark + "B\na\n", "src.txt:4: duplicate of line 2"},
        {kMark + "\na\n", "src.txt:1: category without a name"},
        {kMark + " A\na\n", "src.txt:1: space around the category's name"},
        {kMark + "A\u3000\na\n", "src.txt:1: space around the category's name"},
        {kMark + "A\tB\na\n", "src.txt:1: tab or control character"},
        {kMark + "\xF0\x9F\x98\xBA\na\n", "src.txt:1: not representable in code page 932"},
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
            EXPECT_EQ(encode.err, run.err);
        }
        EXPECT_FALSE(folder.exists("new.hed"));
        EXPECT_EQ(folder.read("old.hed"), "old");
    }

    // Asterisks that are plainly an entry's, and spaces inside a name, are no problem.
    folder.write("src.txt",
                 kMark + "A B\n" + entries(199) + kMark.first(19) + "\n" + kMark + "B\n*(^^)*\n");
    const ToolRun clean = tool({"check", folder.file("src.txt")});
    EXPECT_EQ(clean.status, 0) << clean.err.toStdString();
    EXPECT_EQ(clean.err, "");
    EXPECT_EQ(clean.out, folder.file("src.txt") + ": 2 categories, 201 entries\n");
}

// A word file is checked against the catalogue it is for: each problem with its line, every
// one of them told.
TEST(CatalogueTool, CheckTellsWhatIsWrongWithAWordFile)
{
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
    folder.write("src.txt", source);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        folder.write("words.txt", c.words);
        const ToolRun run = tool({"check", folder.file("src.txt"), folder.file("words.txt")});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.contains(folder.file(c.message))) << run.err.toStdString();
    }
    folder.write("words.txt", "[泣く]\nなく\n[笑う]\nわらう\n> (^^)\nにこ\n");
    const ToolRun clean = tool({"check", folder.file("src.txt"), folder.file("words.txt")});
    EXPECT_EQ(clean.status, 0) << clean.err.toStdString();
    EXPECT_EQ(clean.err, "");
    EXPECT_TRUE(
        clean.out.endsWith(folder.file("words.txt") + ": 3 words for 2 categories and 1 entry\n"))
        << clean.out.toStdString();
    EXPECT_EQ(tool({"check", folder.file("src.txt"), folder.file("none.txt")}).status, 1);
}

TEST(CatalogueTool, EncodeDecodeRoundTripsEveryTrickyByte)
{
    // Backslash, tilde, full-width wave dash, half-width katakana, and a last line whose CR LF
    // the encoder leaves out.
    const QByteArray source = kMark + "ｷﾀ\n\\(^o^)/~\n(-_-;)\xEF\xBD\x9E\nｷﾀ━(ﾟ∀ﾟ)━!\n";
    TempFolder folder;
    folder.write("src.txt", source);
    ASSERT_EQ(tool({"encode", folder.file("src.txt"), folder.file("data.hed")}).status, 0);

    QByteArray expected = kMark + "\xB7\xC0\r\n\\(^o^)/~\r\n(-_-;)\x81\x60\r\n"
                                  "\xB7\xC0\x84\xAA(\xDF\x81\xCD\xDF)\x84\xAA!";
    complementBytes(expected);
    EXPECT_EQ(folder.read("data.hed"), expected);

    ASSERT_EQ(tool({"decode", folder.file("data.hed"), folder.file("back.txt")}).status, 0);
    EXPECT_EQ(folder.read("back.txt"), source);
}

// Windows editors start UTF-8 files with a byte-order mark, which is no part of the first
// header's name.
TEST(CatalogueTool, ByteOrderMarkIsSkipped)
{
    const QByteArray source = kMark + "A\r\n(^^)\r\n";
    TempFolder folder;
    folder.write("plain.txt", source);
    folder.write("bom.txt", kBom + source);
    for (const char* name : {"plain", "bom"}) {
        SCOPED_TRACE(name);
        const QString src = folder.file(QString(name) + ".txt");
        const ToolRun check = tool({"check", src});
        EXPECT_EQ(check.status, 0) << check.err.toStdString();
        EXPECT_EQ(check.out.toStdString(), (src + ": 1 category, 1 entry\n").toStdString());
        EXPECT_EQ(tool({"encode", src, folder.file(QString(name) + ".hed")}).status, 0);
    }
    EXPECT_EQ(folder.read("bom.hed"), folder.read("plain.hed"));
    EXPECT_FALSE(folder.read("plain.hed").isEmpty());
}

TEST(CatalogueTool, MissingInputAndBadUsageFail)
{
    TempFolder folder;
    EXPECT_EQ(tool({"check", folder.file("none.txt")}).status, 1);
    EXPECT_EQ(tool({"encode", folder.file("none.txt"), folder.file("x")}).status, 1);
    EXPECT_EQ(tool({"frobnicate"}).status, 2);
}

TEST(ShippedCatalogue, DecodesToItsSourceAndLoadsEveryCategory)
{
    const QByteArray source = readFileBytes(SHIPPED_SOURCE);
    EXPECT_EQ(tool({"check", SHIPPED_SOURCE}).status, 0);
    EXPECT_EQ(tool({"check", SHIPPED_SOURCE, SHIPPED_WORDS}).status, 0);

    TempFolder folder;
    ASSERT_EQ(tool({"decode", SHIPPED_CATALOGUE, folder.file("back.txt")}).status, 0);
    EXPECT_EQ(folder.read("back.txt"), source);

    decodeCatalogue(SHIPPED_CATALOGUE, folder.file("data"));
    CatalogueTable table;
    const QStringList names = loadTable(folder.file("data"), table);
    EXPECT_EQ(names.size(), source.count("\n" + kMark) + (source.startsWith(kMark) ? 1 : 0));
    for (int c = 0; c < names.size(); ++c)
        EXPECT_FALSE(visibleEntries(table, c).first().isEmpty()) << names[c].toStdString();
}
