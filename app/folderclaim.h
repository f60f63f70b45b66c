#pragma once

#include "app/claimlistener.h"

#include <QByteArray>
#include <QLockFile>
#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace mirelune::app {

// Where the claims are kept: the user's runtime folder, $XDG_RUNTIME_DIR, or where the login
// makes it (under loginRuntimeFolders, by user id) when the variable is unset; empty when there
// is none that is the user's alone.
QString claimFolder(const QString& loginRuntimeFolders = QStringLiteral("/run/user"));

// One running window per application folder. The claim is a lock file in the user's runtime folder
// (claimFolder(), or the application folder when there is none), named after the application
// folder, and beside it a Unix socket on which the holder listens. A later start that finds the
// claim held sends its activation token over that socket and ends; the holder brings its window to
// the front. A holder that was killed or crashed leaves a stale lock, which the next start
// recognises by its process id.
class FolderClaim {
public:
    FolderClaim() = default;
    FolderClaim(const FolderClaim&) = delete;
    FolderClaim& operator=(const FolderClaim&) = delete;
    ~FolderClaim() { release(); }

    // True when this process now holds the folder. False when a running process of the user's
    // holds it; that one has been handed the launch's token (launchToken()) and asked to bring
    // its window to the front. kGeneralFailure when
    // the claim can be neither taken nor checked; Failure::distrusted when another user's lock or
    // socket stands where the claim's files go (the application folder, without a runtime
    // folder of the user's own), rather than an end that says nothing.
    // A later start with words (the desktop's search) asks the holder to search for them too.
    bool take(const QString& folder, const QByteArray& token = {}, const QString& words = {});
    // From now on a later start brings the window to the front, and hands search the words it
    // asks for, until release(), which the program calls once the window has saved the
    // favourites at close, before it tears down.
    void serve(QWidget& window, const std::function<void(const QString& words)>& search = {});
    void release();

private:
    void listen(const QString& path);

    std::unique_ptr<QLockFile> lock_;
    QString socketPath_;
    int listenFd_ = -1; // listening, until serve() hands it to the listener
    std::unique_ptr<ClaimListener> listener_;
};

} // namespace mirelune::app
