#include "folderclaim.h"

#include "data/failure.h"
#include "ui/mainwindow.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>

namespace mirelune::ui {

namespace {

// Only reached when a holder exists, which answers at once; the bound is for a hung one.
constexpr int kAnswerMs = 1000;

// The claim's files, without their endings: every path to one folder leads to the same name.
QString claimBase(const QString& folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty())
        throw Failure(kGeneralFailure, folder + QStringLiteral(": cannot claim the folder"));
    // Without a runtime folder of the user's own (Qt has said why), the application folder.
    QString place = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (place.isEmpty())
        place = canonical;
    const QByteArray id =
        QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex();
    return place + QStringLiteral("/mirelune-") + QString::fromLatin1(id.left(16));
}

QString socketName(const QString& base) { return base + QStringLiteral(".socket"); }

// False when nobody answers.
bool askToFront(const QString& base)
{
    QLocalSocket socket;
    socket.connectToServer(socketName(base));
    if (!socket.waitForConnected(kAnswerMs))
        return false;
    socket.write(qgetenv("XDG_ACTIVATION_TOKEN") + '\n');
    return socket.waitForBytesWritten(kAnswerMs);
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
    // A socket a killed holder left behind. Should listening fail, later starts cannot reach
    // this window; they still open none of their own.
    QLocalServer::removeServer(socketName(base));
    server_.listen(socketName(base));
    return true;
}

void FolderClaim::serve(MainWindow& window)
{
    QObject::connect(&server_, &QLocalServer::newConnection, &window, [this, &window] {
        while (QLocalSocket* later = server_.nextPendingConnection()) {
            QObject::connect(later, &QLocalSocket::readyRead, later, [later, &window] {
                if (!later->canReadLine())
                    return;
                bringToFront(window, later->readLine().trimmed());
                later->disconnectFromServer();
            });
            QObject::connect(later, &QLocalSocket::disconnected, later, &QObject::deleteLater);
        }
    });
    QObject::connect(&window, &MainWindow::unloaded, &server_, [this] { release(); });
}

void FolderClaim::release()
{
    server_.close();
    if (lock_)
        lock_->unlock();
}

} // namespace mirelune::ui
