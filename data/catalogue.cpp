#include "catalogue.h"

#include "failure.h"
#include "files.h"
#include "linereader.h"

#include <algorithm>

namespace mirelune {

qsizetype CatalogueTable::index(int category, int slot)
{
    if (category < 0 || category >= kCategoryCount || slot < 0 || slot >= kSlotCount)
        throw Failure(kGeneralFailure, QStringLiteral("index outside the catalogue table"));
    return qsizetype(category) * kSlotCount + slot;
}

const QString& CatalogueTable::cell(int category, int slot) const
{
    return cells_[index(category, slot)];
}

void CatalogueTable::setCell(int category, int slot, const QString& text)
{
    cells_[index(category, slot)] = text;
}

void complementBytes(QByteArray& bytes)
{
    std::transform(bytes.begin(), bytes.end(), bytes.begin(), [](char b) { return char(~b); });
}

bool isHeaderLine(QStringView line)
{
    return line.size() >= kHeaderMarkLength &&
           std::all_of(line.begin(), line.begin() + kHeaderMarkLength,
                       [](QChar c) { return c == u'*'; });
}

void decodeCatalogue(const QString& cataloguePath, const QString& decodedPath)
{
    QByteArray bytes = readFileBytes(cataloguePath);
    if (bytes.isEmpty())
        throw Failure(kGeneralFailure, cataloguePath + QStringLiteral(": empty catalogue"));
    complementBytes(bytes);
    writeFileBytes(decodedPath, bytes);
}

QStringList loadTable(const QString& decodedPath, CatalogueTable& table)
{
    LineReader reader;
    reader.openTextFile(decodedPath);
    QStringList names;
    int category = -1;
    int slot = 0;
    while (!reader.atEndOfStream()) {
        QString line = reader.readLine();
        if (isHeaderLine(line)) {
            names.append(line.mid(kHeaderMarkLength));
            ++category;
            slot = 0;
        } else {
            table.setCell(category, slot, line);
        }
        ++slot;
    }
    reader.close();
    return names;
}

void removeDecodedFile(const QString& decodedPath) { deleteFile(decodedPath); }

QStringList visibleEntries(const CatalogueTable& table, int category)
{
    QStringList rows{table.cell(category, 1)};
    rows.reserve(kSlotCount - 1); // one allocation, not a regrowth every few rows
    for (int slot = 2; slot < kSlotCount && !table.cell(category, slot).isEmpty(); ++slot)
        rows.append(table.cell(category, slot));
    return rows;
}

} // namespace mirelune
