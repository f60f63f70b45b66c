// A favorites.txt of arbitrary bytes, read as a start reads it, saved as a close saves it, then
// read again. What must hold: the rows are the file's non-empty lines; each row is saved as the
// bytes its line had (in code page 932 a character with two codes may come back under the
// other, of the same length); the rows read after the save are exactly the rows read before
// it, in the same format; and a saved file is a fixed point of reading and saving.
#include "check.h"
#include "data/favourites.h"
#include "data/files.h"

#include <algorithm>

using namespace mirelune;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = favouritesFile(fuzzFolder());
    const QByteArray input = inputBytes(data, size);
    writeFileBytes(path, input);

    // An existing, readable file always reads and saves: no Failure is expected here.
    const FavouritesFile read = readFavouritesFile(path);
    TextFormat format;
    QStringList lines = plainLines(decodeText(input, format));
    lines.removeAll(QString());
    check(read.rows == lines, "the rows are the non-empty lines, in file order");
    check(read.format == format, "the format is the one the text was decoded in");

    // Line ends are bytes of their own in both encodings, so the lines of the bytes are the
    // bytes of the lines.
    const qsizetype mark = format.byteOrderMark ? 3 : 0;
    QStringList byteLines = plainLines(QString::fromLatin1(input.sliced(mark)));
    byteLines.removeAll(QString());
    check(byteLines.size() == read.rows.size(), "one line of bytes for each row");
    for (qsizetype i = 0; i < read.rows.size(); ++i) {
        const QByteArray line = byteLines[i].toLatin1();
        // After a letter, so that no row starts the text and gets a byte-order mark of its own.
        const QByteArray saved = encodeText(u'x' + read.rows[i], format).sliced(mark + 1);
        if (format.encoding == TextFormat::Encoding::Utf8)
            check(saved == line, "a UTF-8 row is saved as the bytes it was read from");
        else
            check(saved.size() == line.size(), "a code page 932 row keeps its length in bytes");
    }

    // A face code page 932 cannot hold, added: a code page 932 file becomes UTF-8 with a mark,
    // no row lost or split. Rows read back alike unless they hold bytes that were no character:
    // those are kept as bytes, which in UTF-8 may spell a character.
    const QString face = QStringLiteral(u"ʕ•ᴥ•ʔ");
    const TextFormat switched = writeFavourites(path, read.rows + QStringList{face}, read.format);
    const bool wasCodePage = read.format.encoding == TextFormat::Encoding::CodePage932;
    check(switched.encoding == TextFormat::Encoding::Utf8 &&
              switched.byteOrderMark == (wasCodePage || read.format.byteOrderMark) &&
              switched.crLf == read.format.crLf,
          "a face beyond code page 932 makes the file UTF-8, its line ends kept");
    const FavouritesFile grown = readFavouritesFile(path);
    check(grown.rows.size() == read.rows.size() + 1 && grown.rows.last() == face,
          "every row kept and the face added");
    const bool broken = std::any_of(read.rows.begin(), read.rows.end(), [](const QString& row) {
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (isEscapeAt(row, i))
                return true;
        }
        return false;
    });
    check(broken || grown.rows.first(read.rows.size()) == read.rows,
          "the earlier rows read back as they were");

    writeFavourites(path, read.rows, read.format);
    const QByteArray saved = readFileBytes(path);
    // Code page 932 that is also valid UTF-8, or starts as a UTF-8 byte-order mark does, reads
    // as UTF-8 the next time: nothing tells the two apart. No real list is so, but a character
    // saved under its other code (0xFA5A as 0x8784) or the empty lines gone can make a tiny one
    // so. Its bytes are still saved as they are.
    TextFormat savedFormat;
    decodeText(saved, savedFormat);
    if (read.format.encoding == TextFormat::Encoding::CodePage932 &&
        savedFormat.encoding == TextFormat::Encoding::Utf8)
        return 0;
    const FavouritesFile reread = readFavouritesFile(path);
    check(reread.rows.size() == read.rows.size(),
          "every row survives a save, none is split or lost");
    check(reread.rows == read.rows, "every row reads back exactly as it was read");
    // An empty list saved leaves a file with no text, whose line end is the default again; a
    // UTF-8 first row that starts with U+FEFF is saved after a byte-order mark.
    TextFormat kept = read.format;
    kept.byteOrderMark = kept.byteOrderMark || (kept.encoding == TextFormat::Encoding::Utf8 &&
                                                read.rows.value(0).startsWith(u'\uFEFF'));
    check(reread.format == kept || read.rows.isEmpty(), "the save keeps the format");

    writeFavourites(path, reread.rows, reread.format);
    check(readFileBytes(path) == saved, "saving what was saved gives the same bytes");
    return 0;
}
