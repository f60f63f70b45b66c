/*
 * Turns a byte-complemented catalogue into a grid of category and slot texts, and makes the
 * strings as late as it can. Loading walks the decoded text once and records for each category
 * only where its entries start and how many there are; the text itself is shared, not copied. The
 * first read of a cell turns that record into strings and drops it, while the view functions hand
 * out slices of the text instead. A category can thus be pending, made, or both, and the readers
 * here allow for each.
 */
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

// Although const, this changes cells_ and entries_, so a first read counts as a write if threads
// share the table.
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
        // Clearing the record keeps later reads from making the strings again and lets go of this
        // category's share of the text.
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

QStringList CatalogueTable::viewEntries(int category, QStringList& sources) const
{
    check(category, 0);
    const Entries& entries = entries_[category];
    QStringList texts;
    // Once cells exist, pending lines must be merged into them by row(), so views of the text
    // alone would not do.
    if (entries.count == 0 || !cells_[category].empty()) {
        const std::vector<QString>& cells = row(category);
        if (!cells.empty())
            texts = QStringList(cells.begin() + 1, cells.end());
        return texts;
    }
    // Compares the data pointer, not the characters: categories loaded from one text share its
    // buffer, so calls in a row add it once.
    if (sources.isEmpty() || sources.back().constData() != entries.text.constData())
        sources.append(entries.text);
    texts.reserve(entries.count);
    qsizetype pos = entries.from;
    for (int slot = 1; slot <= entries.count; ++slot) {
        const QStringView line = LineReader::nextLine(entries.text, pos);
        // fromRawData copies nothing, so the string dangles once the last share of the text is
        // gone; sources holds one.
        texts.append(QString::fromRawData(line.data(), line.size()));
    }
    return texts;
}

void CatalogueTable::setEntries(int category, const QString& text, qsizetype from, int count)
{
    // The count is checked as the last slot it fills: 0 to 200 pass, 201 throws before anything
    // changes.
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

namespace {

// The catalogue's lines into the table; source names the file in a failure.
QStringList fillTable(const QString& text, const QString& source, CatalogueTable& table)
{
    QStringList names;
    int category = -1;
    int slot = 0;
    qsizetype entriesFrom = 0;
    for (qsizetype pos = 0, line = 1; pos < text.size(); ++line) {
        const QStringView row = LineReader::nextLine(text, pos);
        if (isHeaderLine(row)) {
            names.append(row.sliced(kHeaderMarkLength).toString());
            ++category;
            slot = 0;
            // nextLine has already moved pos past the heading, so this is where the first entry
            // starts.
            entriesFrom = pos;
        } else {
            try {
                // Called for each entry with the same start and a growing count (1, 2, 3), which
                // just widens the record. Lines before a failing one stay in the table.
                table.setEntries(category, text, entriesFrom, slot);
            } catch (const Failure&) {
                // Said in full, so that whoever wrote the catalogue finds the line.
                const QString why =
                    category < 0 ? QStringLiteral("an entry before the first heading")
                    : category >= kCategoryCount
                        ? QStringLiteral("more than %1 categories").arg(kCategoryCount)
                        : QStringLiteral("more than %1 entries in one category")
                              .arg(kSlotCount - 1);
                throw Failure(kGeneralFailure,
                              source + QStringLiteral(": line %1: ").arg(line) + why);
            }
        }
        // Runs after headings too: slot goes from 0 to 1 there, ready for the first entry.
        ++slot;
    }
    return names;
}

} // namespace

QStringList loadTable(const QString& decodedPath, CatalogueTable& table)
{
    LineReader reader;
    // The program wrote it a moment ago, beside data.hed, in a folder others may share.
    reader.openTextFile(decodedPath, Owner::User);
    QStringList names = fillTable(reader.text(), decodedPath, table);
    reader.close();
    return names;
}

QStringList loadCatalogue(const QString& cataloguePath, CatalogueTable& table)
{
    QByteArray bytes = readFileBytes(cataloguePath);
    if (bytes.isEmpty())
        throw Failure(kGeneralFailure, cataloguePath + QStringLiteral(": empty catalogue"));
    complementBytes(bytes);
    return fillTable(decodeCatalogueText(bytes), cataloguePath, table);
}

void removeDecodedFile(const QString& decodedPath) { deleteFile(decodedPath); }

QStringList visibleEntries(const CatalogueTable& table, int category, QStringList& sources)
{
    QStringList rows = table.viewEntries(category, sources);
    if (rows.isEmpty())
        rows.append(QString());
    // The search starts at the second row so that slot 1 stays even when empty, and the append
    // above makes begin() + 1 valid. Rows "a", "b", "", "d" become "a", "b".
    const auto empty = std::find_if(rows.begin() + 1, rows.end(),
                                    [](const QString& text) { return text.isEmpty(); });
    rows.erase(empty, rows.end());
    return rows;
}

QStringList visibleEntries(const CatalogueTable& table, int category)
{
    // Reading through cell() makes the category's strings, unlike the overload with sources, so
    // the result depends on no other text.
    QStringList rows{table.cell(category, 1)};
    rows.reserve(kSlotCount - 1); // one allocation, not a regrowth every few rows
    for (int slot = 2; slot < kSlotCount && !table.cell(category, slot).isEmpty(); ++slot)
        rows.append(table.cell(category, slot));
    return rows;
}

} // namespace mirelune
