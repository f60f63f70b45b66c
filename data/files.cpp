#include "files.h"

#include "failure.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QStringEncoder>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirelune {

namespace {

// The file's name and what went wrong with it.
[[noreturn]] void failFile(const QFile& file)
{
    throw Failure(kGeneralFailure, file.fileName() + QStringLiteral(": ") + file.errorString());
}

[[noreturn]] void failOpen(const QFile& file)
{
    // exists() is false for a dangling link too, which is as good as missing.
    if (!QFileInfo::exists(file.fileName()))
        throw Failure(kFileNotFound, file.fileName() + QStringLiteral(": file not found"));
    failFile(file);
}

void writeOpened(QFile& file, QIODevice::OpenMode mode, const QByteArray& bytes)
{
    if (!file.open(mode) || file.write(bytes) != bytes.size() || !file.flush())
        failFile(file);
}

constexpr const char* kCodePage = "CP932";

[[noreturn]] void failSystem(const QString& path, int error)
{
    throw Failure(kGeneralFailure, path + QStringLiteral(": ") + qt_error_string(error), error);
}

// A new, empty file of a name no one else uses, beside the target; mode as a new file gets.
int createTemporaryFile(const QByteArray& target, QByteArray& name)
{
    for (int attempt = 0;; ++attempt) {
        name = target + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST || attempt == 100)
            return fd;
    }
}

// Every byte, however many calls it takes; false with errno set when one fails.
bool writeAll(int fd, QByteArrayView bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n == 0 || errno != EINTR) {
            if (n == 0)
                errno = EIO; // a file never takes nothing; should one, this is no endless loop
            return false;
        }
    }
    return true;
}

} // namespace

QString linkTarget(const QString& path)
{
    QFileInfo info(path);
    for (int depth = 0; depth < 128 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? path : info.filePath();
}

QByteArray readFileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        failOpen(file);
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        failFile(file);
    return bytes;
}

void writeFileBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    writeOpened(file, QIODevice::WriteOnly | QIODevice::Truncate, bytes);
}

void createFileBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Nothing to remove is fine; anything that stays makes the exclusive create fail.
    file.remove();
    writeOpened(file, QIODevice::WriteOnly | QIODevice::NewOnly, bytes);
}

void deleteFile(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isSymLink() && !file.exists())
        throw Failure(kFileNotFound, path + QStringLiteral(": file not found"));
    if (!file.remove())
        failFile(file);
}

void replaceFileBytes(const QString& path, QByteArrayView bytes)
{
    const QString target = linkTarget(path);
    const QByteArray targetName = QFile::encodeName(target);
    struct stat old;
    const bool exists = ::stat(targetName, &old) == 0;
    // The folder would allow the rename, but a file its owner made read-only is not ours to
    // replace.
    if (exists && ::access(targetName, W_OK) != 0)
        failSystem(target, errno);

    QByteArray temporary;
    const int fd = createTemporaryFile(targetName, temporary);
    if (fd < 0)
        failSystem(target, errno);
    int error = 0;
    if ((exists && ::fchmod(fd, old.st_mode & 0777) != 0) || !writeAll(fd, bytes) ||
        ::fdatasync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary, targetName) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary);
        failSystem(target, error);
    }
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
