#pragma once

#include "data/textcodec.h"

#include <QByteArray>
#include <QString>

namespace mirelune {

// The program's files, all in its own folder.
inline QString catalogueFile(const QString& folder) { return folder + QStringLiteral("/data.hed"); }
inline QString decodedFile(const QString& folder) { return folder + QStringLiteral("/data"); }
inline QString favouritesFile(const QString& folder)
{
    return folder + QStringLiteral("/favorites.txt");
}

// Who a file that is read must belong to: anyone; the user alone (see trust.h), for a file
// the program made itself in a folder others may write to; or the user, reached only through
// the links a save follows (see replaceFileBytes), for a file the program saves over, so that
// what it shows is what it will save. Failure::distrusted otherwise, naming the link that is
// not followed or the file that is another user's.
enum class Owner { Anyone, User, UserLinked };

// The largest file the program reads: a hundred times any real catalogue or favourites list,
// and far from the sizes where a text conversion fails.
inline constexpr qint64 kFileSizeLimit = 64 * 1024 * 1024;

// Whole-file byte I/O. A missing file is kFileNotFound; anything else that goes wrong is
// kGeneralFailure.
// Only a regular file of at most kFileSizeLimit bytes is read: a FIFO or a device is refused
// without waiting on it, and so is a file that grows past the limit while it is read.
QByteArray readFileBytes(const QString& path, Owner owner = Owner::Anyone);
// Creates the file or truncates it, so no stale tail of an older, longer file survives.
void writeFileBytes(const QString& path, const QByteArray& bytes);
// Creates a new file: whatever is at the path, a symbolic link included, is removed first and
// never written through, and the file is created only if nothing has taken its place since.
// Another user's file that cannot be removed (in a folder with the sticky bit) is
// Failure::distrusted.
void createFileBytes(const QString& path, const QByteArray& bytes);
void deleteFile(const QString& path);
// Replaces the file with the bytes so that it never holds anything but the whole old or the
// whole new content: they go to a temporary file beside it, which is synced to disk and then
// renamed over it. Every step is checked; when one fails, the temporary file is removed and the
// old file stays as it was. Our own rather than QSaveFile, which keeps no errno, so that the
// failed-save box can name the cause. Temporary files that an earlier, interrupted save of ours
// left beside it are removed first. An existing file keeps its permissions and must be writable.
// kGeneralFailure with the errno.
//
// A symbolic link keeps its link, and its target is replaced, but only a link that nobody but
// the user could have put there: one the user owns, or one that stands in a folder only its
// owner may write to and belongs to that owner (or root). Any other link, followed or not, is
// kGeneralFailure with kUntrustedLink, naming the link, and nothing is written anywhere.
void replaceFileBytes(const QString& path, QByteArrayView bytes);
// The error of a save that met a symbolic link it does not follow; negative, so no errno.
inline constexpr int kUntrustedLink = -1;
// Where a save of the path lands: the file its chain of symbolic links ends at, even one not
// made yet. Where the save cannot get that far, the link or folder it stops at.
QString saveTarget(const QString& path);

} // namespace mirelune
