#pragma once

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

// Whole-file byte I/O. A missing file is kFileNotFound; anything else that goes wrong is
// kGeneralFailure.
QByteArray readFileBytes(const QString& path);
// Creates the file or truncates it, so no stale tail of an older, longer file survives.
void writeFileBytes(const QString& path, const QByteArray& bytes);
void deleteFile(const QString& path);

// Text in the files is code page 932 (Windows mapping: 0x5C is a backslash, 0x7E a tilde),
// whatever the locale.
QString fromNarrow(QByteArrayView bytes);
QByteArray toNarrow(QStringView text);

} // namespace mirelune
