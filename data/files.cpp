#include "files.h"

#include "failure.h"
#include "savecalls.h"
#include "trust.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace mirelune {

namespace {

// The file's name and what went wrong with it.
[[noreturn]] void failFile(const QFile& file)
{
    throw Failure(kGeneralFailure, file.fileName() + QStringLiteral(": ") + file.errorString());
}

void writeOpened(QFile& file, QIODevice::OpenMode mode, const QByteArray& bytes)
{
    if (!file.open(mode) || file.write(bytes) != bytes.size() || !file.flush())
        failFile(file);
}

[[noreturn]] void failSystem(const QString& path, int error)
{
    const QString why = error == kUntrustedLink
                            ? QStringLiteral("a symbolic link that another user may have made, "
                                             "not followed")
                            : qt_error_string(error);
    throw Failure(kGeneralFailure, path + QStringLiteral(": ") + why, error);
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

// A file descriptor that is closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        reset(std::exchange(other.fd_, -1));
        return *this;
    }
    ~Descriptor() { reset(); }
    int get() const { return fd_; }
    // Hands the descriptor on, open.
    int release() { return std::exchange(fd_, -1); }
    explicit operator bool() const { return fd_ >= 0; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// A symbolic link is followed only when nobody but the user (or root) could have put it there:
// the user's own, or one in a folder that only its owner may write to, the owner's or root's.
// The kernel's fs.protected_symlinks also follows another user's link in any folder that is not
// both sticky and open to all, where that user may have made it; a save does not.
bool followable(const struct stat& link, const struct stat& folder)
{
    if (link.st_uid == ::geteuid())
        return true;
    return (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
           (link.st_uid == folder.st_uid || link.st_uid == 0);
}

// As many links as the kernel follows in one path.
constexpr int kMostLinks = 40;

// A walk along a path to the folder its file is in, one name at a time, each folder held open
// as it is reached, so that a name swapped meanwhile cannot send the save elsewhere. A link is
// read from the link that was looked at, and followed only when followable().
class Walk {
public:
    explicit Walk(const QString& path) : path_(path)
    {
        folder.reset(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!folder)
            error = errno;
        else if (walk(QFile::encodeName(path)))
            settle();
    }

    // Where it got to: the folder, and the name in it of the file, or of what it stopped at.
    Descriptor folder;
    QByteArray name;
    // Why it stopped short, an errno or kUntrustedLink; 0 when it got to the file.
    int error = 0;

    // Folder and name as a path, for messages: the path as given until a link leads elsewhere.
    QString shown() const
    {
        if (links_ == 0)
            return path_;
        char proc[32], text[PATH_MAX];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", folder.get());
        const ssize_t n = folder ? ::readlink(proc, text, sizeof text) : -1;
        if (n <= 0 || n == ssize_t(sizeof text))
            return path_;
        const QString where = QFile::decodeName(QByteArray(text, n));
        return (where == QStringLiteral("/") ? QString() : where) + u'/' + QFile::decodeName(name);
    }

private:
    bool fail(int why)
    {
        error = why;
        return false;
    }

    // What the name stands for in the folder, a link itself rather than what it leads to.
    bool look(Descriptor& at, struct stat& st) const
    {
        at.reset(::openat(folder.get(), name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
        return at && ::fstat(at.get(), &st) == 0;
    }

    // The text of the link looked at, when it may be followed.
    bool readLink(const Descriptor& link, const struct stat& st, QByteArray& text)
    {
        struct stat where;
        if (links_ == kMostLinks)
            return fail(ELOOP);
        if (::fstat(folder.get(), &where) != 0)
            return fail(errno);
        if (!followable(st, where))
            return fail(kUntrustedLink);
        ++links_;
        text.resize(PATH_MAX);
        const ssize_t n = ::readlinkat(link.get(), "", text.data(), size_t(text.size()));
        if (n < 0)
            return fail(errno);
        if (n == text.size())
            return fail(ENAMETOOLONG);
        text.truncate(n);
        return true;
    }

    // Goes through the folders the text names, from the folder it is read in, up to its last
    // name.
    bool walk(const QByteArray& text)
    {
        if (text.isEmpty())
            return fail(ENOENT);
        if (text.startsWith('/')) {
            folder.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!folder)
                return fail(errno);
        }
        QList<QByteArray> names = text.split('/');
        names.removeAll(QByteArray());
        if (names.isEmpty() || text.endsWith('/'))
            names.append("."); // a folder, which the save cannot replace
        for (qsizetype i = 0; i + 1 < names.size(); ++i) {
            name = names[i];
            if (!enter())
                return false;
        }
        name = names.last();
        return true;
    }

    // Into the folder the name stands for.
    bool enter()
    {
        Descriptor at;
        struct stat st;
        if (!look(at, st))
            return fail(errno);
        if (S_ISDIR(st.st_mode)) {
            folder = std::move(at);
            return true;
        }
        if (!S_ISLNK(st.st_mode))
            return fail(ENOTDIR);
        QByteArray text;
        return readLink(at, st, text) && walk(text) && enter();
    }

    // To the file at the end of the links the name may stand for; one not there yet is fine.
    bool settle()
    {
        for (;;) {
            Descriptor at;
            struct stat st;
            if (!look(at, st))
                return errno == ENOENT || fail(errno);
            if (!S_ISLNK(st.st_mode))
                return true;
            QByteArray text;
            if (!readLink(at, st, text) || !walk(text))
                return false;
        }
    }

    QString path_;
    int links_ = 0;
};

// Temporary files are named <file>.mirelune-<8 of 0-9a-z>.tmp, a name nobody else uses.
const QByteArray kTemporaryMark = ".mirelune-";
const QByteArray kTemporaryEnd = ".tmp";
constexpr int kTemporaryLetters = 8;

bool isTemporaryOf(QByteArrayView entry, const QByteArray& name)
{
    const qsizetype head = name.size() + kTemporaryMark.size();
    if (entry.size() != head + kTemporaryLetters + kTemporaryEnd.size() ||
        !entry.startsWith(name) ||
        entry.sliced(name.size()).first(kTemporaryMark.size()) != QByteArrayView(kTemporaryMark) ||
        !entry.endsWith(kTemporaryEnd))
        return false;
    const QByteArrayView letters = entry.sliced(head, kTemporaryLetters);
    return std::all_of(letters.begin(), letters.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

// A save holds its temporary file locked from its creation to its rename; one this much older
// that nobody holds was left by a save that was interrupted. The age covers the moment between
// a save's create and its lock.
constexpr time_t kStaleSeconds = 10;

// Removes what earlier saves of the file were interrupted in leaving: regular files of ours
// with a temporary's name, in the folder itself, no link followed.
void removeStaleTemporaries(int folder, const QByteArray& name)
{
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* const dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        return; // a folder that cannot be listed keeps what it holds
    }
    const time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        if (!isTemporaryOf(entry->d_name, name))
            continue;
        struct stat seen, opened;
        if (::fstatat(folder, entry->d_name, &seen, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(seen.st_mode) || seen.st_uid != ::geteuid() || seen.st_nlink != 1 ||
            now - seen.st_mtime < kStaleSeconds)
            continue;
        const Descriptor file(
            ::openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        // Removed only while it is the file looked at, and nobody's save holds it.
        if (file && ::fstat(file.get(), &opened) == 0 && opened.st_dev == seen.st_dev &&
            opened.st_ino == seen.st_ino && ::flock(file.get(), LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(dir);
}

// A new, empty file of a name no one else uses, beside the file in the folder; mode as a new
// file gets.
int createTemporaryFile(int folder, const QByteArray& name, QByteArray& temporary)
{
    for (int attempt = 0;; ++attempt) {
        const QByteArray letters = QByteArray::number(
            QRandomGenerator::global()->bounded(Q_UINT64_C(2821109907456)), 36); // 36^8
        temporary =
            name + kTemporaryMark + letters.rightJustified(kTemporaryLetters, '0') + kTemporaryEnd;
        const int fd =
            ::openat(folder, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST || attempt == 100)
            return fd;
    }
}

// Opens the file a save of the path replaces, when it is the user's: -1 with errno set when it
// cannot be opened.
int openSaved(const QString& path, int flags)
{
    const Walk walk(path);
    if (walk.error == kUntrustedLink) {
        struct stat link;
        const bool seen = ::fstatat(walk.folder.get(), walk.name, &link, AT_SYMLINK_NOFOLLOW) == 0;
        throw Failure::distrusted(walk.shown(), Distrust::OthersLink, seen ? link.st_uid : 0);
    }
    if (walk.error != 0) {
        errno = walk.error;
        return -1;
    }
    // No link any more: one put there since is not followed.
    Descriptor fd(::openat(walk.folder.get(), walk.name, flags | O_NOFOLLOW | O_CLOEXEC));
    struct stat info;
    if (fd && ::fstat(fd.get(), &info) == 0 && info.st_uid != ::geteuid())
        throw Failure::distrusted(walk.shown(), Distrust::OthersFile, info.st_uid);
    return fd.release();
}

} // namespace

QByteArray readFileBytes(const QString& path, Owner owner)
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY;
    const int fd = owner == Owner::User ? openOwn(path, kFlags)
                   : owner == Owner::UserLinked
                       ? openSaved(path, kFlags)
                       : ::open(QFile::encodeName(path), kFlags | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // A dangling link, or a folder on the way that is a file, is as good as missing.
        if (error == ENOENT || error == ENOTDIR)
            throw Failure(kFileNotFound, path + QStringLiteral(": file not found"), error);
        failSystem(path, error);
    }
    const Descriptor closer(fd);
    struct stat info;
    if (::fstat(fd, &info) != 0)
        failSystem(path, errno);
    if (!S_ISREG(info.st_mode)) {
        const char* kind = S_ISDIR(info.st_mode)    ? "a folder"
                           : S_ISFIFO(info.st_mode) ? "a FIFO"
                           : S_ISSOCK(info.st_mode) ? "a socket"
                                                    : "a device";
        throw Failure(kGeneralFailure,
                      path + QStringLiteral(": not a regular file but ") + QLatin1String(kind));
    }
    if (info.st_size > kFileSizeLimit)
        failSystem(path, EFBIG);
    // One byte more than the size, to see a file that grew since; and never past the limit.
    QByteArray bytes(std::min<qint64>(info.st_size + 1, kFileSizeLimit + 1), Qt::Uninitialized);
    qsizetype done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (done > kFileSizeLimit)
                failSystem(path, EFBIG);
            bytes.resize(std::min<qint64>(done * 2, kFileSizeLimit + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n == 0)
            break;
        else if (errno != EINTR)
            failSystem(path, errno);
    }
    bytes.truncate(done);
    return bytes;
}

void writeFileBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    writeOpened(file, QIODevice::WriteOnly | QIODevice::Truncate, bytes);
}

void createFileBytes(const QString& path, const QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(path);
    // Nothing to remove is fine; anything that stays makes the exclusive create fail. Never
    // through a link, and with no more access for others than a file of the program's needs,
    // whatever the umask.
    const int notRemoved = ::unlink(name) == 0 || errno == ENOENT ? 0 : errno;
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int error = errno;
        struct stat info;
        if (error == EEXIST && ::lstat(name, &info) == 0 && info.st_uid != ::geteuid())
            throw Failure::distrusted(path, Distrust::OthersFile, info.st_uid);
        // What stood there and why it could not go says more than that it is still there.
        failSystem(path, error == EEXIST && notRemoved != 0 ? notRemoved : error);
    }
    int error = writeAll(fd, bytes) ? 0 : errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        failSystem(path, error);
}

void deleteFile(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isSymLink() && !file.exists())
        throw Failure(kFileNotFound, path + QStringLiteral(": file not found"));
    if (!file.remove())
        failFile(file);
}

SaveCalls& saveCalls()
{
    static SaveCalls calls{::fdatasync, ::close, ::renameat};
    return calls;
}

QString saveTarget(const QString& path) { return Walk(path).shown(); }

void replaceFileBytes(const QString& path, QByteArrayView bytes)
{
    const Walk walk(path);
    if (walk.error != 0)
        failSystem(walk.shown(), walk.error);
    const int folder = walk.folder.get();
    const char* const name = walk.name.constData();
    struct stat old;
    const bool exists = ::fstatat(folder, name, &old, AT_SYMLINK_NOFOLLOW) == 0;
    // The folder would allow the rename, but a file its owner made read-only is not ours to
    // replace.
    if (exists && ::faccessat(folder, name, W_OK, 0) != 0)
        failSystem(walk.shown(), errno);

    removeStaleTemporaries(folder, walk.name);
    QByteArray temporary;
    const int fd = createTemporaryFile(folder, walk.name, temporary);
    if (fd < 0)
        failSystem(walk.shown(), errno);
    // Held by a second descriptor of the same open file, the lock outlasts the close until the
    // rename, and tells another save's clean-up that this file is in use.
    const Descriptor lock(::dup(fd));
    const SaveCalls& calls = saveCalls();
    int error = 0;
    if (!lock || ::flock(lock.get(), LOCK_EX) != 0 ||
        (exists && ::fchmod(fd, old.st_mode & 0777) != 0) || !writeAll(fd, bytes) ||
        calls.fdatasync(fd) != 0)
        error = errno;
    if (calls.close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && calls.renameat(folder, temporary, folder, name) != 0)
        error = errno;
    if (error != 0) {
        ::unlinkat(folder, temporary, 0);
        failSystem(walk.shown(), error);
    }
}

} // namespace mirelune
