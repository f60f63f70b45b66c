#include "trust.h"

#include "failure.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirelune {

namespace {

enum class Kind { File, Folder, Program };

void check(int fd, const QString& path, Kind kind)
{
    struct stat info;
    if (::fstat(fd, &info) != 0)
        throw Failure(kGeneralFailure, path + QStringLiteral(": ") + qt_error_string(errno), errno);
    // O_PATH with O_NOFOLLOW opens a link itself rather than failing.
    if (S_ISLNK(info.st_mode))
        throw Failure::distrusted(path, Distrust::OthersLink, info.st_uid);
    // An installed program is root's, and root may change anything anyway.
    if (info.st_uid != ::geteuid() && !(kind == Kind::Program && info.st_uid == 0))
        throw Failure::distrusted(path, Distrust::OthersFile, info.st_uid);
    if (kind == Kind::Folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode))
        throw Failure::distrusted(path, Distrust::NotPlain, info.st_uid);
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        throw Failure::distrusted(path, Distrust::OpenToOthers, info.st_uid);
}

// Whether a link at the path may be followed, by the rule openOwn says; true for a path that is
// no link.
bool mayFollow(const QString& path)
{
    struct stat link;
    if (::lstat(QFile::encodeName(path), &link) != 0 || !S_ISLNK(link.st_mode))
        return true;
    if (link.st_uid == ::geteuid())
        return true;
    struct stat folder;
    const QByteArray parent = QFile::encodeName(QFileInfo(path).absolutePath());
    return ::stat(parent, &folder) == 0 && (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

int openChecked(const QString& path, int flags, Kind kind)
{
    const QByteArray name = QFile::encodeName(path);
    // What the link leads to is checked all the same.
    const bool follow = kind == Kind::Folder && mayFollow(path);
    const int fd = ::open(name, flags | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW) |
                                    (kind == Kind::Folder ? O_DIRECTORY : 0));
    if (fd < 0) {
        const int error = errno;
        struct stat info;
        // O_NOFOLLOW says ELOOP for a link, O_DIRECTORY ENOTDIR for one to a folder.
        if ((error == ELOOP || error == ENOTDIR) && ::lstat(name, &info) == 0) {
            if (S_ISLNK(info.st_mode))
                throw Failure::distrusted(path, Distrust::OthersLink, info.st_uid);
            throw Failure::distrusted(path, Distrust::NotPlain, info.st_uid);
        }
        errno = error;
        return -1;
    }
    try {
        check(fd, path, kind);
    } catch (...) {
        ::close(fd);
        throw;
    }
    return fd;
}

} // namespace

int openOwn(const QString& path, int flags, bool folder)
{
    return openChecked(path, flags, folder ? Kind::Folder : Kind::File);
}

// O_PATH opens nothing: a FIFO or a device another user put at the name can neither hold the
// open up nor act on it, and fexecve runs from such a descriptor all the same.
int openProgram(const QString& path) { return openChecked(path, O_PATH, Kind::Program); }

} // namespace mirelune
