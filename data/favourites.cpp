#include "favourites.h"

#include "files.h"
#include "linereader.h"

namespace mirelune {

QStringList readFavourites(const QString& path)
{
    LineReader reader;
    reader.openTextFile(path);
    QStringList rows;
    while (!reader.atEndOfStream()) {
        QString line = reader.readLine();
        if (!line.isEmpty())
            rows.append(line);
    }
    reader.close();
    return rows;
}

void writeFavourites(const QString& path, const QStringList& rows)
{
    // One join sizes the text once; appending row by row regrew it thousands of times.
    QString text = rows.join(QStringLiteral("\r\n"));
    if (!rows.isEmpty())
        text += QStringLiteral("\r\n");
    replaceFileBytes(path, toNarrow(text));
}

} // namespace mirelune
