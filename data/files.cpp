#include "files.h"

#include "failure.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

namespace mirelune {

namespace {

[[noreturn]] void failOpen(const QFile& file)
{
    // exists() is false for a dangling link too, which is as good as missing.
    if (!QFileInfo::exists(file.fileName()))
        throw Failure(kFileNotFound, file.fileName() + QStringLiteral(": file not found"));
    throw Failure(kGeneralFailure, file.fileName() + QStringLiteral(": ") + file.errorString());
}

constexpr const char* kCodePage = "CP932";

} // namespace

QByteArray readFileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        failOpen(file);
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Failure(kGeneralFailure, path + QStringLiteral(": ") + file.errorString());
    return bytes;
}

void writeFileBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Failure(kGeneralFailure, path + QStringLiteral(": ") + file.errorString());
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw Failure(kGeneralFailure, path + QStringLiteral(": ") + file.errorString());
}

void deleteFile(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isSymLink() && !file.exists())
        throw Failure(kFileNotFound, path + QStringLiteral(": file not found"));
    if (!file.remove())
        throw Failure(kGeneralFailure, path + QStringLiteral(": ") + file.errorString());
}

QString fromNarrow(QByteArrayView bytes)
{
    QStringDecoder decoder(kCodePage);
    Q_ASSERT(decoder.isValid());
    return decoder.decode(bytes);
}

QByteArray toNarrow(QStringView text)
{
    QStringEncoder encoder(kCodePage);
    Q_ASSERT(encoder.isValid());
    return encoder.encode(text);
}

} // namespace mirelune
