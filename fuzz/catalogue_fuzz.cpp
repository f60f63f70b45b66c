// A data.hed of arbitrary bytes through the start-up path: decode, load the table, then list
// every category's entries as the drop-down would. A Failure is the designed answer to a
// catalogue that does not fit the table; a crash, a sanitizer report, any other exception, a
// hang, or a table other than the format says, is a finding.
#include "check.h"
#include "data/catalogue.h"
#include "data/failure.h"
#include "data/files.h"

#include <QStringDecoder>
#include <functional>
#include <vector>

using namespace mirelune;

namespace {

// The catalogue as its format reads: a header is 40 asterisks and the name, and the lines under
// it are its entries, in slots 1, 2, ... An entry before the first header, a 201st entry in a
// category or an entry under the 102nd header fails the whole catalogue.
struct Expected {
    bool fails = false;
    QStringList names;
    std::vector<QStringList> entries;
};

Expected expected(const QString& text)
{
    const QString mark(kHeaderMarkLength, u'*');
    Expected e;
    for (const QString& line : plainLines(text)) {
        if (line.startsWith(mark)) {
            e.names.append(line.mid(kHeaderMarkLength));
            e.entries.emplace_back();
        } else if (e.entries.empty() || e.entries.size() > size_t(kCategoryCount) ||
                   e.entries.back().size() == kSlotCount - 1) {
            e.fails = true;
            break;
        } else {
            e.entries.back().append(line);
        }
    }
    return e;
}

// UTF-8 as a catalogue is read after its byte-order mark: each well-formed sequence is its
// character, any other byte the escape U+DC00 + byte. Told one sequence at a time by Qt's own
// decoder, which spells a broken sequence U+FFFD, and whose U+FFFD does not encode back; a
// further mark is a character.
QString utf8WithEscapes(QByteArrayView bytes)
{
    const auto fromUtf8 = [](QByteArrayView piece) {
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
        return QString(decoder(piece));
    };
    QString text;
    for (qsizetype i = 0; i < bytes.size();) {
        qsizetype length = 1;
        for (; length <= 4 && i + length <= bytes.size(); ++length) {
            const QByteArrayView piece = bytes.sliced(i, length);
            const QString character = fromUtf8(piece);
            if (character.toUcs4().size() == 1 && character.toUtf8() == piece)
                break;
        }
        if (length <= 4 && i + length <= bytes.size()) {
            text += fromUtf8(bytes.sliced(i, length));
            i += length;
        } else {
            text += QChar(char16_t(0xDC00 + uchar(bytes[i++])));
        }
    }
    return text;
}

// What the item list shows: slot 1 always, then each entry up to the first empty one.
QStringList shown(const QStringList& entries)
{
    QStringList rows{entries.value(0)};
    for (qsizetype i = 1; i < entries.size() && !entries[i].isEmpty(); ++i)
        rows.append(entries[i]);
    return rows;
}

bool failsGenerally(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const Failure& failure) {
        return failure.code() == kGeneralFailure;
    }
    return false;
}

void checkTable(const CatalogueTable& table, const Expected& want, bool cellsFirst)
{
    for (int category = 0; category < kCategoryCount; ++category) {
        const QStringList entries =
            size_t(category) < want.entries.size() ? want.entries[category] : QStringList();
        // Both orders, since a table may make its strings on first use.
        if (!cellsFirst)
            check(visibleEntries(table, category) == shown(entries), "the visible entries");
        check(table.cell(category, 0).isEmpty(), "slot 0 stays empty");
        for (int slot = 1; slot <= entries.size(); ++slot)
            check(table.cell(category, slot) == entries[slot - 1], "every entry in its slot");
        if (entries.size() < kSlotCount - 1)
            check(table.cell(category, int(entries.size()) + 1).isEmpty(), "nothing past them");
        if (cellsFirst)
            check(visibleEntries(table, category) == shown(entries), "the visible entries");
    }
    check(failsGenerally([&] { visibleEntries(table, kCategoryCount); }) &&
              failsGenerally([&] { visibleEntries(table, -1); }),
          "no category outside the table is listed");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString folder = fuzzFolder();
    const QByteArray input = inputBytes(data, size);
    writeFileBytes(catalogueFile(folder), input);

    try {
        decodeCatalogue(catalogueFile(folder), decodedFile(folder));
    } catch (const Failure& failure) {
        check(input.isEmpty() && failure.code() == kGeneralFailure,
              "only an empty catalogue fails to decode");
        return 0;
    }
    QByteArray decoded = input;
    complementBytes(decoded);
    check(readFileBytes(decodedFile(folder)) == decoded, "the decoded file is the complement");

    // Code page 932, or UTF-8 after a byte-order mark.
    const QByteArrayView mark("\xEF\xBB\xBF");
    const Expected want =
        expected(decoded.startsWith(mark) ? utf8WithEscapes(QByteArrayView(decoded).sliced(3))
                                          : fromNarrow(decoded));
    CatalogueTable table;
    QStringList names;
    const bool failed = failsGenerally([&] { names = loadTable(decodedFile(folder), table); });
    check(failed == want.fails, "a catalogue fails exactly when it does not fit the table");
    if (!failed) {
        check(names == want.names, "the category names in file order");
        checkTable(table, want, size % 2 == 1);
    }
    removeDecodedFile(decodedFile(folder));
    return 0;
}
