#include "data/catalogue.h"
#include "data/files.h"
#include "data/readings.h"
#include "data/search.h"
#include "data/words.h"
#include "support.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <unistd.h>

using namespace mirelune;

namespace {

const QString kMark(kHeaderMarkLength, u'*');

// A table loaded from decoded lines, as the start-up loads it, and the index over it.
struct Searched {
    explicit Searched(const QStringList& lines, const Readings& readings = {},
                      const QString& words = {})
    {
        TempFolder folder;
        folder.write("data", toNarrow(lines.join("\r\n")));
        names = loadTable(folder.file("data"), table);
        index.emplace(table, names, readings, parseWords(words));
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

// Most texts are folded a character at a time, others normalized whole: both ways must agree.
// Every character of the plane alone and beside what normalization may join to it or put it
// after, then random texts of the characters where that happens most.
TEST(Search, FoldingACharacterAtATimeAgreesWithNormalizingTheWholeText)
{
    QStringList differing;
    const auto check = [&](const QString& text) {
        if (foldForSearch(text) != foldByNormalizing(text) && differing.size() < 20)
            differing.append(text);
    };
    const QStringList before{"ｶ", "か", "ワ", "ㄱ", "가", "´", "ﾟ", "\u0301", "A"};
    const QStringList after{"ﾞ", "ﾟ", "\u3099", "\u0301", "ㅏ", "\u1161", "\u11A8", "ｰ", "A"};
    for (char32_t u = 1; u < 0x10000; ++u) {
        const QChar c = QChar(char16_t(u));
        if (c.isSurrogate())
            continue;
        check(QString(c));
        for (const QString& b : before)
            check(b + c);
        for (const QString& a : after)
            check(c + a);
    }
    const std::pair<char16_t, char16_t> ranges[] = {
        {0x20, 0x7E},     {0xA0, 0x17F},    {0x300, 0x36F},   {0x3000, 0x30FF},
        {0xFF00, 0xFFEF}, {0x1100, 0x11FF}, {0x3130, 0x318F}, {0xAC00, 0xAC1F},
        {0x2000, 0x206F}, {0x0B3C, 0x0B57}, {0x3300, 0x331F}};
    std::mt19937 random(1234);
    for (int n = 0; n < 50000; ++n) {
        QString text;
        for (int length = 1 + int(random() % 8); length > 0; --length) {
            const auto& [first, last] = ranges[random() % std::size(ranges)];
            text += QChar(char16_t(first + random() % (last - first + 1)));
        }
        check(text);
    }
    EXPECT_TRUE(differing.isEmpty()) << differing.join(" | ").toStdString();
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

// The desktop's search keeps the index without the table: one that views the catalogue's text
// finds what one of the table's strings finds, after the table is gone.
TEST(Search, AnIndexOfViewsFindsAsTheTablesStringsDoAfterTheTableIsGone)
{
    QStringList lines = kCatalogue;
    for (int i = 0; i < 150; ++i)
        lines.append(QString(400, u'ﾆ') + QString::number(i));
    const Searched shared(lines);
    std::optional<SearchIndex> viewed;
    {
        TempFolder folder;
        folder.write("data", toNarrow(lines.join("\r\n")));
        CatalogueTable table;
        const QStringList names = loadTable(folder.file("data"), table);
        viewed.emplace(table, names, Readings(), WordList(), SearchIndex::Texts::Viewed);
    }
    for (const QString query : {"にゃ", "(=^・^=)", "149", "ワン", "cat"})
        EXPECT_EQ(viewed->find(query), shared.find(query)) << query.toStdString();
    EXPECT_EQ(viewed->entries(2).size(), shared.index->entries(2).size());
    EXPECT_EQ(viewed->entries(2).back(), shared.index->entries(2).back());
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

TEST(Search, ACategorysEntriesAreTheTextsItShowsButAnEmptyFirstRow)
{
    const auto entries = [](const Searched& s, int category) {
        const std::span<const QString> texts = s.index->entries(category);
        return QStringList(texts.begin(), texts.end());
    };
    const Searched s(kCatalogue);
    EXPECT_EQ(entries(s, 0), QStringList({"ﾆｬｰ(=^・^=)", "にゃん", "(=^・^=)", "ＣＡＴ"}));
    EXPECT_EQ(entries(s, 1), QStringList({"ワン!", "ニャ? (・ω・)", "(=^・^=)"}));
    for (int category : {2, 3, -1, kCategoryCount})
        EXPECT_EQ(entries(s, category), QStringList()) << category;
    const Searched blankFirst({kMark + "猫", "", "にゃん", "(=^・^=)", "", "隠れた"});
    EXPECT_EQ(entries(blankFirst, 0), QStringList({"にゃん", "(=^・^=)"}));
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
    const SearchIndex index(table, names, kanjiReadings); // as the window makes it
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

namespace {

// A small catalogue with words, as a user's own might be: 挨拶 comes before 猫, and one of its
// faces holds ねこ in its text.
const QStringList kFaces{
    kMark + "笑う", "(´∀｀)",       "(^▽^)ﾆｺﾆｺ",        kMark + "泣く", "(´；ω；｀)",
    "(ﾉД`)ｼｸｼｸ",    kMark + "怒る", "(｀Д´)",           "ﾑｶ(#ﾟДﾟ)",     kMark + "眠い",
    "(-_-)zzz",     kMark + "挨拶", "ねこです(・∀・)ﾉ", kMark + "猫",   "(=^・^=)",
    "(=ﾟωﾟ)ﾉ",      kMark + "感謝", "m(_ _)m ｻﾝｸｽ",     kMark + "謝る", "ｽﾏｿ(´・ω・`)",
};
const QString kFaceWords = R"(# what people type for them
[笑う]
えがお, 笑顔, にこにこ, わらう
[泣く]
なく, 泣く, なみだ、悲しい, かなしい, しくしく, つらい
> (´；ω；｀)
ぶわっ
[怒る]
おこる, 怒る, むかつく
[眠い]
ねむい, 眠い, ねむる
[猫]
ねこ, にゃんこ
[感謝]
ありがとう
[謝る]
ごめん, すみません
[犬]
いぬ
)";

} // namespace

TEST(Search, WordsFindTheFacesTheyMeanAsPeopleTypeThem)
{
    const Searched s(kFaces, {}, kFaceWords);
    const QStringList laughing{"(´∀｀)", "(^▽^)ﾆｺﾆｺ"};
    const QStringList crying{"(´；ω；｀)", "(ﾉД`)ｼｸｼｸ"};
    const QStringList angry{"(｀Д´)", "ﾑｶ(#ﾟДﾟ)"};
    const QStringList cats{"(=^・^=)", "(=ﾟωﾟ)ﾉ", "ねこです(・∀・)ﾉ"};
    const QStringList thanks{"m(_ _)m ｻﾝｸｽ"};
    struct Case {
        const char* query;
        QStringList found;
    };
    const Case cases[] = {
        // Kana, kanji, katakana and half-width as typed, and a word being typed.
        {"えがお", laughing},
        {"笑顔", laughing},
        {"ニコニコ", laughing},
        {"なみ", crying},
        {"なみだ", crying},
        // Verbs: te, ta, teru, masu, nai, tai, the stem, and the pasts of all of them.
        {"ないてる", crying},
        {"泣いた", crying},
        {"泣いてる", crying},
        {"泣き", crying},
        {"なきます", crying},
        {"泣かない", crying},
        {"泣きたかった", crying},
        {"泣いちゃった", crying},
        {"おこってる", angry},
        {"怒った", angry},
        {"おこっ", angry}, // still being typed
        {"むかついた", angry},
        {"ねむって", {"(-_-)zzz"}},
        // Adjectives: い, く, かった, さ, み, げ, and たい as an adjective's.
        {"かなしい", crying},
        {"かなしみ", crying},
        {"悲しげ", crying},
        {"悲しかった", crying},
        {"つらさ", crying},
        {"ねむたい", {"(-_-)zzz"}},
        {"ねむくない", {"(-_-)zzz"}},
        // Romaji, Hepburn or kunrei, n or nn, a long o as ou, oo or o, any case.
        {"neko", cats},
        {"nyanko", {"(=^・^=)", "(=ﾟωﾟ)ﾉ"}},
        {"nyannko", {"(=^・^=)", "(=ﾟωﾟ)ﾉ"}},
        {"arigatou", thanks},
        {"arigato", thanks},
        {"arigatoo", thanks},
        {"ARIGATOU", thanks},
        {"egao", laughing},
        {"gomen", {"ｽﾏｿ(´・ω・`)"}},
        {"shikushiku", crying},
        {"sikusiku", crying},
        {"tsurai", crying},
        {"turai", crying},
        {"naiteru", crying},
        // Not romaji: only the faces' text.
        {"zzz", {"(-_-)zzz"}},
        {"m(", thanks},
        // Only a face's text holds it; nothing holds it.
        {"Д", {"(ﾉД`)ｼｸｼｸ", "(｀Д´)", "ﾑｶ(#ﾟДﾟ)"}},
        {"ぴよぴよ", {}},
        {"inu", {}}, // words for a category the catalogue does not have
        // One entry's own words.
        {"ぶわっ", {"(´；ω；｀)"}},
        // What the words mean first, in catalogue order, then the faces' text: ねこ's face
        // under 挨拶 comes after the cats. むか is both a word's start and a face's text.
        {"ねこ", cats},
        {"ﾑｶ", angry},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.find(QString::fromUtf8(c.query)), c.found) << c.query;
}

TEST(Search, AHitNamesTheCategoryItWasFoundUnder)
{
    const Searched s(kFaces, {}, kFaceWords);
    const std::vector<SearchHit> hits = s.index->search(u"neko");
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(s.names[hits[0].category], "猫");
    EXPECT_TRUE(hits[0].byMeaning);
    EXPECT_EQ(s.names[hits[2].category], "挨拶"); // found by its text
    EXPECT_FALSE(hits[2].byMeaning);
    // Without words the search finds what it always has.
    const Searched plain(kFaces);
    EXPECT_EQ(plain.find("ねこ"), QStringList({"ねこです(・∀・)ﾉ"}));
    EXPECT_EQ(plain.find("えがお"), QStringList());
}

TEST(Search, KanjiWordsAreReadByTheDictionary)
{
    // Words written in kanji alone find their readings typed in kana, inflected or not.
    const Searched s(kFaces, kanjiReadings, "[泣く]\n涙\n[笑う]\n笑う\n");
    const QStringList crying{"(´；ω；｀)", "(ﾉД`)ｼｸｼｸ"};
    EXPECT_EQ(s.find("なみだ"), crying);
    EXPECT_EQ(s.find("namida"), crying);
    EXPECT_EQ(s.find("わらった"), QStringList({"(´∀｀)", "(^▽^)ﾆｺﾆｺ"}));
}

namespace {

// The shipped catalogue as the program loads it, and its words.
struct Shipped {
    Shipped()
    {
        QFile source(SHIPPED_SOURCE);
        if (!source.open(QIODevice::ReadOnly))
            qFatal("cannot read the shipped catalogue");
        QString text = QString::fromUtf8(source.readAll());
        text.replace("\n", "\r\n");
        TempFolder folder;
        folder.write("data", toNarrow(text));
        names = loadTable(folder.file("data"), table);
        words = readWords(SHIPPED_WORDS);
    }
    CatalogueTable table;
    QStringList names;
    WordList words;
};

} // namespace

// Everyday words as a new user types them, each with the categories whose faces fit it.
TEST(Search, EverydayWordsFindFittingFacesInTheShippedCatalogue)
{
    const Shipped shipped;
    const SearchIndex index(shipped.table, shipped.names, kanjiReadings, shipped.words);
    struct Case {
        const char* query;
        QStringList fitting;
    };
    const QStringList sad{"泣く", "落ち込む"};
    const Case cases[] = {
        {"えがお", {"笑う"}},
        {"笑顔", {"笑う"}},
        {"にこにこ", {"笑う"}},
        {"わらう", {"笑う"}},
        {"うれしい", {"喜ぶ"}},
        {"かなしい", sad},
        {"悲しい", sad},
        {"なみだ", {"泣く"}},
        {"ないてる", {"泣く"}},
        {"泣いた", {"泣く"}},
        {"泣いてる", {"泣く"}},
        {"泣き", {"泣く"}},
        {"かなしみ", sad},
        {"悲しげ", sad},
        {"おこってる", {"怒る"}},
        {"むかつく", {"怒る"}},
        {"怒った", {"怒る"}},
        {"いかり", {"怒る"}},
        {"びっくり", {"驚く"}},
        {"こまった", {"困る"}},
        {"ねむたい", {"眠い"}},
        {"しょんぼり", {"落ち込む"}},
        {"はずかしい", {"照れる"}},
        {"てれる", {"照れる"}},
        {"あせる", {"焦る"}},
        {"おめでとう", {"お祝い"}},
        {"たんじょうび", {"お祝い"}},
        {"ごはん", {"食べる"}},
        {"いただきます", {"食べる"}},
        {"ありがとう", {"感謝"}},
        {"ごめん", {"謝る"}},
        {"おやすみ", {"おやすみ"}},
        {"おはよう", {"挨拶"}},
        {"がんばれ", {"応援"}},
        {"りょうかい", {"了解"}},
        {"だいすき", {"好き"}},
        {"ばいばい", {"バイバイ"}},
        {"はくしゅ", {"拍手"}},
        {"かんぱい", {"乾杯"}},
        {"はしる", {"走る"}},
        {"おどる", {"踊る"}},
        {"うたう", {"歌う"}},
        {"ねこ", {"猫"}},
        {"いぬ", {"犬"}},
        {"さくら", {"春"}},
        {"ゆき", {"冬"}},
        {"なつやすみ", {"夏"}},
        {"もみじ", {"秋"}},
        {"neko", {"猫"}},
        {"nyanko", {"猫"}},
        {"arigatou", {"感謝"}},
        {"arigato", {"感謝"}},
        {"egao", {"笑う"}},
        {"gomen", {"謝る"}},
        {"oyasumi", {"おやすみ"}},
        {"inu", {"犬"}},
        {"usagi", {"うさぎ"}},
        {"shiawase", {"喜ぶ"}},
        {"tsurai", {"泣く"}},
        {"sakana", {"魚と海"}},
    };
    for (const Case& c : cases) {
        const std::vector<SearchHit> hits = index.search(QString::fromUtf8(c.query));
        // Something, best first: faces of a fitting category before any other found by
        // meaning. Faces whose text holds the query may follow.
        QStringList unfitting;
        bool fitsFirst = !hits.empty() && hits.front().byMeaning;
        for (const SearchHit& hit : hits) {
            const QString& name = shipped.names[hit.category];
            if (!hit.byMeaning)
                break;
            if (c.fitting.contains(name))
                fitsFirst = fitsFirst && unfitting.isEmpty();
            else if (!unfitting.contains(name))
                unfitting.append(name);
        }
        EXPECT_TRUE(fitsFirst && c.fitting.contains(shipped.names[hits.front().category]))
            << c.query << " finds " << hits.size() << ", then under "
            << unfitting.join(u' ').toStdString();
    }
}
