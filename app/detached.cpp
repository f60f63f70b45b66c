#include "detached.h"

#include "app/keeper/keeper.h"
#include "data/failure.h"
#include "data/trust.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mirelune::app {

namespace {

// The longest the end waits for the keeper to take the clipboard; it takes a few
// milliseconds. A keeper later than this still takes it, and the end goes on as without one.
constexpr int kHoldMilliseconds = 500;
// How long a paste asked of the window meanwhile may wait at most.
constexpr int kServeMilliseconds = 5;
// The longest the end waits, once the keeper holds the clipboard, for the display to take the
// window's copy back; that comes at once, behind the pastes it asked of the window before.
constexpr int kLetGoMilliseconds = 500;

// Places fd at target in a child about to exec, open across the exec.
void moveTo(int fd, int target)
{
    if (fd == target)
        fcntl(fd, F_SETFD, 0);
    else
        dup2(fd, target);
}

// Runs the keeper, open on program, with the text on its standard input. Returns the read end
// of the pipe it tells its hold on, -1 when it could not be started.
int startKeeper(int program, const char* display, const QByteArray& text)
{
    int input[2], held[2];
    if (pipe2(input, O_CLOEXEC) != 0)
        return -1;
    if (pipe2(held, O_CLOEXEC) != 0) {
        close(input[0]);
        close(input[1]);
        return -1;
    }
    char name[] = "mirelune-keeper";
    char kind[16] = {};
    qstrncpy(kind, display, sizeof kind);
    char* const argv[] = {name, kind, nullptr};
    const bool started = startDetached(program, argv, environ, input[0], held[1]);
    close(input[0]);
    close(held[1]);
    if (started) {
        // A keeper that ended early closes its input: the write then fails, never the process.
        std::signal(SIGPIPE, SIG_IGN);
        for (qsizetype sent = 0; sent < text.size();) {
            const ssize_t put =
                write(input[1], text.constData() + sent, size_t(text.size() - sent));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                break;
            sent += put;
        }
    }
    close(input[1]);
    if (!started) {
        close(held[0]);
        return -1;
    }
    return held[0];
}

// Whether the keeper told of its hold in time: one byte, where a keeper that gave up closes
// the pipe without one. At the end (owned), the window's own copy is served meanwhile: a paste
// asked of it would otherwise wait for the process's end and get nothing (on GNOME under
// Wayland, where the keeper gives up, until the compositor takes over the clipboard at the
// end). While the window is open, nothing else is handled inside the handler that copied.
bool heard(int fd, const std::function<bool()>& owned)
{
    pollfd told = {fd, POLLIN, 0};
    QDeadlineTimer deadline(kHoldMilliseconds);
    int ready;
    do {
        if (owned)
            QCoreApplication::processEvents();
        ready = poll(&told, 1, int(std::min<qint64>(kServeMilliseconds, deadline.remainingTime())));
    } while ((ready == 0 && !deadline.hasExpired()) || (ready < 0 && errno == EINTR));
    char byte = 0;
    const bool held = ready > 0 && read(fd, &byte, 1) == 1;
    close(fd);
    if (!owned)
        return held;
    // A paste the display asked of the window just before the keeper took over may not even
    // have been read yet, the toolkit reading the display on a thread of its own: the display
    // takes the window's copy back behind every such paste, and the toolkit answers each as it
    // handles it.
    deadline.setRemainingTime(kLetGoMilliseconds);
    QCoreApplication::processEvents();
    while (held && owned() && !deadline.hasExpired()) {
        poll(nullptr, 0, kServeMilliseconds);
        QCoreApplication::processEvents();
    }
    return held;
}

} // namespace

bool startDetached(int program, char* const argv[], char* const envp[], int input, int told)
{
    const pid_t child = fork();
    if (child == 0) {
        // Only calls that are safe in a child of a process with threads, until the exec.
        if (setsid() < 0 || fork() != 0)
            _exit(0);
        // Out of the way of the numbers they are to take first, whatever numbers they had.
        const int exe = fcntl(program, F_DUPFD_CLOEXEC, 10);
        const int in = input >= 0 ? fcntl(input, F_DUPFD_CLOEXEC, 10) : -1;
        const int out = told >= 0 ? fcntl(told, F_DUPFD_CLOEXEC, 10) : -1;
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (exe < 0 || null < 0)
            _exit(127);
        moveTo(in >= 0 ? in : null, STDIN_FILENO);
        moveTo(null, STDOUT_FILENO);
        moveTo(null, STDERR_FILENO);
        if (out >= 0)
            moveTo(out, 3);
        // The file that was checked, not whatever has its name by now; closed by the exec.
        dup2(exe, 4);
        fcntl(4, F_SETFD, FD_CLOEXEC);
        if (out < 0)
            close(3);
        close_range(5, ~0U, 0);
        if (chdir("/") == 0)
            fexecve(4, argv, envp);
        _exit(127);
    }
    if (child < 0)
        return false;
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return true;
}

bool keepText(const QString& keeperPath, const char* display, const QString& text,
              const std::function<bool()>& owned)
{
    const QByteArray utf8 = text.toUtf8();
    if (std::size_t(utf8.size()) > keeper::kMaxText)
        return false;
    // A portable copy may stand in a folder others write to: a keeper someone else put there
    // would run as the user.
    int program = -1;
    try {
        program = openProgram(keeperPath);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "mirelune: the clipboard is not kept: %s\n",
                     qPrintable(failure.reason()));
    }
    if (program < 0)
        return false;
    const int told = startKeeper(program, display, utf8);
    close(program);
    return told >= 0 && heard(told, owned);
}

} // namespace mirelune::app
