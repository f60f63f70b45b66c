#pragma once

// The desktop's search over D-Bus: GNOME Shell's search provider and KRunner's runner, two
// objects of one service that the session bus starts at the first search and that ends once
// it has been asked nothing for a while.

#include "search/faces.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QTimer>
#include <future>

namespace mirelune::search {

inline const QString kBusName = QStringLiteral("org.mirelune.Mirelune.SearchProvider");
inline const QString kProviderPath = QStringLiteral("/org/mirelune/Mirelune/SearchProvider");
inline const QString kRunnerPath = QStringLiteral("/org/mirelune/Mirelune/Runner");
// How long the service waits for a request before it ends.
inline constexpr int kIdleMilliseconds = 30000;
inline constexpr int kStartGapMs = 200;

class Service : public QObject {
public:
    // exeDir: the folder of the window's executable, its keeper and the files (appfolder.h);
    // idleMs: how long without a request before the service ends. The files are read from
    // now on, on a thread of their own.
    Service(const QString& exeDir, int idleMs);
    ~Service() override;

    // Registers both objects and takes the bus name; false, with why on the standard error,
    // when the name is taken or the bus cannot be reached.
    bool start(QDBusConnection bus);

private:
    class Provider;
    class Runner;

    // Every request: the idle time starts again, once the files' first reading is done.
    void heard();
    // The window, started or brought forward with its search open on the words.
    bool openWindow(const QStringList& terms, const QByteArray& token);
    // The face put on the clipboard through the keeper.
    bool copy(const QString& text);
    // Whether a program of ours may be started now: not again within kStartGapMs of the last,
    // so that a flood of requests starts no flood of processes.
    bool mayStart();

    const QString exeDir_;
    Faces faces_;
    QTimer idle_;
    // The files' first reading, begun on a thread of its own as the service is made, while the
    // bus connection is made and the name taken: the first search waits for less.
    std::future<void> reading_;
    QElapsedTimer lastStart_;
    bool toldTooSoon_ = false;
    std::unique_ptr<Provider> provider_;
    std::unique_ptr<Runner> runner_;
};

} // namespace mirelune::search
