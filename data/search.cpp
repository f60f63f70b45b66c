#include "search.h"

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

SearchIndex::SearchIndex(const CatalogueTable& table, const QStringList& names,
                         const Readings& readings)
{
    const auto spellings = [&readings](const QString& text) {
        QStringList all{foldForSearch(text)};
        if (const QString asWritten = foldAsWritten(text);
            !asWritten.isEmpty() && asWritten != all.front())
            all.append(asWritten);
        if (readings) {
            for (const QString& reading : readings(text)) {
                const QString folded = foldForSearch(reading);
                if (!all.contains(folded))
                    all.append(folded);
            }
        }
        return all;
    };
    QHash<QString, int> firstEntries;
    const int count = int(std::min<qsizetype>(names.size(), kCategoryCount));
    for (int c = 0; c < count; ++c) {
        Category category{spellings(names[c]), int(texts_.size()), 0};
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
    haystack_.squeeze();
}

void SearchIndex::append(const QStringList& spellings, int entry)
{
    for (const QString& spelling : spellings) {
        haystack_ += spelling;
        segmentEnds_.push_back(haystack_.size());
        segmentEntries_.push_back(entry);
        haystack_ += kSeparator;
    }
}

QStringList SearchIndex::find(QStringView query) const
{
    const QString folded = foldForSearch(query);
    if (folded.isEmpty() || folded.contains(kSeparator))
        return {};

    // One scan over every folded text: a hit marks its entry and the scan goes on after it. One
    // character is found by Qt's vectorised search for a character, which a matcher cannot
    // beat; a longer query by one matcher made for the whole scan.
    const QStringView haystack(haystack_);
    const QStringMatcher matcher(folded);
    const auto next = [&](qsizetype from) {
        return folded.size() == 1 ? haystack.indexOf(folded.front(), from)
                                  : matcher.indexIn(haystack, from);
    };
    std::vector<char> hits(texts_.size());
    auto segment = segmentEnds_.cbegin();
    for (qsizetype pos = next(0); pos >= 0;) {
        // Hits come in order, and where they are many mostly in the next text: look there first.
        if (*segment < pos)
            segment = std::upper_bound(segment, segmentEnds_.cend(), pos);
        hits[std::size_t(segmentEntries_[std::size_t(segment - segmentEnds_.cbegin())])] = 1;
        pos = next(*segment + 1); // on from the next text
        ++segment;
    }

    QStringList found;
    std::vector<char> shown(texts_.size());
    for (const Category& category : categories_) {
        const bool whole = std::any_of(category.spellings.begin(), category.spellings.end(),
                                       [&](const QString& s) { return s.contains(folded); });
        for (int entry = category.firstEntry; entry < category.endEntry; ++entry) {
            const auto id = std::size_t(textIds_[std::size_t(entry)]);
            if ((whole || hits[id]) && !shown[id]) {
                shown[id] = 1;
                found.append(texts_[entry]);
            }
        }
    }
    return found;
}

} // namespace mirelune
