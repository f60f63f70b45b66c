#pragma once

#include <QString>
#include <QStringList>

namespace mirelune::bench {

inline constexpr int kEntriesPerCategory = 200;

// The decoded lines of a full catalogue: every category header followed by its entries.
QStringList catalogueLines();
// The entries of one category, as the item list shows them.
QStringList categoryEntries(int category);
// count distinct favourites.
QStringList favouriteRows(int count);

// A word file with words for every category of the full catalogue: the shipped catalogue's
// words, category by category in turn.
QString wordsText();

// Writes data.hed (the full catalogue, encoded as the program reads it) and its words.txt into
// folder, and favorites.txt with favouriteCount rows when it is not 0.
void writeFixture(const QString& folder, int favouriteCount);

} // namespace mirelune::bench
