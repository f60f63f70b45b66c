#include "folderclaim.h"

#include "data/failure.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWidget>
#include <cstring>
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

// False when nobody answers. Never waits: a listening holder's connection is queued by the
// kernel even while the holder is busy, and one line fits any socket buffer.
bool askToFront(const QString& base)
{
    sockaddr_un address;
    if (!socketAddress(socketName(base), address))
        return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const QByteArray line = qgetenv("XDG_ACTIVATION_TOKEN") + '\n';
    const bool sent =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        send(fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL) == line.size();
    close(fd);
    return sent;
}

void bringToFront(QWidget& window, const QByteArray& token)
{
    if (!window.isVisible())
        return;
    // Qt's Wayland client hands this token to the compositor with the next activation
    // (xdg-activation), then drops it. Without one the compositor decides, and on X11 the
    // window manager does.
    if (!token.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", token);
    if (window.isMinimized())
        window.showNormal();
    window.raise();
    window.activateWindow();
}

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

bool FolderClaim::take(const QString& folder)
{
    const QString base = claimBase(folder);
    lock_ = std::make_unique<QLockFile>(base + QStringLiteral(".lock"));
    // A window may stay open for weeks: only a dead holder's lock is stale, never an old one.
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        if (lock_->error() != QLockFile::LockFailedError)
            throw Failure(kGeneralFailure, base + QStringLiteral(".lock: cannot be created"));
        if (askToFront(base))
            return false;
        // Nobody answers. Either the holder has only just taken the lock, or its process id now
        // belongs to another run of this program. Its lock can go only when no live process
        // holds it (the lock file is also locked with flock while held).
        if (!lock_->removeStaleLockFile() || !lock_->tryLock(0))
            return false;
    }
    listen(socketName(base));
    return true;
}

// Should listening fail, later starts cannot reach this window; they still open none of their
// own.
void FolderClaim::listen(const QString& path)
{
    sockaddr_un address;
    if (!socketAddress(path, address))
        return;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    // A socket a killed holder left behind; the lock says that nobody else listens there.
    unlink(address.sun_path);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 8) != 0) {
        close(fd);
        return;
    }
    socketPath_ = path;
    listener_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
}

void FolderClaim::serve(QWidget& window)
{
    if (!listener_)
        return;
    QSocketNotifier* listener = listener_.get();
    QObject::connect(listener, &QSocketNotifier::activated, listener, [listener, &window] {
        const int later =
            accept4(int(listener->socket()), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (later < 0)
            return;
        // The later start sends its one line at once and closes; whatever arrives first is it.
        auto* reader = new QSocketNotifier(later, QSocketNotifier::Read, listener);
        QObject::connect(reader, &QObject::destroyed, [later] { close(later); });
        QObject::connect(reader, &QSocketNotifier::activated, reader, [reader, later, &window] {
            char buffer[512];
            const ssize_t got = read(later, buffer, sizeof buffer);
            reader->setEnabled(false);
            reader->deleteLater();
            if (got > 0)
                bringToFront(window, QByteArray(buffer, got).split('\n').first());
        });
    });
}

void FolderClaim::release()
{
    if (listener_) {
        const int fd = int(listener_->socket());
        listener_.reset();
        close(fd);
        QFile::remove(socketPath_);
    }
    if (lock_)
        lock_->unlock();
}

} // namespace mirelune::app
