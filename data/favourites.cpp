#include "favourites.h"

#include "files.h"
#include "linereader.h"

namespace mirelune {

FavouritesFile readFavouritesFile(const QString& path)
{
    FavouritesFile file;
    const QString text = decodeText(readFileBytes(path, Owner::UserLinked), file.format);
    for (qsizetype pos = 0; pos < text.size();) {
        const QStringView line = LineReader::nextLine(text, pos);
        if (!line.isEmpty())
            file.rows.append(line.toString());
    }
    return file;
}

TextFormat writeFavourites(const QString& path, const QStringList& rows, const TextFormat& format)
{
    // One join sizes the text once; appending row by row regrew it thousands of times.
    QString text = rows.join(format.lineEnd());
    if (!rows.isEmpty())
        text += format.lineEnd();
    TextFormat saved = format;
    replaceFileBytes(path, encodeTextFitting(text, saved));
    return saved;
}

} // namespace mirelune
