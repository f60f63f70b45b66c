// mirelune-bench-startup: how long a program takes from launch until its window is on screen.
//
//   mirelune-bench-startup [--pairs N] [--warmups N] [--verbose] FLOOR PROGRAM
//
// Starts an Xvfb of its own (no window manager), then runs FLOOR and PROGRAM alternately, so
// that whatever else the machine is doing weighs on both alike. Each run is timed from launch
// until the MapNotify of its first top-level window, then closed with WM_DELETE_WINDOW like a
// window manager would, and waited for to read its peak RSS; the time from that close to the
// process's end is timed too. Prints the medians and the median of the pairwise ratios, and the
// same as "TABLE|" lines for bench/run.sh.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kMapTimeout = std::chrono::seconds(30);
constexpr auto kExitTimeout = std::chrono::seconds(30);

pid_t serverPid = -1;

[[noreturn]] void die(const std::string& message)
{
    std::fprintf(stderr, "mirelune-bench-startup: %s\n", message.c_str());
    if (serverPid > 0)
        kill(serverPid, SIGTERM);
    std::exit(2);
}

void redirectToNull(int fd)
{
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, fd);
        close(null);
    }
}

struct Server {
    pid_t pid = -1;
    std::string display;
};

// Xvfb picks a free display itself and tells it through the pipe: no fixed number that another
// server on this machine might hold.
Server startServer()
{
    int fds[2];
    if (pipe(fds) != 0)
        die("pipe failed");
    const pid_t pid = fork();
    if (pid < 0)
        die("fork failed");
    if (pid == 0) {
        close(fds[0]);
        redirectToNull(STDOUT_FILENO);
        redirectToNull(STDERR_FILENO);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    serverPid = pid;
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty())
        die("Xvfb did not start (is it installed?)");
    return {pid, ":" + number};
}

void stopServer(const Server& server)
{
    kill(server.pid, SIGTERM);
    waitpid(server.pid, nullptr, 0);
}

struct Run {
    double mapMs = 0;
    double exitMs = 0; // from the close to the process's end
    long peakRssKiB = 0;
    int width = 0;
    int height = 0;
};

class Bench {
public:
    Bench(const std::string& display, bool verbose) : verbose_(verbose)
    {
        dpy_ = XOpenDisplay(display.c_str());
        if (!dpy_)
            die("cannot open display " + display);
        root_ = DefaultRootWindow(dpy_);
        protocols_ = XInternAtom(dpy_, "WM_PROTOCOLS", False);
        deleteWindow_ = XInternAtom(dpy_, "WM_DELETE_WINDOW", False);
        // Without a window manager every top-level window is a child of the root, so its
        // MapNotify reaches us here.
        XSelectInput(dpy_, root_, SubstructureNotifyMask);
        XSync(dpy_, False);
        setenv("DISPLAY", display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        unsetenv("WAYLAND_DISPLAY");
    }
    ~Bench() { XCloseDisplay(dpy_); }

    Run run(const char* command)
    {
        drainEvents();
        const Clock::time_point start = Clock::now();
        const pid_t pid = fork();
        if (pid < 0)
            die("fork failed");
        if (pid == 0) {
            close(ConnectionNumber(dpy_));
            if (!verbose_) {
                redirectToNull(STDOUT_FILENO);
                redirectToNull(STDERR_FILENO);
            }
            execl(command, command, static_cast<char*>(nullptr));
            _exit(127);
        }

        Run result;
        const std::optional<Window> window = waitForMap(pid, result);
        if (!window) {
            kill(pid, SIGKILL);
            reap(pid);
            die(std::string(command) + ": no window was mapped");
        }
        result.mapMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        const Clock::time_point closed = Clock::now();
        closeWindow(*window);
        const std::optional<rusage> usage = waitForExit(pid);
        if (!usage)
            die(std::string(command) + ": did not end after WM_DELETE_WINDOW");
        result.exitMs = std::chrono::duration<double, std::milli>(Clock::now() - closed).count();
        result.peakRssKiB = usage->ru_maxrss;
        return result;
    }

private:
    void drainEvents()
    {
        XSync(dpy_, False);
        XEvent event;
        while (XPending(dpy_))
            XNextEvent(dpy_, &event);
    }

    // The first top-level window worth the name: Qt maps no helper windows, but a 1x1 or 3x3
    // window or an override-redirect popup would not be what a user waits for either way.
    std::optional<Window> waitForMap(pid_t pid, Run& result)
    {
        const Clock::time_point deadline = Clock::now() + kMapTimeout;
        while (Clock::now() < deadline) {
            while (XPending(dpy_)) {
                XEvent event;
                XNextEvent(dpy_, &event);
                if (event.type != MapNotify || event.xmap.event != root_)
                    continue;
                XWindowAttributes attributes;
                if (!XGetWindowAttributes(dpy_, event.xmap.window, &attributes))
                    continue;
                if (verbose_)
                    std::fprintf(stderr, "  mapped 0x%lx %dx%d%s\n", event.xmap.window,
                                 attributes.width, attributes.height,
                                 event.xmap.override_redirect ? " override-redirect" : "");
                if (event.xmap.override_redirect || attributes.width <= 3 || attributes.height <= 3)
                    continue;
                result.width = attributes.width;
                result.height = attributes.height;
                return event.xmap.window;
            }
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid)
                die("the program ended before it mapped a window");
            pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
            poll(&fd, 1, 20);
        }
        return std::nullopt;
    }

    void closeWindow(Window window)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols_;
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(deleteWindow_);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy_, window, False, NoEventMask, &event);
        XFlush(dpy_);
    }

    std::optional<rusage> waitForExit(pid_t pid)
    {
        const Clock::time_point deadline = Clock::now() + kExitTimeout;
        while (Clock::now() < deadline) {
            int status;
            rusage usage;
            const pid_t done = wait4(pid, &status, WNOHANG, &usage);
            if (done == pid)
                return usage;
            if (done < 0 && errno != EINTR)
                return std::nullopt;
            usleep(2000);
        }
        kill(pid, SIGKILL);
        reap(pid);
        return std::nullopt;
    }

    static void reap(pid_t pid) { waitpid(pid, nullptr, 0); }

    Display* dpy_;
    Window root_;
    Atom protocols_;
    Atom deleteWindow_;
    bool verbose_;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int parseCount(const char* text, const char* option)
{
    char* end;
    const long value = std::strtol(text, &end, 10);
    if (*end || value < 0 || value > 10000)
        die(std::string("bad value for ") + option + ": " + text);
    return int(value);
}

[[noreturn]] void usage()
{
    std::fprintf(stderr,
                 "usage: mirelune-bench-startup [--pairs N] [--warmups N] [--verbose] FLOOR "
                 "PROGRAM\n");
    std::exit(2);
}

} // namespace

int main(int argc, char* argv[])
{
    int pairs = 15;
    int warmups = 3;
    bool verbose = false;
    std::vector<const char*> commands;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--pairs" && i + 1 < argc)
            pairs = parseCount(argv[++i], "--pairs");
        else if (arg == "--warmups" && i + 1 < argc)
            warmups = parseCount(argv[++i], "--warmups");
        else if (arg == "--verbose")
            verbose = true;
        else if (arg.starts_with("-"))
            usage();
        else
            commands.push_back(argv[i]);
    }
    if (commands.size() != 2 || pairs < 1)
        usage();
    const char* floor = commands[0];
    const char* program = commands[1];

    const Server server = startServer();
    std::vector<Run> floorRuns;
    std::vector<Run> programRuns;
    {
        Bench bench(server.display, verbose);
        // Warm-ups fill the page cache and the font caches for both.
        for (int i = 0; i < warmups; ++i) {
            bench.run(floor);
            bench.run(program);
        }
        for (int i = 0; i < pairs; ++i) {
            // Alternate who goes first too, so neither always runs right after the other.
            if (i % 2 == 0) {
                floorRuns.push_back(bench.run(floor));
                programRuns.push_back(bench.run(program));
            } else {
                programRuns.push_back(bench.run(program));
                floorRuns.push_back(bench.run(floor));
            }
            const Run& f = floorRuns.back();
            const Run& p = programRuns.back();
            std::printf("pair %2d: floor %6.1f ms %6.1f MiB %dx%d | program %6.1f ms %6.1f MiB "
                        "%dx%d | ratio %.3f\n",
                        i + 1, f.mapMs, f.peakRssKiB / 1024.0, f.width, f.height, p.mapMs,
                        p.peakRssKiB / 1024.0, p.width, p.height, p.mapMs / f.mapMs);
            std::fflush(stdout);
        }
    }
    stopServer(server);

    std::vector<double> floorMs, programMs, ratios, floorRss, programRss, rssDiffs;
    std::vector<double> floorExitMs, programExitMs, exitDiffs;
    for (std::size_t i = 0; i < floorRuns.size(); ++i) {
        floorExitMs.push_back(floorRuns[i].exitMs);
        programExitMs.push_back(programRuns[i].exitMs);
        exitDiffs.push_back(programRuns[i].exitMs - floorRuns[i].exitMs);
        floorMs.push_back(floorRuns[i].mapMs);
        programMs.push_back(programRuns[i].mapMs);
        ratios.push_back(programRuns[i].mapMs / floorRuns[i].mapMs);
        floorRss.push_back(floorRuns[i].peakRssKiB / 1024.0);
        programRss.push_back(programRuns[i].peakRssKiB / 1024.0);
        rssDiffs.push_back((programRuns[i].peakRssKiB - floorRuns[i].peakRssKiB) / 1024.0);
    }
    if (floorRuns.front().width != programRuns.front().width ||
        floorRuns.front().height != programRuns.front().height)
        std::fprintf(stderr, "mirelune-bench-startup: warning: the windows differ in size\n");
    const double ratio = median(ratios);
    const double rssDiff = median(rssDiffs);
    std::printf("launch to map: program %.1f ms, floor %.1f ms (medians of %d pairs), pairwise "
                "ratio %.3f\n",
                median(programMs), median(floorMs), pairs, ratio);
    std::printf("peak RSS: program %.1f MiB, floor %.1f MiB, pairwise difference %+.1f MiB\n",
                median(programRss), median(floorRss), rssDiff);
    std::printf("TABLE|launch to map (full catalogue, 1,000 favourites)|%.1f ms|%.1f ms|%.2f×|"
                "≤ 1.10×: %s\n",
                median(programMs), median(floorMs), ratio, ratio <= 1.10 ? "met" : "missed");
    std::printf("close to exit: program %.1f ms, floor %.1f ms, pairwise difference %+.1f ms\n",
                median(programExitMs), median(floorExitMs), median(exitDiffs));
    std::printf("TABLE|close to exit (WM_DELETE_WINDOW to the process's end)|%.1f ms|%.1f ms|"
                "%+.1f ms|—\n",
                median(programExitMs), median(floorExitMs), median(exitDiffs));
    std::printf("TABLE|peak RSS of that run|%.1f MiB|%.1f MiB|%+.1f MiB|≤ floor + 3 MiB: %s\n",
                median(programRss), median(floorRss), rssDiff, rssDiff <= 3.0 ? "met" : "missed");
    return 0;
}
