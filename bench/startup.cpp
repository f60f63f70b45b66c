// mirelune-bench-startup: how long a program takes from launch until its window is on screen,
// beside what it is compared with.
//
//   mirelune-bench-startup [--pairs N] [--warmups N] [--verbose] [--floor FLOOR]
//                          [--japanese-floor FLOOR] [--before PROGRAM] PROGRAM
//
// Starts an Xvfb of its own (no window manager), then runs PROGRAM and each of the others given
// in turn, round after round, each round in an order of its own drawn at random (the same draws
// every run), so that whatever else the machine is doing weighs on all alike, and no program
// always runs right after the same other: what a run leaves the server and the system to clean
// up weighs on the next. The others: the plain
// floor (an empty window), the Japanese floor (the window's font set up and a Japanese row
// shown), and --before, an older build of the program timed against this one (A/B). Each run
// is timed from launch until the MapNotify of its first top-level window, then closed with
// WM_DELETE_WINDOW like a window manager would, and waited for to read its peak RSS; the time
// from that close to the process's end is timed too. Prints the medians and the median of the
// ratios within each round, and the same as "TABLE|" lines for bench/run.sh.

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
#include <numeric>
#include <optional>
#include <poll.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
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

// The quarter and three quarters of the way through, for how widely the ratios scatter.
std::pair<double, double> quartiles(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const auto at = [&values](double fraction) {
        return values[std::size_t(fraction * double(values.size() - 1) + 0.5)];
    };
    return {at(0.25), at(0.75)};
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
    std::fprintf(stderr, "usage: mirelune-bench-startup [--pairs N] [--warmups N] [--verbose] "
                         "[--floor FLOOR] [--japanese-floor FLOOR] [--before PROGRAM] PROGRAM\n");
    std::exit(2);
}

// What the program is timed against, and what the table calls the figures.
struct Reference {
    const char* option;
    const char* name; // in the per-round lines
    const char* launchFigure;
    const char* rssFigure;
    const char* exitFigure; // none: the time from the close to the end is not compared
    double ratioTarget;
    std::optional<double> rssTarget; // MiB above the reference's peak
    const char* command = nullptr;
    std::vector<Run> runs;
};

void printSummary(const std::vector<Run>& programRuns, const Reference& reference)
{
    std::vector<double> programMs, referenceMs, ratios, programRss, referenceRss, rssDiffs;
    std::vector<double> programExitMs, referenceExitMs, exitDiffs;
    for (std::size_t i = 0; i < programRuns.size(); ++i) {
        const Run& p = programRuns[i];
        const Run& r = reference.runs[i];
        programExitMs.push_back(p.exitMs);
        referenceExitMs.push_back(r.exitMs);
        exitDiffs.push_back(p.exitMs - r.exitMs);
        programMs.push_back(p.mapMs);
        referenceMs.push_back(r.mapMs);
        ratios.push_back(p.mapMs / r.mapMs);
        programRss.push_back(p.peakRssKiB / 1024.0);
        referenceRss.push_back(r.peakRssKiB / 1024.0);
        rssDiffs.push_back((p.peakRssKiB - r.peakRssKiB) / 1024.0);
    }
    if (reference.runs.front().width != programRuns.front().width ||
        reference.runs.front().height != programRuns.front().height)
        std::fprintf(stderr, "mirelune-bench-startup: warning: the windows of %s differ in size\n",
                     reference.name);
    const double ratio = median(ratios);
    const auto [low, high] = quartiles(ratios);
    const double rssDiff = median(rssDiffs);
    std::printf("launch to map against %s: program %.1f ms, %s %.1f ms (medians of %zu rounds), "
                "ratio %.3f (quartiles %.3f-%.3f)\n",
                reference.name, median(programMs), reference.name, median(referenceMs),
                ratios.size(), ratio, low, high);
    std::printf("peak RSS against %s: program %.1f MiB, %s %.1f MiB, difference %+.1f MiB\n",
                reference.name, median(programRss), reference.name, median(referenceRss), rssDiff);
    std::printf("TABLE|%s|%.1f ms|%.1f ms|%.2f×|≤ %.2f×: %s\n", reference.launchFigure,
                median(programMs), median(referenceMs), ratio, reference.ratioTarget,
                ratio <= reference.ratioTarget ? "met" : "missed");
    if (reference.exitFigure) {
        std::printf("close to exit against %s: program %.1f ms, %s %.1f ms, difference %+.1f ms\n",
                    reference.name, median(programExitMs), reference.name, median(referenceExitMs),
                    median(exitDiffs));
        std::printf("TABLE|%s|%.1f ms|%.1f ms|%+.1f ms|—\n", reference.exitFigure,
                    median(programExitMs), median(referenceExitMs), median(exitDiffs));
    }
    if (reference.rssTarget)
        std::printf("TABLE|%s|%.1f MiB|%.1f MiB|%+.1f MiB|≤ floor + %.0f MiB: %s\n",
                    reference.rssFigure, median(programRss), median(referenceRss), rssDiff,
                    *reference.rssTarget, rssDiff <= *reference.rssTarget ? "met" : "missed");
    else
        std::printf("TABLE|%s|%.1f MiB|%.1f MiB|%+.1f MiB|—\n", reference.rssFigure,
                    median(programRss), median(referenceRss), rssDiff);
}

} // namespace

int main(int argc, char* argv[])
{
    int pairs = 15;
    int warmups = 3;
    bool verbose = false;
    Reference references[] = {
        {.option = "--floor",
         .name = "floor",
         .launchFigure = "launch to map (full catalogue, 1,000 favourites)",
         .rssFigure = "peak RSS of that run",
         .exitFigure = "close to exit (WM_DELETE_WINDOW to the process's end)",
         .ratioTarget = 1.10,
         .rssTarget = 3.0,
         .command = nullptr,
         .runs = {}},
        {.option = "--japanese-floor",
         .name = "Japanese floor",
         .launchFigure = "launch to map against a floor that shows a Japanese row",
         .rssFigure = "peak RSS against that floor",
         .exitFigure = nullptr,
         .ratioTarget = 1.10,
         .rssTarget = 3.0,
         .command = nullptr,
         .runs = {}},
        // The older build must be no faster: within the run's noise, which the quartiles show.
        {.option = "--before",
         .name = "older build",
         .launchFigure = "launch to map against an older build (A/B, one run)",
         .rssFigure = "peak RSS against that build",
         .exitFigure = "close to exit against that build",
         .ratioTarget = 1.00,
         .rssTarget = std::nullopt,
         .command = nullptr,
         .runs = {}},
    };
    const char* program = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        Reference* reference = nullptr;
        for (Reference& r : references) {
            if (arg == r.option)
                reference = &r;
        }
        if (arg == "--pairs" && i + 1 < argc)
            pairs = parseCount(argv[++i], "--pairs");
        else if (arg == "--warmups" && i + 1 < argc)
            warmups = parseCount(argv[++i], "--warmups");
        else if (arg == "--verbose")
            verbose = true;
        else if (reference && i + 1 < argc)
            reference->command = argv[++i];
        else if (arg.starts_with("-") || program)
            usage();
        else
            program = argv[i];
    }
    // The program first, then the others given, in the order above.
    std::vector<Reference*> given;
    for (Reference& r : references) {
        if (r.command)
            given.push_back(&r);
    }
    if (!program || given.empty() || pairs < 1)
        usage();
    const std::size_t count = given.size() + 1;
    const auto commandAt = [&](std::size_t slot) {
        return slot == 0 ? program : given[slot - 1]->command;
    };

    const Server server = startServer();
    std::vector<Run> programRuns;
    {
        Bench bench(server.display, verbose);
        // Warm-ups fill the page cache and the font caches for all.
        for (int i = 0; i < warmups; ++i) {
            for (std::size_t slot = 0; slot < count; ++slot)
                bench.run(commandAt(slot));
        }
        std::vector<std::size_t> order(count);
        std::iota(order.begin(), order.end(), 0);
        std::mt19937 draws(19);
        for (int round = 0; round < pairs; ++round) {
            std::shuffle(order.begin(), order.end(), draws);
            for (const std::size_t slot : order) {
                const Run run = bench.run(commandAt(slot));
                (slot == 0 ? programRuns : given[slot - 1]->runs).push_back(run);
            }
            const Run& p = programRuns.back();
            std::printf("round %2d: program %6.1f ms %5.1f MiB %dx%d", round + 1, p.mapMs,
                        p.peakRssKiB / 1024.0, p.width, p.height);
            for (const Reference* r : given) {
                const Run& o = r->runs.back();
                std::printf(" | %s %6.1f ms %5.1f MiB, ratio %.3f", r->name, o.mapMs,
                            o.peakRssKiB / 1024.0, p.mapMs / o.mapMs);
            }
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    stopServer(server);

    for (const Reference* r : given)
        printSummary(programRuns, *r);
    return 0;
}
