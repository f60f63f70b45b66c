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
    void setCell(int category, int slot, const QString& text);

private:
    static qsizetype index(int category, int slot);
    std::vector<QString> cells_ = std::vector<QString>(kCategoryCount * kSlotCount);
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

void removeDecodedFile(const QString& decodedPath);

// What the item list shows for a category: slot 1 always, then every slot up to the first empty
// one. kGeneralFailure for a category outside the table.
QStringList visibleEntries(const CatalogueTable& table, int category);

} // namespace mirelune
