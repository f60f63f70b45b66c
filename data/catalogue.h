#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <vector>

namespace mirelune {

inline constexpr int kCategoryCount = 101;
inline constexpr int kSlotCount = 201; // slot 0 is never used: entries sit in slots 1-200
inline constexpr qsizetype kHeaderMarkLength = 40;

// The fixed grid of category x slot texts, all empty until the catalogue is loaded.
class CatalogueTable {
public:
    // kGeneralFailure outside the grid.
    const QString& cell(int category, int slot) const;
    // Slots 1 to count of the category hold the first count lines of text from position from on.
    // Their strings are made when the category is first read: a start-up makes none of the
    // twenty thousand, and a session only those of the categories it shows. kGeneralFailure
    // outside the grid, with the table unchanged.
    void setEntries(int category, const QString& text, qsizetype from, int count);
    // The strings of slots 1 to the last one set: the row's own where they are made, otherwise
    // views of the text they would be made from, which is then added to sources (once) and must
    // be kept for as long as the views are used. Makes no strings. kGeneralFailure outside the
    // grid.
    QStringList viewEntries(int category, QStringList& sources) const;

private:
    struct Entries {
        QString text;
        qsizetype from = 0;
        int count = 0;
    };
    static void check(int category, int slot);
    // The category's slots with its entries made; empty while none was ever set.
    std::vector<QString>& row(int category) const;

    mutable std::vector<std::vector<QString>> cells_ =
        std::vector<std::vector<QString>>(kCategoryCount);
    mutable std::vector<Entries> entries_ = std::vector<Entries>(kCategoryCount);
};

// The catalogue file stores every byte complemented; the transform is its own inverse.
void complementBytes(QByteArray& bytes);

// A header line starts with 40 half-width asterisks; the rest of it, untrimmed, is the name.
bool isHeaderLine(QStringView line);

// data.hed -> data. kFileNotFound when data.hed is missing, kGeneralFailure when it is empty or
// data cannot be written.
void decodeCatalogue(const QString& cataloguePath, const QString& decodedPath);

// Fills the table from the decoded file and returns the category names in file order.
// kGeneralFailure for an entry that does not fit the table (before the first header, past the
// 200th slot of a category, or under the 102nd and later headers).
QStringList loadTable(const QString& decodedPath, CatalogueTable& table);

// The same table straight from data.hed, decoded in memory: for a reader that writes nothing.
// Fails as decodeCatalogue and loadTable do.
QStringList loadCatalogue(const QString& cataloguePath, CatalogueTable& table);

void removeDecodedFile(const QString& decodedPath);

// What the item list shows for a category: slot 1 always, then every slot up to the first empty
// one. kGeneralFailure for a category outside the table.
QStringList visibleEntries(const CatalogueTable& table, int category);
// The same texts as views, where the category's strings are not made (see viewEntries).
QStringList visibleEntries(const CatalogueTable& table, int category, QStringList& sources);

} // namespace mirelune
