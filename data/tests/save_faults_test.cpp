// The favourites must survive whatever goes wrong while the window closes and saves them: a
// read-only folder, a full disk, the process killed mid-save, a linked file.
#include "data/failure.h"
#include "data/favourites.h"
#include "data/files.h"
#include "support.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <sched.h>
#include <signal.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace mirelune;

namespace {

// The mounts a test needs are not available here; the test is skipped with this reason.
struct CannotMount {
    std::string reason;
};

std::string lastError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

void writeProcFile(const char* path, const std::string& text)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(text.c_str()) != qint64(text.size()))
        throw CannotMount{std::string(path) + ": " + file.errorString().toStdString()};
}

// A mount namespace of this process's own, so its mounts vanish with it and never reach the
// machine. Without the privilege for that, a user namespace gives it, where the kernel allows.
void enterMountNamespace()
{
    if (unshare(CLONE_NEWNS) != 0) {
        const std::string uid = std::to_string(getuid()), gid = std::to_string(getgid());
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            throw CannotMount{lastError("unshare")};
        writeProcFile("/proc/self/setgroups", "deny");
        writeProcFile("/proc/self/uid_map", "0 " + uid + " 1");
        writeProcFile("/proc/self/gid_map", "0 " + gid + " 1");
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        throw CannotMount{lastError("making / private")};
}

// Read-only, even for root, which ignores file modes. A remount inside a user namespace must
// keep the flags the folder's own mount has.
void mountReadOnly(const QString& folder)
{
    const QByteArray path = folder.toLocal8Bit();
    struct statvfs fs;
    if (statvfs(path, &fs) != 0)
        throw CannotMount{lastError("statvfs")};
    unsigned long flags = MS_BIND | MS_REMOUNT | MS_RDONLY;
    for (auto [st, ms] : {std::pair{ST_NOSUID, MS_NOSUID},
                          {ST_NODEV, MS_NODEV},
                          {ST_NOEXEC, MS_NOEXEC},
                          {ST_NOATIME, MS_NOATIME},
                          {ST_NODIRATIME, MS_NODIRATIME},
                          {ST_RELATIME, MS_RELATIME}})
        if (fs.f_flag & st)
            flags |= ms;
    if (mount(path, path, nullptr, MS_BIND, nullptr) != 0)
        throw CannotMount{lastError("bind mount")};
    if (mount(nullptr, path, nullptr, flags, nullptr) != 0)
        throw CannotMount{lastError("read-only remount")};
}

void mountTinyTmpfs(const QString& folder, int kibibytes)
{
    const std::string options = "size=" + std::to_string(kibibytes) + "k";
    if (mount("tmpfs", folder.toLocal8Bit(), "tmpfs", 0, options.c_str()) != 0)
        throw CannotMount{lastError("tmpfs mount")};
}

// What a save in the child left behind.
struct SaveOutcome {
    QByteArray before;
    int code = 0;
    QString reason;
    QByteArray after;
    QStringList files;
};

QDataStream& operator<<(QDataStream& out, const SaveOutcome& o)
{
    return out << o.before << o.code << o.reason << o.after << o.files;
}
QDataStream& operator>>(QDataStream& in, SaveOutcome& o)
{
    return in >> o.before >> o.code >> o.reason >> o.after >> o.files;
}

// Runs the body in a child process with its own mount namespace and hands back its outcome.
// Empty when the mounts cannot be made here, with the reason in skipReason.
std::optional<SaveOutcome> inOwnMounts(const std::function<SaveOutcome()>& body,
                                       std::string& skipReason)
{
    int channel[2];
    if (pipe(channel) != 0)
        throw std::runtime_error(lastError("pipe"));
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        QByteArray message;
        QDataStream out(&message, QIODevice::WriteOnly);
        try {
            enterMountNamespace();
            out << QByteArray("outcome") << body();
        } catch (const CannotMount& cannot) {
            out << QByteArray("skip") << QString::fromStdString(cannot.reason);
        } catch (const std::exception& error) {
            out << QByteArray("error") << QString::fromUtf8(error.what());
        }
        for (qsizetype done = 0; done < message.size();) {
            const ssize_t n = write(channel[1], message.constData() + done, message.size() - done);
            if (n <= 0)
                _exit(2);
            done += n;
        }
        _exit(0); // no test-framework teardown in the child
    }
    close(channel[1]);
    QByteArray message;
    char buffer[65536];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, n);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

    QDataStream in(message);
    QByteArray kind;
    in >> kind;
    if (kind == "skip") {
        QString reason;
        in >> reason;
        skipReason = "cannot mount here (" + reason.toStdString() +
                     "); these tests need root or unprivileged user namespaces";
        return std::nullopt;
    }
    SaveOutcome outcome;
    if (kind == "error") {
        QString error;
        in >> error;
        ADD_FAILURE() << "in the child: " << error.toStdString();
    } else {
        EXPECT_EQ(kind, "outcome");
        in >> outcome;
    }
    return outcome;
}

// The save a closing window makes, over the favourites file in the folder.
SaveOutcome save(const QString& folder, const QStringList& rows)
{
    SaveOutcome outcome;
    const QString path = favouritesFile(folder);
    outcome.before = readFileBytes(path);
    try {
        writeFavourites(path, rows);
    } catch (const Failure& failure) {
        outcome.code = failure.code();
        outcome.reason = failure.reason();
    }
    outcome.after = readFileBytes(path);
    outcome.files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    return outcome;
}

QStringList favouriteRows(int count, const QString& tag)
{
    QStringList rows;
    for (int i = 0; i < count; ++i)
        rows.append(QStringLiteral(u"(´∀｀)ﾉ %1 ｷﾀ━(ﾟ∀ﾟ)━! ～ %2").arg(i).arg(tag));
    return rows;
}

const QByteArray kOldFavourites = "(-_-;)\r\n\\(^o^)/~\r\n\x81\x60\r\n";

} // namespace

TEST(SaveFaults, AReadOnlyFolderFailsTheSaveAndKeepsTheOldFile)
{
    TempFolder folder;
    folder.write("favorites.txt", kOldFavourites);
    std::string skip;
    const auto outcome = inOwnMounts(
        [&] {
            mountReadOnly(folder.path());
            return save(folder.path(), favouriteRows(100, "new"));
        },
        skip);
    if (!outcome)
        GTEST_SKIP() << skip;
    EXPECT_EQ(outcome->before, kOldFavourites);
    EXPECT_EQ(outcome->code, kGeneralFailure);
    EXPECT_FALSE(outcome->reason.isEmpty()); // the message box shows it
    EXPECT_EQ(outcome->after, kOldFavourites);
    EXPECT_EQ(outcome->files, QStringList({"favorites.txt"}));
    EXPECT_EQ(folder.read("favorites.txt"), kOldFavourites); // seen from outside the mount too
}

TEST(SaveFaults, AFullDiskFailsTheSaveAndKeepsTheOldFileWithNoLeftovers)
{
    // A 64 KiB disk: the new list alone is too big, or (about 40 KiB each) it would fit only once
    // the old one is gone, which the old one never is until the new one is complete.
    struct Case {
        const char* name;
        int oldRows;
        int newRows;
    };
    const Case cases[] = {{"much larger list", 3, 20000}, {"same-sized list", 1100, 1100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const QString disk = folder.file("app");
        QDir(folder.path()).mkdir("app");
        const QByteArray old = toNarrow(favouriteRows(c.oldRows, "old").join("\r\n") + "\r\n");
        ASSERT_LT(old.size(), 60 * 1024);
        std::string skip;
        const auto outcome = inOwnMounts(
            [&] {
                mountTinyTmpfs(disk, 64);
                writeFileBytes(favouritesFile(disk), old);
                return save(disk, favouriteRows(c.newRows, "new"));
            },
            skip);
        if (!outcome)
            GTEST_SKIP() << skip;
        EXPECT_EQ(outcome->before, old);
        EXPECT_EQ(outcome->code, kGeneralFailure);
        EXPECT_FALSE(outcome->reason.isEmpty());
        EXPECT_EQ(outcome->after, old);
        EXPECT_EQ(outcome->files, QStringList({"favorites.txt"})); // no temporary file left
    }
}

TEST(SaveFaults, KilledMidSaveLeavesTheWholeOldOrTheWholeNewFile)
{
    TempFolder folder;
    QDir(folder.path()).mkdir("app");
    const QString target = favouritesFile(folder.file("app"));
    // Two large lists of different lengths, so any mix or truncation shows.
    writeFavourites(folder.file("old.txt"), favouriteRows(20000, "old"));
    writeFavourites(folder.file("new.txt"), favouriteRows(26000, "new"));
    const QByteArray oldBytes = folder.read("old.txt"), newBytes = folder.read("new.txt");

    QElapsedTimer timer;
    timer.start();
    writeFavourites(folder.file("probe.txt"), favouriteRows(26000, "new"));
    const qint64 saveMicros = std::max<qint64>(timer.nsecsElapsed() / 1000, 100);

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    // Kills spread over about three saves: before, inside and between them.
    std::uniform_int_distribution<qint64> delay(0, 3 * saveMicros);
    int rounds = 0, completed = 0, old = 0, renewed = 0;
    timer.restart();
    for (; rounds < 60 && timer.elapsed() < 20000; ++rounds) {
        folder.write("app/favorites.txt", oldBytes);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t saver = fork();
        if (saver == 0) {
            dup2(ready[1], STDOUT_FILENO);
            execl(FAVOURITES_SAVER, FAVOURITES_SAVER, target.toLocal8Bit().constData(),
                  folder.file("old.txt").toLocal8Bit().constData(),
                  folder.file("new.txt").toLocal8Bit().constData(), nullptr);
            _exit(127);
        }
        close(ready[1]);
        char byte = 0;
        const bool started = read(ready[0], &byte, 1) == 1;
        if (started)
            std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        kill(saver, SIGKILL);
        int status = 0;
        waitpid(saver, &status, 0);
        char done[4096];
        for (ssize_t n; (n = read(ready[0], done, sizeof done)) > 0;)
            completed += int(n);
        close(ready[0]);
        ASSERT_TRUE(started) << "the saver did not start, status " << status;
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saver ended before it was killed";

        const QByteArray after = folder.read("app/favorites.txt");
        ASSERT_TRUE(after == oldBytes || after == newBytes)
            << "round " << rounds << " (seed " << seed << "): " << after.size()
            << " bytes, neither the old " << oldBytes.size() << " nor the new " << newBytes.size();
        (after == oldBytes ? old : renewed)++;
    }
    std::printf("killed the saver %d times (seed %u, one save %lld us) after %d complete saves "
                "in all: old file %d, new file %d\n",
                rounds, seed, static_cast<long long>(saveMicros), completed, old, renewed);
}

TEST(SaveFaults, ALinkedFavouritesFileKeepsItsLinkAndTheSaveGoesToTheTarget)
{
    struct Case {
        const char* name;
        bool relative;
        bool targetExists;
    };
    const Case cases[] = {{"relative link", true, true},
                          {"absolute link", false, true},
                          {"link to a file not made yet", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        QDir(folder.path()).mkpath("app");
        QDir(folder.path()).mkpath("elsewhere");
        const QString link = favouritesFile(folder.file("app"));
        const QString linkText = c.relative ? QStringLiteral("../elsewhere/mine.txt")
                                            : folder.file("elsewhere/mine.txt");
        ASSERT_TRUE(QFile::link(linkText, link));
        if (c.targetExists)
            folder.write("elsewhere/mine.txt", kOldFavourites);
        EXPECT_EQ(failureCode([&] { readFavourites(link); }), c.targetExists ? 0 : kFileNotFound);

        writeFavourites(link, {"new", QStringLiteral(u"～")});
        char text[4096] = {};
        ASSERT_GT(readlink(link.toLocal8Bit(), text, sizeof text - 1), 0) << "no longer a link";
        EXPECT_EQ(QString::fromLocal8Bit(text), linkText);
        EXPECT_EQ(folder.read("elsewhere/mine.txt"), QByteArray("new\r\n\x81\x60\r\n"));
        EXPECT_EQ(QDir(folder.file("app")).entryList(QDir::Files | QDir::System),
                  QStringList({"favorites.txt"}));
        EXPECT_EQ(QDir(folder.file("elsewhere")).entryList(QDir::Files), QStringList({"mine.txt"}));
    }
}
