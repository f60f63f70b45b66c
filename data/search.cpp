#include "search.h"

#include "data/inflection.h"
#include "data/romaji.h"

#include <QHash>
#include <QStringMatcher>
#include <algorithm>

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

QString foldForSearch(QStringView text)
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
    QString marked = text.toString();
    bool any = false;
    for (QChar& c : marked) {
        if (const QChar standIn = markStandIn(c); !standIn.isNull()) {
            c = standIn;
            any = true;
        }
    }
    if (!any)
        return {};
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

SearchIndex::SearchIndex(const CatalogueTable& table, const QStringList& names,
                         const Readings& readings, const WordList& words)
{
    const auto spellings = [&readings](const QString& text) {
        QStringList all{foldForSearch(text)};
        if (const QString asWritten = foldAsWritten(text);
            !asWritten.isEmpty() && asWritten != all.front())
            all.append(asWritten);
        if (readings) {
            for (const QString& reading : readings(text))
                addOnce(all, foldForSearch(reading));
        }
        return all;
    };
    QHash<QString, int> firstEntries;
    QHash<QString, int> categoryIndexes;
    const int count = int(std::min<qsizetype>(names.size(), kCategoryCount));
    for (int c = 0; c < count; ++c) {
        Category category{spellings(names[c]), int(texts_.size()), 0};
        categoryIndexes.insert(names[c], c); // the first of two namesakes only
        meanings_.push_back({c, -1, category.spellings});
        for (const QString& text : visibleEntries(table, c)) {
            if (text.isEmpty())
                continue; // the one row of an empty category, or nothing to find
            const int entry = int(texts_.size());
            const auto first = firstEntries.constFind(text);
            texts_.append(text);
            if (first != firstEntries.cend()) {
                textIds_.push_back(*first); // found wherever its first copy is
                continue;
            }
            firstEntries.insert(text, entry);
            textIds_.push_back(entry);
            append(spellings(text), entry);
        }
        category.endEntry = int(texts_.size());
        categories_.push_back(std::move(category));
    }
    // Kept for the index's life (a whole session in the desktop's search): at their size, not
    // at what their growth left them.
    haystack_.squeeze();
    texts_.squeeze();
    textIds_.shrink_to_fit();
    segmentEnds_.shrink_to_fit();
    segmentEntries_.shrink_to_fit();

    for (const WordSection& section : words) {
        const auto c = categoryIndexes.constFind(section.category);
        if (c == categoryIndexes.cend() || *c >= count)
            continue;
        Meaning meaning{*c, -1, {}};
        if (!section.entry.isEmpty()) {
            const Category& category = categories_[std::size_t(*c)];
            for (int e = category.firstEntry; e < category.endEntry && meaning.entry < 0; ++e) {
                if (texts_[e] == section.entry)
                    meaning.entry = e;
            }
            if (meaning.entry < 0)
                continue;
        }
        for (const QString& word : section.words) {
            for (const QString& spelling : spellings(word))
                addOnce(meaning.words, spelling);
        }
        meanings_.push_back(std::move(meaning));
    }
}

void SearchIndex::append(const QStringList& spellings, int entry)
{
    // One segment for all of the entry's spellings: the separators between them keep a hit
    // within one, and a hit in any marks the entry alike.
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

void SearchIndex::keepTextsTogether()
{
    qsizetype size = 0;
    for (const QString& text : texts_)
        size += text.size();
    QString together;
    together.reserve(size);
    for (const QString& text : texts_)
        together += text;
    qsizetype at = 0;
    for (QString& text : texts_) {
        const qsizetype length = text.size();
        text = QString::fromRawData(together.constData() + at, length);
        at += length;
    }
    together_ = std::move(together);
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
