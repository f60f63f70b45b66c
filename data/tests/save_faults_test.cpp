// The favourites must survive whatever goes wrong while the window closes and saves them: a
// read-only folder, a full disk, the process killed mid-save, a linked file.
#include "data/failure.h"
#include "data/favourites.h"
#include "data/files.h"
#include "mounts.h"
#include "support.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <chrono>
#include <cstdio>
#include <grp.h>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace mirelune;

namespace {

// What a save in the child left behind.
struct SaveOutcome {
    QByteArray before;
    int code = 0;
    int error = 0;
    QString reason;
    QByteArray after;
    QStringList files;
};

QDataStream& operator<<(QDataStream& out, const SaveOutcome& o)
{
    return out << o.before << o.code << o.error << o.reason << o.after << o.files;
}
QDataStream& operator>>(QDataStream& in, SaveOutcome& o)
{
    return in >> o.before >> o.code >> o.error >> o.reason >> o.after >> o.files;
}

// The body runs in a child process with its own mount namespace. Empty when the mounts cannot
// be made here, with the reason in skipReason.
std::optional<SaveOutcome> inOwnMounts(const std::function<SaveOutcome()>& body,
                                       std::string& skipReason)
{
    const auto message = mounts::inOwnMounts(
        [&] {
            QByteArray bytes;
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << body();
            return bytes;
        },
        skipReason);
    if (!message)
        return std::nullopt;
    SaveOutcome outcome;
    QDataStream in(*message);
    in >> outcome;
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
        outcome.error = failure.error();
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
            mounts::mountReadOnly(folder.path());
            return save(folder.path(), favouriteRows(100, "new"));
        },
        skip);
    if (!outcome)
        GTEST_SKIP() << skip;
    EXPECT_EQ(outcome->before, kOldFavourites);
    EXPECT_EQ(outcome->code, kGeneralFailure);
    EXPECT_EQ(outcome->error, EROFS); // the message box tells the cause
    EXPECT_FALSE(outcome->reason.isEmpty());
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
                mounts::mountTinyTmpfs(disk, 64);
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

TEST(SaveFaults, ADiskWithTooLittleFreeFailsTheSaveOfAnyListWhereverTheWriteStops)
{
    // A short list used to sit in a 16 KiB write buffer until the file was closed, and that
    // last write's failure went unseen: the old file was replaced by an empty one. The sizes
    // straddle that buffer; the spare space ends a write in its middle or at its first byte.
    struct Case {
        const char* name;
        qsizetype bytes;
        qint64 spare;
        bool saved;
    };
    const Case cases[] = {
        {"one entry, no byte free", 7, 0, false},
        {"one entry, a block free", 7, 4096, true},
        {"a few hundred bytes, no byte free", 300, 0, false},
        {"16 KiB - 1, no byte free", 16383, 0, false},
        {"16 KiB - 1, 12 KiB free", 16383, 12288, false},
        {"16 KiB, no byte free", 16384, 0, false},
        {"16 KiB + 1, no byte free", 16385, 0, false},
        {"16 KiB + 1, 16 KiB free", 16385, 16384, false},
        {"100 KiB, no byte free", 102400, 0, false},
        {"100 KiB, 96 KiB free", 102400, 98304, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const QString disk = folder.file("app");
        QDir(folder.path()).mkdir("app");
        const QStringList rows = c.bytes == 7 ? QStringList{"(^_^)"} : favouritesOfSize(c.bytes);
        const QByteArray bytes = toNarrow(rows.join("\r\n") + "\r\n");
        ASSERT_EQ(bytes.size(), c.bytes);
        std::string skip;
        const auto outcome = inOwnMounts(
            [&] {
                mounts::mountTinyTmpfs(disk, 256);
                writeFileBytes(favouritesFile(disk), kOldFavourites);
                mounts::fillDisk(disk + "/filler", c.spare);
                return save(disk, rows);
            },
            skip);
        if (!outcome)
            GTEST_SKIP() << skip;
        EXPECT_EQ(outcome->before, kOldFavourites);
        EXPECT_EQ(outcome->files, QStringList({"favorites.txt", "filler"})); // no temporary file
        if (c.saved) {
            EXPECT_EQ(outcome->code, 0) << outcome->reason.toStdString();
            EXPECT_EQ(outcome->after, bytes);
        } else {
            EXPECT_EQ(outcome->code, kGeneralFailure);
            EXPECT_EQ(outcome->error, ENOSPC);
            EXPECT_EQ(outcome->after, kOldFavourites);
        }
    }
}

TEST(SaveFaults, AFolderOrFileThatMayNotBeWrittenFailsTheSaveWithNoPermission)
{
    // Root may write anything, so the save runs as nobody there.
    struct Case {
        const char* name;
        mode_t folderMode;
        mode_t fileMode;
    };
    const Case cases[] = {{"folder without write permission", 0555, 0644},
                          {"favorites.txt without write permission", 0755, 0444}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const QString app = folder.file("app");
        QDir(folder.path()).mkdir("app");
        folder.write("app/favorites.txt", kOldFavourites);
        ASSERT_EQ(chmod(folder.path().toLocal8Bit(), 0755), 0);
        ASSERT_EQ(chmod(favouritesFile(app).toLocal8Bit(), c.fileMode), 0);
        ASSERT_EQ(chmod(app.toLocal8Bit(), c.folderMode), 0);
        const pid_t child = fork();
        if (child == 0) {
            if (geteuid() == 0 &&
                (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                 setresuid(65534, 65534, 65534) != 0))
                _exit(100);
            const SaveOutcome o = save(app, {"new"});
            _exit(o.after == kOldFavourites && o.files == QStringList({"favorites.txt"}) &&
                          o.code == kGeneralFailure
                      ? o.error
                      : 101);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), EACCES);
        chmod(app.toLocal8Bit(), 0755); // so that the folder can be removed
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
