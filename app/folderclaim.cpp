#include "folderclaim.h"

#include "app/activation.h"
#include "app/claimlistener.h"
#include "data/failure.h"
#include "data/trust.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace mirelune::app {

namespace {

// The claim's files, without their endings: every path to one folder leads to the same name.
QString claimBase(const QString& folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty())
        throw Failure(kGeneralFailure, folder + QStringLiteral(": cannot claim the folder"));
    // Without a runtime folder of the user's own (Qt has said why), the application folder.
    QString place = claimFolder();
    if (place.isEmpty())
        place = canonical;
    const QByteArray id =
        QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex();
    return place + QStringLiteral("/mirelune-") + QString::fromLatin1(id.left(16));
}

QString socketName(const QString& base) { return base + QStringLiteral(".socket"); }

// False when the path is too long for a socket address.
bool socketAddress(const QString& path, sockaddr_un& address)
{
    const QByteArray name = QFile::encodeName(path);
    address = {};
    address.sun_family = AF_UNIX;
    if (name.size() >= qsizetype(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    return true;
}

enum class Answer { Nobody, Holder, Stranger };

// Nobody when nobody answers; Stranger, with its user, when another user listens on the
// socket. Never waits: a listening holder's connection is queued by the kernel even while the
// holder is busy, and one line fits any socket buffer.
Answer askToFront(const QString& base, const QByteArray& line, long long& listener)
{
    sockaddr_un address;
    if (!socketAddress(socketName(base), address))
        return Answer::Nobody;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Answer::Nobody;
    Answer answer = Answer::Nobody;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        // The token goes to the user's own holder only.
        listener = peerUser(fd);
        if (listener != geteuid())
            answer = Answer::Stranger;
        else if (send(fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL) == line.size())
            answer = Answer::Holder;
    }
    close(fd);
    return answer;
}

// A lock already there is the user's own, or the start goes no further: another user's would
// end it for good, silently. Checked on the opened file.
void checkLock(const QString& path)
{
    const int fd = openOwn(path, O_RDONLY | O_NONBLOCK);
    if (fd >= 0)
        close(fd);
    else if (errno != ENOENT)
        throw Failure(kGeneralFailure, path + QStringLiteral(": ") + qt_error_string(errno), errno);
}

// The claim's files are made for the user alone, whatever the umask: in the application folder
// others may share, nobody else may connect to the socket or lock the lock. (The umask is the
// process's; nothing else makes files while the claim is taken, before the window exists.)
class OwnerOnly {
public:
    OwnerOnly() : old_(umask(077)) {}
    ~OwnerOnly() { umask(old_); }
    OwnerOnly(const OwnerOnly&) = delete;
    OwnerOnly& operator=(const OwnerOnly&) = delete;

private:
    mode_t old_;
};

} // namespace

QString claimFolder(const QString& loginRuntimeFolders)
{
    // Every start of one user must meet in one place, whatever it was given: one without a
    // usable XDG_RUNTIME_DIR (unset from cron, another user's kept by su) looks where the login
    // put the user's own, should that be there, rather than in Qt's stand-in under /tmp.
    const auto isOwnPrivateFolder = [](const QString& path) {
        struct stat info;
        return !path.isEmpty() && ::lstat(QFile::encodeName(path), &info) == 0 &&
               S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 0077) == 0;
    };
    const QString given = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!isOwnPrivateFolder(given)) {
        const QString own = loginRuntimeFolders + QLatin1Char('/') + QString::number(geteuid());
        if (isOwnPrivateFolder(own))
            return own;
    }
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

bool FolderClaim::take(const QString& folder, const QByteArray& token, const QString& words)
{
    const QString base = claimBase(folder);
    const QString lockPath = base + QStringLiteral(".lock");
    checkLock(lockPath);
    lock_ = std::make_unique<QLockFile>(lockPath);
    // A window may stay open for weeks: only a dead holder's lock is stale, never an old one.
    lock_->setStaleLockTime(0);
    bool locked;
    {
        const OwnerOnly ownerOnly;
        locked = lock_->tryLock(0);
    }
    if (!locked) {
        if (lock_->error() != QLockFile::LockFailedError)
            throw Failure(kGeneralFailure, lockPath + QStringLiteral(": cannot be created"));
        long long listener = -1;
        switch (askToFront(base, claimLine(token, words) + '\n', listener)) {
        case Answer::Holder:
            return false;
        case Answer::Stranger:
            throw Failure::distrusted(socketName(base), Distrust::OthersFile, unsigned(listener));
        case Answer::Nobody:
            break;
        }
        // Nobody answers. Either the holder has only just taken the lock, or its process id now
        // belongs to another run of this program. Its lock can go only when no live process
        // holds it (the lock file is also locked with flock while held).
        if (!lock_->removeStaleLockFile())
            return false;
        const OwnerOnly ownerOnly;
        if (!lock_->tryLock(0))
            return false;
    }
    try {
        listen(socketName(base));
    } catch (const Failure&) {
        release();
        throw;
    }
    return true;
}

// Should listening fail, later starts cannot reach this window; they still open none of their
// own. Another user's socket in the way, one that cannot be removed, ends the start instead: a
// later start would hand it its token.
void FolderClaim::listen(const QString& path)
{
    sockaddr_un address;
    if (!socketAddress(path, address))
        return;
    // A socket a killed holder left behind; the lock says that nobody else listens there.
    if (unlink(address.sun_path) != 0 && errno != ENOENT) {
        struct stat info;
        if (lstat(address.sun_path, &info) == 0 && info.st_uid != geteuid())
            throw Failure::distrusted(path, Distrust::OthersFile, info.st_uid);
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    const OwnerOnly ownerOnly;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, ClaimListener::kMaxOpen) != 0) {
        close(fd);
        return;
    }
    socketPath_ = path;
    listenFd_ = fd;
}

void FolderClaim::serve(QWidget& window, const std::function<void(const QString&)>& search)
{
    if (listenFd_ < 0)
        return;
    listener_ =
        std::make_unique<ClaimListener>(listenFd_, [&window, search](const ClaimRequest& r) {
            activate(window, r.token);
            if (search && !r.words.isEmpty())
                search(r.words);
        });
    listenFd_ = -1;
}

void FolderClaim::release()
{
    if (listener_ || listenFd_ >= 0) {
        listener_.reset(); // closes its socket
        if (listenFd_ >= 0)
            close(listenFd_);
        listenFd_ = -1;
        QFile::remove(socketPath_);
    }
    if (lock_)
        lock_->unlock();
}

} // namespace mirelune::app
