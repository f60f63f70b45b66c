#include "shutdown.h"

#include <QApplication>
#include <QDialog>
#include <QSessionManager>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace mirelune::app {

namespace {

// The write end of a pipe whose read end the event loop watches: a signal handler may do
// little more than write a byte, so the close itself happens on the event thread.
int wakeUp = -1;

void onSignal(int)
{
    const int saved = errno;
    const char byte = 0;
    // A full pipe already holds a request to close: one more is not needed.
    [[maybe_unused]] const ssize_t written = write(wakeUp, &byte, 1);
    errno = saved;
}

} // namespace

void closeOnRequestsToEnd(ui::MainWindow& window)
{
    int ends[2];
    if (wakeUp >= 0 || pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    wakeUp = ends[1];
    auto* notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window, fd = ends[0]] {
        char bytes[64];
        while (read(fd, bytes, sizeof bytes) > 0) {
        }
        // A close as the window manager's button makes one (closeEvent saves, and the last
        // window closed ends the event loop), but one that tells a failed save without a box. A
        // close already under way is not started again.
        window.main_EndRequest();
        // A failed save's box waiting for the user does not hold the end up: the save has been
        // tried by now, and the old favourites are as they were.
        while (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            box->reject();
    });

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        struct sigaction previous = {};
        // A signal ignored by whoever started us (nohup, a background job) stays ignored.
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
            sigaction(signal, &action, nullptr);
    }

    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &window,
                     [&window](QSessionManager&) { window.session_CommitData(); });
}

} // namespace mirelune::app
