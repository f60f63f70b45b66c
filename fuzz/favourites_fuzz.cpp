// A favorites.txt of arbitrary bytes, read and saved as a start and a close do, then read again.
// What must hold: every row keeps its place, a row without U+FFFD (which marks text that could
// not be mapped) comes back exactly, and a saved file is a fixed point of reading and saving.
#include "check.h"
#include "data/favourites.h"
#include "data/files.h"

using namespace mirelune;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = favouritesFile(fuzzFolder());
    writeFileBytes(path, inputBytes(data, size));

    // An existing, readable file always reads and saves: no Failure is expected here.
    const QStringList read = readFavourites(path);
    writeFavourites(path, read);
    const QByteArray saved = readFileBytes(path);
    const QStringList reread = readFavourites(path);

    check(reread.size() == read.size(), "every row survives a save");
    for (qsizetype i = 0; i < read.size(); ++i) {
        if (!read[i].contains(QChar::ReplacementCharacter))
            check(reread[i] == read[i], "a mappable row round-trips exactly");
    }
    writeFavourites(path, reread);
    check(readFileBytes(path) == saved, "saving what was saved gives the same bytes");
    return 0;
}
