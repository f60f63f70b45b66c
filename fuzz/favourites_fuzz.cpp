// A favorites.txt of arbitrary bytes, read as a start reads it, saved as a close saves it, then
// read again. What must hold: the rows are the file's non-empty lines; the rows read after the
// save are exactly the rows read before it; and a saved file is a fixed point of reading and
// saving. The bytes themselves may change (a character with two codes is saved under one, a
// broken sequence as its replacement), but no row does: the replacements the reader puts in,
// U+FFFD for a pair with no character and U+001A for a byte no character starts with, are saved
// as codes that read back as the same replacements.
#include "check.h"
#include "data/favourites.h"
#include "data/files.h"

using namespace mirelune;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = favouritesFile(fuzzFolder());
    const QByteArray input = inputBytes(data, size);
    writeFileBytes(path, input);

    // An existing, readable file always reads and saves: no Failure is expected here.
    const QStringList read = readFavourites(path);
    QStringList lines = plainLines(fromNarrow(input));
    lines.removeAll(QString());
    check(read == lines, "the rows are the non-empty lines, in file order");

    writeFavourites(path, read);
    const QByteArray saved = readFileBytes(path);
    const QStringList reread = readFavourites(path);
    check(reread.size() == read.size(), "every row survives a save, none is split or lost");
    check(reread == read, "every row reads back exactly as it was read");

    writeFavourites(path, reread);
    check(readFileBytes(path) == saved, "saving what was saved gives the same bytes");
    return 0;
}
