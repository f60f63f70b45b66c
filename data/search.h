#pragma once

#include "data/catalogue.h"
#include "data/words.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <span>
#include <vector>

namespace mirelune {

// What a Japanese user does not tell apart when typing, folded away: half-width and full-width
// forms (NFKC), katakana and hiragana, upper and lower case. A spacing sound mark (゜) folds
// as the half-width one does (ﾟ), with no space.
QString foldForSearch(QStringView text);
// The same folding made by normalizing the whole text, as foldForSearch does for a text it
// cannot fold a character at a time; for the tests that hold the two together.
QString foldByNormalizing(QStringView text);

// The text spelt with its kanji read as kana, one spelling for each reading; none for a text
// without kanji.
using Readings = std::function<QStringList(const QString& text)>;

// One face a search found: the category it is filed under (its index in the catalogue, as in the
// drop-down) and its text.
struct SearchHit {
    int category = 0;
    QString entry;
    bool byMeaning = false; // found through its category's name or words or its own words
};

// The folded texts of the categories a user can pick (the table's, so the first 101), of the
// entries the item list shows for them and of their words, made once and searched at every
// keystroke. Needs no display: the window's search field and the desktop's search both use it.
class SearchIndex {
public:
    // How the index holds the entries' texts: as the table's strings, made where they were not
    // yet (the window, whose item list shows them anyway); or as views of the text the table
    // reads them from, which the index then keeps, for a holder that keeps the index without
    // the table: the strings of a full catalogue would take twice the memory, and their making
    // most of the index's. A copy of a viewed entry lives no longer than the index, unless it
    // is made a copy of its own.
    enum class Texts { Shared, Viewed };

    // The words are for the categories of names and their entries (see words.h); sections for
    // others are skipped. readings are taken of names, entries and words with kanji.
    SearchIndex(const CatalogueTable& table, const QStringList& names,
                const Readings& readings = {}, const WordList& words = {},
                Texts texts = Texts::Shared);

    // What the query finds, best first, each text once:
    // - first the entries of every category whose name contains the query or whose words
    //   match it, and every entry whose own words match it, in catalogue order;
    // - then every entry whose text contains the query, in catalogue order.
    // A word matches a query that starts it, or one whose dictionary form it is (泣いた finds
    // 泣く); all-romaji queries count with their kana (neko finds ねこ). Both sides folded;
    // readings count as the text. Nothing for an empty query.
    std::vector<SearchHit> search(QStringView query) const;
    // The texts of search(), in its order.
    QStringList find(QStringView query) const;
    // The texts of a category that the window shows, in its order, but an empty first row;
    // none for a category outside the index.
    std::span<const QString> entries(int category) const;

private:
    struct Category {
        QStringList spellings; // folded name and its readings
        int firstEntry = 0;    // into texts_ and textIds_
        int endEntry = 0;
    };
    // The words of a category (entry -1) or of one entry, folded, with their readings; a
    // category's name and its readings are among its words.
    struct Meaning {
        int category = 0;
        int entry = -1;
        QStringList words;
    };
    struct Query {
        QStringList texts;   // the folded query and its romaji as kana
        QSet<QString> forms; // the dictionary forms the texts may come from
    };

    // Calls back with each entry found (its category and its place in texts_), in order.
    using Visitor = std::function<void(int category, int entry, bool byMeaning)>;
    void visit(QStringView query, const Visitor& found) const;
    Query prepare(QStringView query) const;
    bool means(const Meaning& meaning, const Query& query) const;

    void append(const QStringList& spellings, int entry);

    std::vector<Category> categories_;
    std::vector<Meaning> meanings_;
    QStringList texts_;        // every shown entry but empty ones, in catalogue order
    QStringList sources_;      // what texts_ views, when they are Viewed
    std::vector<int> textIds_; // per entry: the first entry with the same text
    // The folded entries, then their readings, one after the other, each ended by kSeparator,
    // so that one scan finds every hit; segmentEnds_ tells which entry a hit belongs to (one
    // segment for an entry's own spellings, one for its readings).
    QString haystack_;
    std::vector<qsizetype> segmentEnds_;
    std::vector<int> segmentEntries_;
};

} // namespace mirelune
