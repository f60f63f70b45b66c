// The desktop's search service over D-Bus, as GNOME Shell and KRunner meet it: from the
// activation of a service that is not running to its first answer, the later queries, and its
// resident memory.
//   mirelune-bench-search [--rounds N] [--queries N] SERVICE_FOLDER...
// Each folder holds mirelune-search beside its catalogue (and words and favourites, where
// given). A private session bus is started for each round, with a service file that starts the
// service from the folder, as the installed one does from lib/mirelune; the round's first call
// is what a first search sends. Prints the medians and "TABLE|" lines for bench/run.sh.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

namespace {

// The bus matches on this name: it names the service file, stands in its Name= line and is the
// destination of each call, so a call to it while nobody owns it starts the program.
const QString kName = QStringLiteral("org.mirelune.Mirelune.SearchProvider");
const QString kPath = QStringLiteral("/org/mirelune/Mirelune/SearchProvider");
const QString kInterface = QStringLiteral("org.gnome.Shell.SearchProvider2");
// As users type them: a face's part, a kana word, romaji, a number, a kanji word.
const QStringList kQueries{QStringLiteral("ω"), QStringLiteral("ねこ"), QStringLiteral("neko"),
                           QStringLiteral("12"), QStringLiteral("笑顔")};

// Takes a copy, so the caller's samples keep their order. With an even count it gives the upper of
// the two middle values: 200 samples yield index 100, the 101st smallest. No samples yield 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Reads one line of the kernel's status file for the process; field includes its colon. "VmRSS:
// 9216 kB" is cut to "9216 kB" and then to 9216. Gives -1 when the file cannot be opened or has no
// such line.
long residentKib(uint pid, const char* field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLong();
    return -1;
}

struct Round {
    double firstMs = 0;
    std::vector<double> laterMs;
    long rssKib = 0;
    long peakKib = 0;
};

// A bus of its own, the service started by it at the first call.
bool runRound(const QString& folder, int queries, int round, Round& out)
{
    QTemporaryDir work;
    const QString services = work.filePath(QStringLiteral("services"));
    QDir().mkpath(services);
    QFile service(services + QStringLiteral("/") + kName + QStringLiteral(".service"));
    QFile config(work.filePath(QStringLiteral("bus.conf")));
    if (!service.open(QIODevice::WriteOnly) || !config.open(QIODevice::WriteOnly))
        return false;
    service.write(QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2/mirelune-search\n")
                      .arg(kName, folder)
                      .toUtf8());
    // Closed before the daemon starts, so the buffered text is on file when the daemon looks for
    // it; the same holds for the configuration.
    service.close();
    // The socket is made inside the temporary folder, and the only service directory is the one
    // filled above, so no installed service can answer instead. The policy lets the service own
    // its name and lets calls reach it.
    config.write(QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                                "<servicedir>%2</servicedir><policy context=\"default\">"
                                "<allow send_destination=\"*\"/><allow eavesdrop=\"true\"/>"
                                "<allow own=\"*\"/></policy>"
                                "</busconfig>\n")
                     .arg(work.path(), services)
                     .toUtf8());
    config.close();
    QProcess bus;
    // Without forking, the daemon stays this QProcess's child, so terminate() below reaches it. It
    // prints its address on standard output, which is the pipe read next.
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
               QStringLiteral("--print-address=1")});
    if (!bus.waitForReadyRead(5000))
        return false;
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    const QString name = QStringLiteral("bench-%1").arg(round);
    bool ok = false;
    {
        // The inner block ends this connection object's life before disconnectFromBus drops the
        // name. The name has to be free again, as each folder counts its rounds from 0 and would
        // otherwise ask for "bench-0" twice.
        QDBusConnection connection = QDBusConnection::connectToBus(address, name);
        // Times one blocking call in milliseconds, or gives -1 for an error reply or no answer
        // within 10 seconds.
        const auto ask = [&](const QString& query) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                kName, kPath, kInterface, QStringLiteral("GetInitialResultSet"));
            call << QStringList{query};
            QElapsedTimer timer;
            timer.start();
            const QDBusMessage reply = connection.call(call, QDBus::Block, 10000);
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            return reply.type() == QDBusMessage::ReplyMessage ? ms : -1.0;
        };
        // Nothing has called the service yet, so this time includes its start. The query changes
        // with the round: round 7 asks for index 2, "neko".
        out.firstMs = ask(kQueries[round % kQueries.size()]);
        // Skipped when the first call failed. A failed query ends the loop early, which leaves
        // laterMs short and makes the round fail at the count check below.
        for (int i = 0; i < queries && out.firstMs >= 0; ++i) {
            const double ms = ask(kQueries[i % kQueries.size()]);
            if (ms < 0)
                break;
            out.laterMs.push_back(ms);
        }
        // The bus knows which process owns the name. Memory is read after the last query and
        // before the signal, while the process still exists; VmHWM is its highest resident size so
        // far.
        const QDBusReply<uint> pid = connection.interface()->servicePid(kName);
        if (pid.isValid()) {
            out.rssKib = residentKib(pid.value(), "VmRSS:");
            out.peakKib = residentKib(pid.value(), "VmHWM:");
            ::kill(pid_t(pid.value()), SIGTERM);
        }
        ok = out.firstMs >= 0 && int(out.laterMs.size()) == queries && pid.isValid();
    }
    QDBusConnection::disconnectFromBus(name);
    bus.terminate();
    bus.waitForFinished(5000);
    return ok;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QStringList args = application.arguments().mid(1);
    int rounds = 15;
    int queries = 200;
    QStringList folders;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--rounds") && i + 1 < args.size())
            rounds = args[++i].toInt();
        else if (args[i] == QLatin1String("--queries") && i + 1 < args.size())
            queries = args[++i].toInt();
        else
            folders.append(args[i]);
    }
    // toInt gives 0 for text that is no number, so "--rounds abc" ends here too.
    if (folders.isEmpty() || rounds < 1 || queries < 1) {
        std::fprintf(stderr, "usage: mirelune-bench-search [--rounds N] [--queries N] FOLDER...\n");
        return 2;
    }
    for (const QString& folder : folders) {
        std::vector<double> first, later;
        std::vector<double> rss, peak;
        for (int round = 0; round < rounds; ++round) {
            Round result;
            if (!runRound(folder, queries, round, result)) {
                std::fprintf(stderr, "bench: round %d with %s failed\n", round, qPrintable(folder));
                return 1;
            }
            first.push_back(result.firstMs);
            // One value for each round, so the figure printed is a median of medians and a single
            // slow round cannot dominate it.
            later.push_back(median(result.laterMs));
            rss.push_back(double(result.rssKib) / 1024.0);
            peak.push_back(double(result.peakKib) / 1024.0);
        }
        const QByteArray label = QFileInfo(folder).fileName().toUtf8();
        const double f = median(first), l = median(later), r = median(rss), p = median(peak);
        std::printf("%s: activation to first answer %.1f ms, later query %.3f ms, RSS %.1f MiB "
                    "(peak %.1f MiB), %d rounds of %d queries\n",
                    label.constData(), f, l, r, p, rounds, queries);
        // The verdict uses the unrounded median: 60.04 ms prints as 60.0 ms and is still missed.
        std::printf("TABLE|search service (%s): activation to first answer|%.1f ms|—|—|≤ 60 ms: "
                    "%s\n",
                    label.constData(), f, f <= 60 ? "met" : "missed");
        std::printf("TABLE|search service (%s): later query over D-Bus|%.2f ms|—|—|≤ 5 ms: %s\n",
                    label.constData(), l, l <= 5 ? "met" : "missed");
        // The peak decides here, not the resident size printed first: 12.0 MiB with a peak of 15.5
        // is missed.
        std::printf("TABLE|search service (%s): resident memory (peak)|%.1f MiB (%.1f)|—|—|≤ 15 "
                    "MiB: %s\n",
                    label.constData(), r, p, p <= 15 ? "met" : "missed");
    }
    // A missed target does not change the exit status; only bad arguments (2) or a failed round
    // (1) do.
    return 0;
}
