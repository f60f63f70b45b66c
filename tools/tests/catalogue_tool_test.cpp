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

// Run in the locale given: English messages by default, whatever the tests' own locale.
ToolRun tool(const QStringList& args, const QString& locale = "C.UTF-8")
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("LANGUAGE");
    env.insert("LC_ALL", locale);
    process.setProcessEnvironment(env);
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

// Under a Japanese locale every message is Japanese; the file names and numbers are kept.
TEST(CatalogueTool, SpeaksJapaneseUnderAJapaneseLocale)
{
    TempFolder folder;
    folder.write("src.txt", kMark + "A\na\n\n" + kMark.first(39) + "\n");
    const QString src = folder.file("src.txt");
    const struct {
        QStringList args;
        int status;
        QString out;
        QString err;
    } cases[] = {
        {{"check", src},
         1,
         "",
         src + ":3: 空の行です\n" + src +
             ":4: アスタリスク 39 個で始まっています。分類の見出しはちょうど 40 個で始まります\n"},
        {{"check", folder.file("none.txt")},
         1,
         "",
         "mirelune-catalogue: " + folder.file("none.txt") + ": ファイルがありません\n"},
        {{"check", folder.path()},
         1,
         "",
         "mirelune-catalogue: " + folder.path() + ": 通常のファイルではなくフォルダーです\n"},
        {{"frobnicate"}, 2, "", "使い方: mirelune-catalogue encode 元のテキスト 出力先\n"},
        // The system's words, as Qt's translations (qt6-translations-l10n) have them.
        {{"decode", SHIPPED_CATALOGUE, folder.file("none/back.txt")},
         1,
         "",
         "mirelune-catalogue: " + folder.file("none/back.txt") +
             ": そのようなファイルやディレクトリはありません\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ToolRun run = tool(c.args, "ja_JP.UTF-8");
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_TRUE(run.err.startsWith(c.err)) << run.err.toStdString();
    }
    folder.write("good.txt", kMark + "A\na\nb\n");
    EXPECT_EQ(tool({"check", folder.file("good.txt")}, "ja_JP.UTF-8").out,
              folder.file("good.txt") + ": 1 分類、顔文字 2 個\n");
    EXPECT_EQ(tool({"check", folder.file("none.txt")}, "en_GB.UTF-8").err,
              "mirelune-catalogue: " + folder.file("none.txt") + ": file not found\n");
}

TEST(ShippedCatalogue, DecodesToItsSourceAndLoadsEveryCategory)
{
    const QByteArray source = readFileBytes(SHIPPED_SOURCE);
    EXPECT_EQ(tool({"check", SHIPPED_SOURCE}).status, 0);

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
