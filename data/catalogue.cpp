#include "catalogue.h"

#include "failure.h"
#include "files.h"
#include "linereader.h"

#include <algorithm>

namespace mirelune {

void CatalogueTable::check(int category, int slot)
{
    if (category < 0 || category >= kCategoryCount || slot < 0 || slot >= kSlotCount)
        throw Failure(kGeneralFailure, QStringLiteral("index outside the catalogue table"));
}

std::vector<QString>& CatalogueTable::row(int category) const
{
    std::vector<QString>& cells = cells_[category];
    Entries& entries = entries_[category];
    if (entries.count > 0) {
        if (cells.empty())
            cells.resize(kSlotCount);
        qsizetype pos = entries.from;
        for (int slot = 1; slot <= entries.count; ++slot)
            cells[slot] = LineReader::nextLine(entries.text, pos).toString();
        entries = {};
    }
    return cells;
}

const QString& CatalogueTable::cell(int category, int slot) const
{
    static const QString empty;
    check(category, slot);
    const std::vector<QString>& cells = row(category);
    return cells.empty() ? empty : cells[slot];
}

void CatalogueTable::setEntries(int category, const QString& text, qsizetype from, int count)
{
    check(category, count);
    Entries& entries = entries_[category];
    // Lines of another text, or from elsewhere in it, are made first: later ones overwrite them.
    if (entries.text.constData() != text.constData() || entries.from != from)
        row(category);
    entries = {text, from, count};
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
    createFileBytes(decodedPath, bytes);
}

QStringList loadTable(const QString& decodedPath, CatalogueTable& table)
{
    LineReader reader;
    reader.openTextFile(decodedPath);
    QStringList names;
    int category = -1;
    int slot = 0;
    qsizetype entriesFrom = 0;
    while (!reader.atEndOfStream()) {
        const QStringView line = reader.readLineView();
        if (isHeaderLine(line)) {
            names.append(line.sliced(kHeaderMarkLength).toString());
            ++category;
            slot = 0;
            entriesFrom = reader.position();
        } else {
            table.setEntries(category, reader.text(), entriesFrom, slot);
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
