#pragma once

#include "data/textcodec.h"

#include <QString>
#include <QStringList>

namespace mirelune {

struct FavouritesFile {
    QStringList rows;
    TextFormat format; // how the file was written, for the saves that follow
};

// Every non-empty line is one favourite, in file order. kFileNotFound when the file is missing;
// kGeneralFailure when it cannot be read whole (see readFileBytes), and Failure::distrusted
// for a file that is not the user's or a link the save would not follow (Owner::UserLinked).
FavouritesFile readFavouritesFile(const QString& path);
inline QStringList readFavourites(const QString& path) { return readFavouritesFile(path).rows; }

// One favourite a line, each ended as the format ends lines, in its encoding; a new file gets
// the default, code page 932 with CR LF. The new content goes to a temporary file that replaces
// the old one only once it is complete, so a failed save (full disk, read-only folder, a crash)
// leaves the old favourites as they were. A code page 932 file with a row the code page cannot
// hold is saved as UTF-8 instead (see encodeTextFitting): no row is ever lost for its encoding.
// Returns the format the file was saved in. kGeneralFailure, with the reason, when the save
// fails.
TextFormat writeFavourites(const QString& path, const QStringList& rows,
                           const TextFormat& format = {});

} // namespace mirelune
