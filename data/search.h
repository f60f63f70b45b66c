#pragma once

#include "data/catalogue.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <vector>

namespace mirelune {

// What a Japanese user does not tell apart when typing, folded away: half-width and full-width
// forms (NFKC), katakana and hiragana, upper and lower case. A spacing sound mark (゜) folds
// as the half-width one does (ﾟ), with no space.
QString foldForSearch(QStringView text);

// The text spelt with its kanji read as kana, one spelling for each reading; none for a text
// without kanji.
using Readings = std::function<QStringList(const QString& text)>;

// The folded texts of the categories a user can pick (the table's, so the first 101) and of the
// entries the item list shows for them, made once and searched at every keystroke.
class SearchIndex {
public:
    SearchIndex(const CatalogueTable& table, const QStringList& names,
                const Readings& readings = {});

    // Every entry whose text contains the query, and every entry of a category whose name
    // contains it, in catalogue order, each text once. Both sides folded; readings count as the
    // text. Nothing for an empty query.
    QStringList find(QStringView query) const;

private:
    struct Category {
        QStringList spellings; // folded name and its readings
        int firstEntry = 0;    // into texts_ and textIds_
        int endEntry = 0;
    };

    void append(const QStringList& spellings, int entry);

    std::vector<Category> categories_;
    QStringList texts_;        // every shown entry but empty ones, in catalogue order
    std::vector<int> textIds_; // per entry: the first entry with the same text
    // The folded entries and their readings, one after the other, each ended by kSeparator,
    // so that one scan finds every hit; segmentEnds_ tells which entry a hit belongs to.
    QString haystack_;
    std::vector<qsizetype> segmentEnds_;
    std::vector<int> segmentEntries_;
};

} // namespace mirelune
