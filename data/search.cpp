#include "search.h"

#include "data/inflection.h"
#include "data/romaji.h"

#include <QHash>
#include <QStringMatcher>
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <iterator>

namespace mirelune {

namespace {

// Ends every folded text in the index. A noncharacter: neither the code page nor the folding
// ever yields it, so no hit can run from one text into the next.
constexpr QChar kSeparator(0xFFFF);

// Stand for a text's own space, and for a sound mark that stands apart from its kana, while the
// text is normalized: noncharacters, which normalization neither makes nor joins to anything.
constexpr QChar kOwnSpace(0xFDD0);
constexpr QChar kVoicedMark(0xFDD1);
constexpr QChar kSemiVoicedMark(0xFDD2);

// Katakana sit 0x60 above their hiragana, from small a to small ke, and so do the two
// iteration marks.
constexpr char16_t kKanaOffset = u'ァ' - u'ぁ';

bool isFoldedKatakana(char16_t c) { return (c >= u'ァ' && c <= u'ヶ') || c == u'ヽ' || c == u'ヾ'; }

} // namespace

QString foldByNormalizing(QStringView text)
{
    // The spacing marks (゜, ゛, ´, ￣) come out of NFKC as a space and a combining mark: that
    // space goes, so that ゜ finds what ﾟ finds and a space finds only spaces. The text's own
    // spaces are kept aside meanwhile, so none of them is lost.
    QString folded = text.toString();
    for (QChar& c : folded) {
        if (c.category() == QChar::Separator_Space)
            c = kOwnSpace;
    }
    folded = folded.normalized(QString::NormalizationForm_KC);
    qsizetype kept = 0;
    for (qsizetype i = 0; i < folded.size(); ++i) {
        QChar c = folded[i];
        if (c == u' ' && i + 1 < folded.size() && folded[i + 1].isMark())
            continue;
        if (c == kOwnSpace)
            c = u' ';
        else if (isFoldedKatakana(c.unicode()))
            c = QChar(char16_t(c.unicode() - kKanaOffset));
        folded[kept++] = c;
    }
    folded.truncate(kept);
    return folded.toCaseFolded();
}

namespace {

// Conjoining vowels and final consonants of Hangul, which normalization joins to the letter
// before them though they are not marks.
bool joinsHangul(char16_t c) { return c >= 0x1160 && c <= 0x11FF; }

// What each character of the Basic Multilingual Plane folds to on its own, when it folds so
// wherever it stands: it neither is nor starts with anything that normalization joins to the
// character before it, and it folds to one character. Most of a face's characters are so, and
// a text made of them folds a character at a time, at a fraction of normalizing it; any other
// character is complex, and its text is normalized whole. Filled in as characters are met.
constexpr std::uint32_t kKnown = 1u << 16;
constexpr std::uint32_t kComplex = 1u << 17;
// Normalized, it ends with a combining mark (´, ͺ): a sound mark after it may have to go
// before that one.
constexpr std::uint32_t kEndsWithMark = 1u << 18;
std::atomic<std::uint32_t> singleFolds[0x10000];

bool joinsBefore(QChar c)
{
    return c.isMark() || c.combiningClass() != 0 || joinsHangul(c.unicode());
}

std::uint32_t foldOfOne(char16_t c)
{
    const std::uint32_t known = singleFolds[c].load(std::memory_order_relaxed);
    if (known != 0)
        return known;
    std::uint32_t fold = kKnown | kComplex;
    const QChar ch(c);
    if (c != 0 && c != kSeparator && !ch.isSurrogate() && !joinsBefore(ch)) {
        const QString decomposed = QString(ch).normalized(QString::NormalizationForm_KD);
        const QString folded = foldByNormalizing(QStringView(&ch, 1));
        if (!decomposed.isEmpty() && !joinsBefore(decomposed.front()) && folded.size() == 1 &&
            folded.front() != kSeparator && folded.front().unicode() != 0)
            fold = kKnown | folded.front().unicode() |
                   (joinsBefore(decomposed.back()) ? kEndsWithMark : 0);
    }
    singleFolds[c].store(fold, std::memory_order_relaxed);
    return fold;
}

// The combining sound mark that one written on its own (ﾟ of (ﾟдﾟ)) folds to; none for any
// other character.
char16_t combiningSoundMark(char16_t c)
{
    switch (c) {
    case 0x3099:
    case 0xFF9E:
        return 0x3099;
    case 0x309A:
    case 0xFF9F:
        return 0x309A;
    default:
        return 0;
    }
}

// What a kana (full or half width) and the sound mark after it fold to, where they fold to one
// character (ｺﾞ to ご); kApart where they stay two (ワ of its own and the mark), kNoJoin for
// anything else. Filled in as pairs are met, as singleFolds is.
constexpr char16_t kApart = 0xFFFE;
constexpr char16_t kNoJoin = 0xFFFF;
std::atomic<char16_t> kanaJoins[2][0x100 + 0x40];

char16_t joinOf(char16_t kana, char16_t mark)
{
    const bool half = kana >= 0xFF61 && kana <= 0xFF9F;
    if (!half && (kana < 0x3040 || kana > 0x30FF))
        return kNoJoin;
    std::atomic<char16_t>& cached =
        kanaJoins[mark == 0x3099 ? 0 : 1][half ? 0x100 + (kana - 0xFF61) : kana - 0x3040];
    const char16_t known = cached.load(std::memory_order_relaxed);
    if (known != 0)
        return known;
    const char16_t pair[] = {kana, mark};
    const QString folded = foldByNormalizing(QStringView(pair, 2));
    const std::uint32_t alone = foldOfOne(kana);
    char16_t join = kNoJoin;
    if (folded.size() == 1 && folded.front().unicode() != 0 && folded.front().unicode() < kApart)
        join = folded.front().unicode();
    else if (folded.size() == 2 && !(alone & kComplex) && folded[0].unicode() == char16_t(alone) &&
             folded[1].unicode() == mark)
        join = kApart;
    cached.store(join, std::memory_order_relaxed);
    return join;
}

} // namespace

QString foldForSearch(QStringView text)
{
    QString folded(text.size(), Qt::Uninitialized);
    char16_t* const begin = reinterpret_cast<char16_t*>(folded.data());
    char16_t* out = begin;
    char16_t before = 0;    // the character before, as written; 0 when it was joined
    bool afterMark = false; // the character before ends with a combining mark
    for (const QChar c : text) {
        const std::uint32_t one = foldOfOne(c.unicode());
        if (!(one & kComplex)) {
            *out++ = char16_t(one);
            before = c.unicode();
            afterMark = one & kEndsWithMark;
            continue;
        }
        // A sound mark of its own stays as it is, or joins the kana before it; after a mark,
        // which it may have to go before, or anything else it may join, the text is normalized
        // whole.
        const char16_t mark = combiningSoundMark(c.unicode());
        if (mark == 0 || afterMark)
            return foldByNormalizing(text);
        const char16_t join = out == begin ? kApart : joinOf(before, mark);
        if (join == kNoJoin &&
            ((out[-1] >= 0x3040 && out[-1] <= 0x30FF) || (out[-1] >= 0xFF61 && out[-1] <= 0xFF9F)))
            return foldByNormalizing(text);
        if (join == kApart || join == kNoJoin) {
            *out++ = mark;
            before = c.unicode();
            afterMark = true;
        } else {
            out[-1] = join;
            before = 0;
            afterMark = false;
        }
    }
    folded.truncate(out - begin);
    return folded;
}

namespace {

// What stands for a sound mark written apart from its kana while the text is folded as written;
// a null character for anything else.
QChar markStandIn(QChar c)
{
    if (c == u'\u3099' || c == u'゛' || c == u'ﾞ')
        return kVoicedMark;
    if (c == u'\u309A' || c == u'゜' || c == u'ﾟ')
        return kSemiVoicedMark;
    return {};
}

// The text folded with every sound mark that it holds apart from its kana kept apart: what
// ｹﾞ is made of, け and a mark, as well as the げ it folds to, so that a kana or a mark typed
// as it stands in the entry finds it. A kana written with its mark (ゲ) stays one: は never
// finds ば. Empty for a text without such a mark, which folds as written already.
QString foldAsWritten(QStringView text)
{
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return markStandIn(c).isNull(); }))
        return {};
    QString marked = text.toString();
    for (QChar& c : marked) {
        if (const QChar standIn = markStandIn(c); !standIn.isNull())
            c = standIn;
    }
    QString folded = foldForSearch(marked);
    for (QChar& c : folded) {
        if (c == kVoicedMark)
            c = u'\u3099';
        else if (c == kSemiVoicedMark)
            c = u'\u309A';
    }
    return folded;
}

} // namespace

namespace {

void addOnce(QStringList& list, const QString& text)
{
    if (!text.isEmpty() && !list.contains(text))
        list.append(text);
}

} // namespace

namespace {

// The spellings of one text that need nothing but the text: folded, and folded as written.
QStringList ownSpellings(const QString& text)
{
    QStringList all{foldForSearch(text)};
    if (const QString asWritten = foldAsWritten(text);
        !asWritten.isEmpty() && asWritten != all.front())
        all.append(asWritten);
    return all;
}

} // namespace

SearchIndex::SearchIndex(const CatalogueTable& table, const QStringList& names,
                         const Readings& readings, const WordList& words, Texts texts)
{
    // Every text is folded first and the readings are asked for after, so that a caller whose
    // readings are made elsewhere has them made meanwhile. An entry's readings are a segment
    // of their own, after all the entries.
    const int count = int(std::min<qsizetype>(names.size(), kCategoryCount));
    const auto entriesOf = [&](int category) {
        return texts == Texts::Viewed ? visibleEntries(table, category, sources_)
                                      : visibleEntries(table, category);
    };
    // Counted first, so that nothing grows by copying itself as it is filled.
    qsizetype total = 0;
    qsizetype characters = 0;
    for (int c = 0; c < count; ++c) {
        for (const QString& text : entriesOf(c)) {
            ++total;
            characters += text.size() + 1;
        }
    }
    haystack_.reserve(characters);
    texts_.reserve(total);
    textIds_.reserve(std::size_t(total));
    segmentEnds_.reserve(std::size_t(total));
    segmentEntries_.reserve(std::size_t(total));
    // Each text's first entry, found through an open table of entry numbers: a fraction of the
    // memory and time of a map of twenty thousand strings.
    std::vector<int> firstEntries(std::bit_ceil(std::size_t(total) * 2 + 1), -1);
    const std::size_t seed = QHashSeed::globalSeed();
    const auto firstEntry = [&](const QString& text, int entry) {
        const std::size_t mask = firstEntries.size() - 1;
        for (std::size_t i = qHash(text, seed) & mask;; i = (i + 1) & mask) {
            int& first = firstEntries[i];
            if (first < 0)
                first = entry;
            if (texts_.at(first) == text)
                return first;
        }
    };
    QHash<QString, int> categoryIndexes;
    std::vector<int> folded; // the entries folded: the first of each text
    for (int c = 0; c < count; ++c) {
        categoryIndexes.insert(names[c], c); // the first of two namesakes only
        Category category{ownSpellings(names[c]), int(texts_.size()), 0};
        for (const QString& text : entriesOf(c)) {
            if (text.isEmpty())
                continue; // the one row of an empty category, or nothing to find
            const int entry = int(texts_.size());
            texts_.append(text);
            const int first = firstEntry(text, entry);
            textIds_.push_back(first);
            if (first != entry)
                continue; // found wherever its first copy is
            folded.push_back(entry);
            append(ownSpellings(text), entry);
        }
        category.endEntry = int(texts_.size());
        categories_.push_back(std::move(category));
    }
    firstEntries = {};
    folded.shrink_to_fit();

    std::vector<Meaning> sections; // the words' meanings, folded
    std::vector<const QStringList*> sectionWords;
    for (const WordSection& section : words) {
        const auto c = categoryIndexes.constFind(section.category);
        if (c == categoryIndexes.cend() || *c >= count)
            continue;
        Meaning meaning{*c, -1, {}};
        if (!section.entry.isEmpty()) {
            const Category& category = categories_[std::size_t(*c)];
            for (int e = category.firstEntry; e < category.endEntry && meaning.entry < 0; ++e) {
                if (texts_.at(e) == section.entry)
                    meaning.entry = e;
            }
            if (meaning.entry < 0)
                continue;
        }
        for (const QString& word : section.words) {
            for (const QString& spelling : ownSpellings(word))
                addOnce(meaning.words, spelling);
        }
        sections.push_back(std::move(meaning));
        sectionWords.push_back(&section.words);
    }

    if (readings) {
        const auto addReadings = [&readings](const QString& text, QStringList& spellings) {
            for (const QString& reading : readings(text))
                addOnce(spellings, foldForSearch(reading));
        };
        for (int c = 0; c < count; ++c)
            addReadings(names[c], categories_[std::size_t(c)].spellings);
        for (const int entry : folded) {
            QStringList spellings;
            addReadings(texts_.at(entry), spellings);
            if (!spellings.isEmpty())
                append(spellings, entry);
        }
        for (std::size_t m = 0; m < sections.size(); ++m) {
            for (const QString& word : *sectionWords[m])
                addReadings(word, sections[m].words);
        }
    }
    // A category's name and its readings are among its words.
    for (int c = 0; c < count; ++c)
        meanings_.push_back({c, -1, categories_[std::size_t(c)].spellings});
    std::move(sections.begin(), sections.end(), std::back_inserter(meanings_));

    // Kept for the index's life (a whole session in the desktop's search): at their size, not
    // at what their growth left them.
    haystack_.squeeze();
    texts_.squeeze();
    textIds_.shrink_to_fit();
    segmentEnds_.shrink_to_fit();
    segmentEntries_.shrink_to_fit();
    meanings_.shrink_to_fit();
}

void SearchIndex::append(const QStringList& spellings, int entry)
{
    // One segment for all of these spellings of the entry: the separators between them keep a
    // hit within one, and a hit in any marks the entry alike.
    for (const QString& spelling : spellings) {
        if (&spelling != &spellings.front())
            haystack_ += kSeparator;
        haystack_ += spelling;
    }
    segmentEnds_.push_back(haystack_.size());
    segmentEntries_.push_back(entry);
    haystack_ += kSeparator;
}

std::span<const QString> SearchIndex::entries(int category) const
{
    if (category < 0 || std::size_t(category) >= categories_.size())
        return {};
    const Category& c = categories_[std::size_t(category)];
    return {texts_.constData() + c.firstEntry, std::size_t(c.endEntry - c.firstEntry)};
}

SearchIndex::Query SearchIndex::prepare(QStringView text) const
{
    Query query;
    const QString folded = foldForSearch(text);
    if (folded.isEmpty() || folded.contains(kSeparator))
        return query;
    // The query's kanji are not read: words come in kanji as well as kana, and the dictionary
    // reads an inflected verb by its ending alone (怒った as た).
    query.texts.append(folded);
    for (const QString& kana : romajiReadings(folded))
        addOnce(query.texts, kana);
    for (const QString& folded : query.texts) {
        for (const QString& form : dictionaryForms(folded))
            query.forms.insert(form);
    }
    return query;
}

bool SearchIndex::means(const Meaning& meaning, const Query& query) const
{
    return std::any_of(meaning.words.begin(), meaning.words.end(), [&](const QString& word) {
        return query.forms.contains(word) ||
               std::any_of(query.texts.begin(), query.texts.end(),
                           [&](const QString& text) { return word.startsWith(text); });
    });
}

void SearchIndex::visit(QStringView text, const Visitor& found) const
{
    const Query query = prepare(text);
    if (query.texts.isEmpty())
        return;

    // One scan over every folded text for each form of the query: a hit marks its entry and
    // the scan goes on after it. One character is found by Qt's vectorised search for a
    // character, which a matcher cannot beat; a longer query by one matcher made for the whole
    // scan.
    const QStringView haystack(haystack_);
    std::vector<char> hits(texts_.size());
    for (const QString& folded : query.texts) {
        const QStringMatcher matcher(folded);
        const auto next = [&](qsizetype from) {
            return folded.size() == 1 ? haystack.indexOf(folded.front(), from)
                                      : matcher.indexIn(haystack, from);
        };
        auto segment = segmentEnds_.cbegin();
        for (qsizetype pos = next(0); pos >= 0;) {
            // Hits come in order, and where they are many mostly in the next text: look there
            // first.
            if (*segment < pos)
                segment = std::upper_bound(segment, segmentEnds_.cend(), pos);
            hits[std::size_t(segmentEntries_[std::size_t(segment - segmentEnds_.cbegin())])] = 1;
            pos = next(*segment + 1); // on from the next text
            ++segment;
        }
    }

    // What the names and words mean comes first.
    std::vector<char> wholeCategory(categories_.size());
    std::vector<char> meant(texts_.size());
    for (std::size_t c = 0; c < categories_.size(); ++c) {
        wholeCategory[c] =
            std::any_of(categories_[c].spellings.begin(), categories_[c].spellings.end(),
                        [&](const QString& s) {
                            return std::any_of(query.texts.begin(), query.texts.end(),
                                               [&](const QString& t) { return s.contains(t); });
                        });
    }
    for (const Meaning& meaning : meanings_) {
        if (means(meaning, query)) {
            if (meaning.entry < 0)
                wholeCategory[std::size_t(meaning.category)] = 1;
            else
                meant[std::size_t(meaning.entry)] = 1;
        }
    }

    std::vector<char> shown(texts_.size());
    const auto show = [&](bool byMeaning) {
        for (std::size_t c = 0; c < categories_.size(); ++c) {
            const Category& category = categories_[c];
            for (int entry = category.firstEntry; entry < category.endEntry; ++entry) {
                const auto id = std::size_t(textIds_[std::size_t(entry)]);
                const bool want =
                    byMeaning ? wholeCategory[c] || meant[std::size_t(entry)] : hits[id] != 0;
                if (want && !shown[id]) {
                    shown[id] = 1;
                    found(int(c), entry, byMeaning);
                }
            }
        }
    };
    show(true);
    show(false);
}

std::vector<SearchHit> SearchIndex::search(QStringView query) const
{
    std::vector<SearchHit> hits;
    visit(query, [&](int category, int entry, bool byMeaning) {
        hits.push_back({category, texts_[entry], byMeaning});
    });
    return hits;
}

QStringList SearchIndex::find(QStringView query) const
{
    QStringList texts;
    visit(query, [&](int, int entry, bool) { texts.append(texts_[entry]); });
    return texts;
}

} // namespace mirelune
