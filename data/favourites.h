#pragma once

#include <QString>
#include <QStringList>

namespace mirelune {

// Every non-empty line is one favourite, in file order. kFileNotFound when the file is missing.
QStringList readFavourites(const QString& path);

// One favourite a line, each ended by CR LF, in code page 932. The new content goes to a
// temporary file that replaces the old one only once it is complete, so a failed save (full
// disk, read-only folder, a crash) leaves the old favourites as they were. kGeneralFailure,
// with the reason, when the save fails.
void writeFavourites(const QString& path, const QStringList& rows);

} // namespace mirelune
