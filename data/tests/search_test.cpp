#include "data/catalogue.h"
#include "data/files.h"
#include "data/readings.h"
#include "data/search.h"
#include "support.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

using namespace mirelune;

namespace {

const QString kMark(kHeaderMarkLength, u'*');

// A table loaded from decoded lines, as the start-up loads it, and the index over it.
struct Searched {
    explicit Searched(const QStringList& lines, const Readings& readings = {})
    {
        TempFolder folder;
        folder.write("data", toNarrow(lines.join("\r\n")));
        names = loadTable(folder.file("data"), table);
        index.emplace(table, names, readings);
    }
    QStringList find(const QString& query) const { return index->find(query); }

    CatalogueTable table;
    QStringList names;
    std::optional<SearchIndex> index;
};

const QStringList kCatalogue{
    kMark + "猫", "ﾆｬｰ(=^・^=)",   "にゃん",   "(=^・^=)", "ＣＡＴ",     kMark + "犬",
    "ワン!",      "ニャ? (・ω・)", "(=^・^=)", "",         "隠れたニャ", kMark + "空",
};

} // namespace

TEST(Search, FoldsWhatTypingDoesNotTellApart)
{
    struct Case {
        QString text;
        QString folded;
    };
    const Case cases[] = {
        {"ﾆｬ", "にゃ"},                              // half-width katakana
        {"ニャ", "にゃ"},                            // full-width katakana
        {"にゃ", "にゃ"},                            // hiragana as it is
        {"ｶﾞｯﾂ", "がっつ"},                          // a separate voiced mark joins its kana
        {"ﾊﾟｰﾃｨｰ", "ぱーてぃー"},                    // semi-voiced; the long mark stays a long mark
        {"ヴァヵヶ", "ゔぁゕゖ"},                    // the last kana with hiragana twins
        {"ヽヾ", "ゝゞ"},                            // iteration marks
        {"ヷ", "ヷ"},                                // no hiragana twin: left alone
        {"゜∀゛", QStringLiteral(u"\u309A∀\u3099")}, // spacing marks: no space before the mark
        {"ﾟ∀ﾞ", QStringLiteral(u"\u309A∀\u3099")},
        {"(´･ω･`)￣", QStringLiteral(u"(\u0301・ω・`)\u0304")},
        {"( ﾟ\u3000゜", QStringLiteral(u"( \u309A \u309A")}, // the text's own spaces stay
        {"ＣＡＴ Cat", "cat cat"},                           // full-width and case
        {"（＾ｏ＾）／～", "(^o^)/~"},                       // full-width punctuation
        {"ÄÖÜΣ", "äöüσ"},                                    // case beyond ASCII
        {"猫", "猫"},                                        // kanji untouched
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(foldForSearch(c.text), c.folded) << c.text.toStdString();
    EXPECT_NE(foldForSearch(u"ぱ"), foldForSearch(u"は")); // marks are not folded away
}

TEST(Search, FindsAcrossCategoriesInCatalogueOrderEachTextOnce)
{
    const Searched s(kCatalogue);
    const QStringList nya{"ﾆｬｰ(=^・^=)", "にゃん", "ニャ? (・ω・)"};
    for (const char* query : {"ﾆｬ", "ニャ", "にゃ"})
        EXPECT_EQ(s.find(query), nya) << query; // not the hidden entry
    EXPECT_EQ(s.find("(=^"), QStringList({"ﾆｬｰ(=^・^=)", "(=^・^=)"}));
    EXPECT_EQ(s.find("cat"), QStringList({"ＣＡＴ"}));
    EXPECT_EQ(s.find("!"), QStringList({"ワン!"}));
    EXPECT_EQ(s.find(""), QStringList());
    EXPECT_EQ(s.find(QString(QChar(0xFFFF))), QStringList()); // what ends each text inside
    EXPECT_EQ(s.find("ぬ"), QStringList());
}

TEST(Search, FindsWhatAnEntryHoldsAsItStands)
{
    const Searched s(
        {kMark + "顔", "(ﾟ∀ﾟ)ｹﾞﾗｹﾞﾗ", "( ゜∀゜)", "(´･ω･`)", "ｶﾞｯﾂ", "ガッツ", "ﾊﾟﾊﾟ", "ばば"});
    struct Case {
        const char* query;
        QStringList found;
    };
    const Case cases[] = {
        {"ｹ", {"(ﾟ∀ﾟ)ｹﾞﾗｹﾞﾗ"}}, // a kana whose mark stands apart in the entry
        {"ｶ", {"ｶﾞｯﾂ"}},        // but not one written with its mark: か is not が
        {"ガ", {"ｶﾞｯﾂ", "ガッツ"}},
        {"げら", {"(ﾟ∀ﾟ)ｹﾞﾗｹﾞﾗ"}},
        {"ﾟ", {"(ﾟ∀ﾟ)ｹﾞﾗｹﾞﾗ", "( ゜∀゜)", "ﾊﾟﾊﾟ"}},
        {"゜∀゜", {"(ﾟ∀ﾟ)ｹﾞﾗｹﾞﾗ", "( ゜∀゜)"}}, // half-width and spacing marks alike
        {"ﾞ", {"(ﾟ∀ﾟ)ｹﾞﾗｹﾞﾗ", "ｶﾞｯﾂ"}},
        {"は", {"ﾊﾟﾊﾟ"}}, // as written there, but not in ばば
        {"ぱぱ", {"ﾊﾟﾊﾟ"}},
        {" ", {"( ゜∀゜)"}}, // only a space of the entry's own
        {"(\u0301", {"(´･ω･`)"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.find(QString::fromUtf8(c.query)), c.found) << c.query;
}

TEST(Search, ACategoryFoundByItsNameShowsItsVisibleEntries)
{
    const Searched s(kCatalogue);
    EXPECT_EQ(s.find("猫"), QStringList({"ﾆｬｰ(=^・^=)", "にゃん", "(=^・^=)", "ＣＡＴ"}));
    // Its copy of a text shown earlier in another category's results counts once, where the
    // text first comes.
    EXPECT_EQ(s.find("犬"), QStringList({"ワン!", "ニャ? (・ω・)", "(=^・^=)"}));
    EXPECT_EQ(s.find("空"), QStringList()); // its one empty row is nothing to show
}

TEST(Search, OnlyTheCategoriesAUserCanPickAreSearched)
{
    QStringList lines;
    for (int c = 0; c <= kCategoryCount; ++c)
        lines += {kMark + "カテゴリ" + QString::number(c), "顔" + QString::number(c)};
    lines.removeLast(); // the 102nd category cannot hold an entry
    const Searched s(lines);
    ASSERT_EQ(s.names.size(), kCategoryCount + 1);
    EXPECT_EQ(s.find("かてごり101"), QStringList());
    EXPECT_EQ(s.find("かてごり100"), QStringList({"顔100"}));
    EXPECT_EQ(s.find("かてごり"), s.find("顔"));
    EXPECT_EQ(s.find("顔").size(), kCategoryCount);
}

TEST(Search, ReadingsFindTheirTexts)
{
    const Readings readings = [](const QString& text) {
        return text.contains("猫") ? QStringList{QString(text).replace("猫", "ネコ")}
                                   : QStringList();
    };
    const Searched s({kMark + "猫", "(=^・^=)", kMark + "犬", "猫と犬"}, readings);
    EXPECT_EQ(s.find("ねこ"), QStringList({"(=^・^=)", "猫と犬"}));
    EXPECT_EQ(s.find("ﾈｺと"), QStringList({"猫と犬"}));
    EXPECT_EQ(s.find("猫"), QStringList({"(=^・^=)", "猫と犬"}));
}

TEST(Search, KanjiAreReadByTheDictionary)
{
    EXPECT_EQ(kanjiReadings("(=^・^=)"), QStringList());
    EXPECT_TRUE(kanjiReadings("猫").contains("ねこ"));
    const QStringList angry = kanjiReadings("怒る(｀Д´)");
    EXPECT_TRUE(angry.contains("いかる(｀Д´)")) << angry.join(' ').toStdString();
    EXPECT_TRUE(angry.contains("おこる(｀Д´)")) << angry.join(' ').toStdString();
    // The text's own braces and bars stay as they are.
    const QStringList braced = kanjiReadings("{猫|ﾈｺ}");
    EXPECT_TRUE(braced.contains("{ねこ|ﾈｺ}")) << braced.join(' ').toStdString();
    // So does a broken byte of the catalogue: a lead byte at the end, which the dictionary
    // would take together with whatever follows the text, and one before a kanji.
    const QString lead = fromNarrow("\x81");
    EXPECT_TRUE(kanjiReadings(fromNarrow("\x94\x4C\x81")).contains("ねこ" + lead));
    EXPECT_TRUE(kanjiReadings(fromNarrow("\x81 \x94\x4C")).contains(lead + " ねこ"));

    const Searched s({kMark + "猫", "(=^・^=)", kMark + "挨拶", "おはよう"}, kanjiReadings);
    EXPECT_EQ(s.find("ネコ"), QStringList({"(=^・^=)"}));
    EXPECT_EQ(s.find("あいさつ"), QStringList({"おはよう"}));
}

TEST(Search, TheDictionaryLibraryIsLoadedAtTheFirstTextWithKanji)
{
    // In a fresh run of this program, where no other test has read a text yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const auto loaded = [] {
                void* handle = dlopen("libkakasi.so.2", RTLD_LAZY | RTLD_NOLOAD);
                if (handle)
                    dlclose(handle);
                return handle != nullptr;
            };
            const bool atStart = loaded();
            const bool readingNoKanji = kanjiReadings("(=^・^=)").isEmpty() && loaded();
            const bool read = !kanjiReadings("猫").isEmpty() && loaded();
            _exit(atStart ? 3 : readingNoKanji ? 4 : read ? 0 : 5);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Search, ADictionaryThatIsNotThereGivesNoReadingsRatherThanAnEnd)
{
    // The library ends the process when it cannot open a dictionary, and it is started once a
    // process: each case runs in a fresh run of this program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempFolder folder;
    struct Case {
        const char* variable;
        QString value;
    };
    const Case cases[] = {
        {"KANWADICTPATH", folder.file("missing")},
        {"KANWADICT", folder.file("missing")},
        {"ITAIJIDICTPATH", folder.file("missing")},
        {"ITAIJIDICT", folder.file("missing")},
        {"KANWADICT", folder.path()}, // a folder is no dictionary
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        EXPECT_EXIT(
            {
                qputenv(c.variable, c.value.toLocal8Bit());
                _exit(kanjiReadings("猫").isEmpty() ? 0 : 3);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// The shipped catalogue, faces beyond code page 932 and all: every entry finds itself, whatever
// folding does to its combining marks and compatibility characters, and a mark typed alone finds
// the faces made with it.
TEST(Search, ShippedFacesAreFoundByThemselvesAndByTheirMarks)
{
    TempFolder folder;
    decodeCatalogue(SHIPPED_CATALOGUE, folder.file("data"));
    CatalogueTable table;
    const QStringList names = loadTable(folder.file("data"), table);
    const SearchIndex index(table, names);
    int entries = 0;
    for (int c = 0; c < names.size(); ++c) {
        for (const QString& entry : visibleEntries(table, c)) {
            ++entries;
            EXPECT_TRUE(index.find(entry).contains(entry)) << entry.toStdString();
        }
    }
    EXPECT_GT(entries, 3000);

    const struct {
        QString query;
        QString found;
    } cases[] = {
        {QStringLiteral(u"ᴥ"), QStringLiteral(u"ʕ•ᴥ•ʔ")},
        {QStringLiteral(u"ツ"), QStringLiteral(u"¯\\_(ツ)_/¯")},
        {QStringLiteral(u"つ"), QStringLiteral(u"¯\\_(ツ)_/¯")}, // katakana as hiragana
        {QStringLiteral(u"┻"), QStringLiteral(u"(╯°□°)╯︵ ┻━┻")},
        {QStringLiteral(u"͜ʖ"), QStringLiteral(u"( ͡° ͜ʖ ͡°)")},
        {QStringLiteral(u"ಠ"), QStringLiteral(u"ಠ_ಠ")},
        {QStringLiteral(u"•̀ㅂ•́"), QStringLiteral(u"(๑•̀ㅂ•́)و✧")},
        {QStringLiteral(u"ᗜ"), QStringLiteral(u"٩(ˊᗜˋ*)و")},
        {QStringLiteral(u"ﻌ"), QStringLiteral(u"ฅ^•ﻌ•^ฅ")},
        {QStringLiteral(u"♡"), QStringLiteral(u"(人•ᴗ•)♡")},
        {QStringLiteral(u"✧"), QStringLiteral(u"(ﾉ◕ヮ◕)ﾉ*:･ﾟ✧")},
        {QStringLiteral(u"ちゃぶ台"), QStringLiteral(u"(╯°□°)╯︵ ┻━┻")}, // the category's name
    };
    for (const auto& c : cases)
        EXPECT_TRUE(index.find(c.query).contains(c.found))
            << c.query.toStdString() << " " << c.found.toStdString();
}
