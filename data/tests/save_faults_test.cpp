// The favourites must survive whatever goes wrong while the window closes and saves them: a
// read-only folder, a full disk, the process killed mid-save, a linked file.
#include "data/failure.h"
#include "data/favourites.h"
#include "data/files.h"
#include "data/savecalls.h"
#include "mounts.h"
#include "support.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace mirelune;

namespace {

// What a save in the child left behind.
struct SaveOutcome {
    // Read after the mounts are in place and just before the save, so a test can tell that its
    // starting state was the one it meant to set up.
    QByteArray before;
    // Stays 0 when writeFavourites throws no Failure, which is how the tests recognise a save that
    // went through.
    int code = 0;
    // What failure.error() gave: the tests here compare it with errno values such as EROFS and
    // ENOSPC. Also 0 after a save that worked.
    int error = 0;
    QString reason;
    QByteArray after;
    // File names in the folder after the save, where a leftover temporary file would show up.
    QStringList files;
};

// Used only between a forked child and its parent, both the same program, so the one thing to keep
// is that the fields are written in the order in which operator>> reads them. A field added to
// SaveOutcome needs a place in both.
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
    // The shared helper carries nothing but a QByteArray from the child, so the outcome is packed
    // into bytes inside the child and unpacked below in the parent. A CannotMount thrown by the
    // body passes through this lambda and comes back as nullopt with skipReason set.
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
    // If the child reported an error, the helper has already recorded a test failure and returns
    // an empty array. The reads below then run into the end of the stream and leave empty strings
    // and zeros, so the caller carries on with an empty outcome.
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
    // Only a Failure becomes part of the outcome. Another exception leaves this function; in a
    // child made by inOwnMounts, a std::exception then reaches the parent as an "error" message.
    try {
        writeFavourites(path, rows);
    } catch (const Failure& failure) {
        outcome.code = failure.code();
        outcome.error = failure.error();
        outcome.reason = failure.reason();
    }
    outcome.after = readFileBytes(path);
    // Hidden and System are needed so that a leftover with a leading dot, or one that is no
    // regular file, is not missed. The list comes sorted by name, which lets the tests compare it
    // with a fixed list.
    outcome.files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    return outcome;
}

// The index makes each row of a list different from the others, and the tag tells an old list from
// a new one. A row takes roughly 36 bytes once narrowed, so the count sets the size: 1100 rows are
// just under 40 KB and 20000 rows more than 700 KB.
QStringList favouriteRows(int count, const QString& tag)
{
    QStringList rows;
    for (int i = 0; i < count; ++i)
        rows.append(QStringLiteral(u"(´∀｀)ﾉ %1 ｷﾀ━(ﾟ∀ﾟ)━! ～ %2").arg(i).arg(tag));
    return rows;
}

// Unlike the list in SaveOutcome this one has folders in it too, so a test can state the complete
// contents of a folder: files, links, pipes and subfolders.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                  QDir::System);
}

// Kept as raw bytes because the tests compare the file byte for byte. The last row is the pair
// 0x81 0x60, the narrow form of ～, which is not valid UTF-8, so a rewrite in another encoding
// would not pass for the old file.
const QByteArray kOldFavourites = "(-_-;)\r\n\\(^o^)/~\r\n\x81\x60\r\n";

} // namespace

TEST(SaveFaults, AReadOnlyFolderFailsTheSaveAndKeepsTheOldFile)
{
    TempFolder folder;
    folder.write("favorites.txt", kOldFavourites);
    std::string skip;
    const auto outcome = inOwnMounts(
        [&] {
            // The read-only mount exists only in the child's namespace. The parent still sees the
            // folder as it was, which is why it can read the real file afterwards and clean up
            // without unmounting anything.
            mounts::mountReadOnly(folder.path());
            return save(folder.path(), favouriteRows(100, "new"));
        },
        skip);
    // GTEST_SKIP returns from the test, so nothing below runs without an outcome to look at.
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
        // The old list has to fit on the 64 KiB disk by itself, or the set-up in the child would
        // fail before the save is tried. Two lists of 1100 rows need nearly 80 KB together, which
        // is what makes the second case fail.
        ASSERT_LT(old.size(), 60 * 1024);
        std::string skip;
        const auto outcome = inOwnMounts(
            [&] {
                // The mount covers the empty folder made above, so the old file has to be written
                // after it, inside the child. Written before, it would be hidden beneath the new
                // file system.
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
        // Bytes given back after the disk was filled. They count in whole blocks, so the cases use
        // multiples of 4096.
        qint64 spare;
        bool saved;
    };
    // With 4 KiB blocks, 16383 bytes need four blocks and 12288 free bytes are three, so the write
    // stops partway. 16385 bytes need a fifth block when 16384 are free, so only the last byte
    // finds no room. 102400 bytes are 25 blocks against 24 free. The 7-byte list fits in the one
    // free block and is the only save that succeeds.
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
        // "(^_^)" is five bytes and its line end two, which makes the 7 of the first two cases.
        // The assertion below checks that the generated lists come to the exact size as well,
        // since a byte more or less would move them off the buffer's edge.
        const QStringList rows = c.bytes == 7 ? QStringList{"(^_^)"} : favouritesOfSize(c.bytes);
        const QByteArray bytes = toNarrow(rows.join("\r\n") + "\r\n");
        ASSERT_EQ(bytes.size(), c.bytes);
        std::string skip;
        const auto outcome = inOwnMounts(
            [&] {
                // The order matters: the old file needs its space before the filler takes all that
                // is left, and the save must come last to meet a full disk. 256 KiB leaves room
                // for the largest free space asked for, 96 KiB.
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
    // In the second case the folder is writable, so a new file could be renamed over favorites.txt
    // whatever the file's own mode says. The test demands that the save respects that mode and
    // refuses.
    const Case cases[] = {{"folder without write permission", 0555, 0644},
                          {"favorites.txt without write permission", 0755, 0444}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const QString app = folder.file("app");
        QDir(folder.path()).mkdir("app");
        folder.write("app/favorites.txt", kOldFavourites);
        // The save may run as another user, who needs search permission on the outer folder to
        // reach app at all. Without it both cases would fail with EACCES for the wrong reason.
        ASSERT_EQ(chmod(folder.path().toLocal8Bit(), 0755), 0);
        ASSERT_EQ(chmod(favouritesFile(app).toLocal8Bit(), c.fileMode), 0);
        ASSERT_EQ(chmod(app.toLocal8Bit(), c.folderMode), 0);
        const pid_t child = fork();
        if (child == 0) {
            // Groups go first, then the group id, then the user id: once the user id is given up,
            // the process may no longer change the others. Real, effective and saved ids are all
            // set so that none of root's remains. Exit status 100 means that this step failed.
            if (geteuid() == 0 &&
                (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                 setresuid(65534, 65534, 65534) != 0))
                _exit(100);
            const SaveOutcome o = save(app, {"new"});
            // Expectations recorded in a forked child would not reach the parent's results, so the
            // exit status carries the verdict. It is the save's errno value, here EACCES, if all
            // else was as expected, and 101 if the old file changed, a file was left over or the
            // code was a different one.
            _exit(o.after == kOldFavourites && o.files == QStringList({"favorites.txt"}) &&
                          o.code == kGeneralFailure
                      ? o.error
                      : 101);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), EACCES);
        // Undoes the 0555 of the first case; without write permission on the folder, an ordinary
        // user could not delete the file in it.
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
    // One complete save is timed to scale the kill delays to the speed of this machine and disk.
    // The lower bound of 100 microseconds keeps the range from shrinking to nothing where a save
    // is very quick.
    writeFavourites(folder.file("probe.txt"), favouriteRows(26000, "new"));
    const qint64 saveMicros = std::max<qint64>(timer.nsecsElapsed() / 1000, 100);

    // Printed with a failure and in the summary, since the sequence of delays follows from it.
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    // Kills spread over about three saves: before, inside and between them.
    std::uniform_int_distribution<qint64> delay(0, 3 * saveMicros);
    int rounds = 0, completed = 0, old = 0, renewed = 0;
    timer.restart();
    // Ends after 60 rounds or 20 seconds, whichever comes first, so a slow disk means fewer kills
    // and not an endless test.
    for (; rounds < 60 && timer.elapsed() < 20000; ++rounds) {
        // Each round starts again from the old bytes, so that finding the new ones proves that a
        // save replaced the file in this very round.
        folder.write("app/favorites.txt", oldBytes);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t saver = fork();
        if (saver == 0) {
            // The saver's standard output becomes the pipe. Its first byte tells the parent that
            // it is running; the bytes after that are counted below as complete saves.
            dup2(ready[1], STDOUT_FILENO);
            execl(FAVOURITES_SAVER, FAVOURITES_SAVER, target.toLocal8Bit().constData(),
                  folder.file("old.txt").toLocal8Bit().constData(),
                  folder.file("new.txt").toLocal8Bit().constData(), nullptr);
            // Reached only when execl fails. The pipe then closes without a byte, and the parent
            // sees that the saver did not start.
            _exit(127);
        }
        // The parent must drop its own write end, or the reads from the pipe would never come to
        // an end once the saver is dead.
        close(ready[1]);
        char byte = 0;
        // Blocks until the first byte arrives, so the random delay is counted from the running
        // saver and is not used up by starting the program. A return of 0, the end of the pipe,
        // means that it never got that far.
        const bool started = read(ready[0], &byte, 1) == 1;
        if (started)
            std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        // SIGKILL cannot be caught, so the saver gets no chance to finish a write or remove its
        // temporary file.
        kill(saver, SIGKILL);
        int status = 0;
        waitpid(saver, &status, 0);
        char done[4096];
        // What the saver wrote stays in the pipe after its death. The byte that announced the
        // start was read above and is not part of the count.
        for (ssize_t n; (n = read(ready[0], done, sizeof done)) > 0;)
            completed += int(n);
        close(ready[0]);
        ASSERT_TRUE(started) << "the saver did not start, status " << status;
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saver ended before it was killed";

        const QByteArray after = folder.read("app/favorites.txt");
        // The two lists differ in length and in every row's tag, so an empty, cut or mixed file
        // equals neither of them.
        ASSERT_TRUE(after == oldBytes || after == newBytes)
            << "round " << rounds << " (seed " << seed << "): " << after.size()
            << " bytes, neither the old " << oldBytes.size() << " nor the new " << newBytes.size();
        (after == oldBytes ? old : renewed)++;
    }
    std::printf("killed the saver %d times (seed %u, one save %lld us) after %d complete saves "
                "in all: old file %d, new file %d\n",
                rounds, seed, static_cast<long long>(saveMicros), completed, old, renewed);

    // What the kills left is the next save's to remove, once it is old enough not to be a save
    // under way.
    const QStringList left = entriesOf(folder.file("app"));
    // Access time and modification time, in that order. Moving them back an hour makes the
    // leftovers look abandoned without the test having to wait.
    const timespec anHourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    for (const QString& name : left)
        ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(folder.file("app/" + name)), anHourAgo, 0),
                  0);
    // One less than the entries found, because favorites.txt itself is among them.
    std::printf("the kills left %lld temporary files\n", static_cast<long long>(left.size() - 1));
    writeFavourites(target, {"new"});
    EXPECT_EQ(entriesOf(folder.file("app")), QStringList({"favorites.txt"}));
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
        // A relative link is resolved from the folder the link stands in, here app, not from the
        // working directory of the test. Both texts therefore lead to the same file.
        const QString linkText = c.relative ? QStringLiteral("../elsewhere/mine.txt")
                                            : folder.file("elsewhere/mine.txt");
        ASSERT_TRUE(QFile::link(linkText, link));
        if (c.targetExists)
            folder.write("elsewhere/mine.txt", kOldFavourites);
        // A link whose target does not exist reads as a missing file, yet the save below has to
        // create that target and not replace the link.
        EXPECT_EQ(failureCode([&] { readFavourites(link); }), c.targetExists ? 0 : kFileNotFound);

        writeFavourites(link, {"new", QStringLiteral(u"～")});
        char text[4096] = {};
        // readlink does not terminate the text, so one byte of the zeroed buffer is held back. It
        // fails on a regular file, which is how a save that replaced the link would show.
        ASSERT_GT(readlink(link.toLocal8Bit(), text, sizeof text - 1), 0) << "no longer a link";
        EXPECT_EQ(QString::fromLocal8Bit(text), linkText);
        EXPECT_EQ(folder.read("elsewhere/mine.txt"), QByteArray("new\r\n\x81\x60\r\n"));
        EXPECT_EQ(QDir(folder.file("app")).entryList(QDir::Files | QDir::System),
                  QStringList({"favorites.txt"}));
        EXPECT_EQ(QDir(folder.file("elsewhere")).entryList(QDir::Files), QStringList({"mine.txt"}));
    }
}

namespace {

// Root may give a file to another user; nobody else can make a link that is not their own.
constexpr uid_t kOtherUser = 65534;

// lchown changes the link itself where chown would change its target. The number serves as the
// group id too. An ASSERT in a helper returns from the helper only, so after a failure the calling
// test goes on.
void giveTo(const QString& path, uid_t owner)
{
    ASSERT_EQ(lchown(path.toLocal8Bit(), owner, owner), 0) << path.toStdString();
}

// Gives an empty array when the path is not a link or cannot be read, so a comparison with the
// expected text fails in that case too.
QByteArray linkText(const QString& link)
{
    char text[4096] = {};
    return readlink(link.toLocal8Bit(), text, sizeof text - 1) > 0 ? QByteArray(text)
                                                                   : QByteArray();
}

} // namespace

namespace {

// favorites.txt as a link in a shared folder to a file in a folder of the user's.
struct LinkCase {
    const char* name;
    mode_t folderMode; // of the shared folder that favorites.txt stands in
    uid_t folderOwner;
    uid_t linkOwner;
    bool targetExists;
    // Whether the save is to write through the link; if not, it must fail with kUntrustedLink and
    // leave the target alone.
    bool followed;
};

// Builds shared/favorites.txt as a link to mine/victim.txt with the owners and mode of the case,
// saves through it and checks both folders. The save runs in this process, as the user who runs
// the tests.
void expectLinkRule(const LinkCase& c)
{
    SCOPED_TRACE(c.name);
    TempFolder folder;
    QDir(folder.path()).mkpath("shared");
    QDir(folder.path()).mkpath("mine");
    const QString shared = folder.file("shared"), link = folder.file("shared/favorites.txt");
    const QString target = folder.file("mine/victim.txt");
    if (c.targetExists)
        folder.write("mine/victim.txt", kOldFavourites);
    ASSERT_TRUE(QFile::link(target, link));
    giveTo(link, c.linkOwner);
    giveTo(shared, c.folderOwner);
    ASSERT_EQ(chmod(shared.toLocal8Bit(), c.folderMode), 0);

    int error = 0;
    QString reason;
    try {
        writeFavourites(link, {"new"});
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.code(), kGeneralFailure);
        error = failure.error();
        reason = failure.reason();
    }
    // Checked whether the save was followed or refused: in neither case may the link be replaced
    // by a file, nor a temporary file stay beside it.
    EXPECT_EQ(linkText(link), target.toLocal8Bit()) << "the link stays as it was";
    EXPECT_EQ(entriesOf(shared), QStringList({"favorites.txt"}));
    if (c.followed) {
        EXPECT_EQ(error, 0) << reason.toStdString();
        EXPECT_EQ(folder.read("mine/victim.txt"), "new\r\n");
    } else {
        EXPECT_EQ(error, kUntrustedLink) << reason.toStdString();
        EXPECT_TRUE(reason.startsWith(link + ": ")) << reason.toStdString();
        EXPECT_EQ(saveTarget(link), link) << "the box names the link";
        // A refused save must not have touched the target's folder at all. Where the target did
        // not exist, the folder has to be still empty.
        EXPECT_EQ(entriesOf(folder.file("mine")),
                  c.targetExists ? QStringList({"victim.txt"}) : QStringList());
        if (c.targetExists) {
            EXPECT_EQ(folder.read("mine/victim.txt"), kOldFavourites);
        }
    }
}

} // namespace

TEST(SaveFaults, TheUsersOwnLinkInAFolderOpenToAllIsFollowed)
{
    // Needs no root, since the folder, the link and the target all belong to the user running the
    // test.
    const uid_t me = geteuid();
    for (const LinkCase& c : {
             LinkCase{"own link, sticky folder open to all", 01777, me, me, true, true},
             LinkCase{"own link to a file not made yet, sticky folder open to all", 01777, me, me,
                      false, true},
         })
        expectLinkRule(c);
}

TEST(SaveFaults, AnotherUsersLinkIsFollowedOnlyWhereNobodyButTheUserCouldHavePutIt)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to make links and folders of another user";
    const uid_t me = geteuid();
    // Of these seven only the last is followed: link and folder have the same owner, and 0755 lets
    // nobody else write there. With 0775 the owners match as well, but the group's write bit is
    // enough to refuse. The sixth is closed to others, yet the link is not its owner's.
    const LinkCase cases[] = {
        {"another's link, sticky folder open to all", 01777, me, kOtherUser, true, false},
        {"another's link to a file not made yet, sticky folder open to all", 01777, me, kOtherUser,
         false, false},
        // The kernel's rule would follow these two.
        {"another's link, that user's sticky folder open to all", 01777, kOtherUser, kOtherUser,
         true, false},
        {"another's link, folder open to all", 0777, me, kOtherUser, true, false},
        {"another's link, that user's folder open to its group", 0775, kOtherUser, kOtherUser, true,
         false},
        {"another's link in the user's folder closed to others", 0755, me, kOtherUser, true, false},
        {"another's link in that user's folder closed to others", 0755, kOtherUser, kOtherUser,
         true, true},
    };
    for (const LinkCase& c : cases)
        expectLinkRule(c);
}

TEST(SaveFaults, ALinkIsTheUsersOwnByTheUserWhoSavesNotByRoot)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to save as another user";
    struct Case {
        const char* name;
        uid_t linkOwner;
        bool followed;
    };
    // The save runs as kOtherUser.
    const Case cases[] = {{"the saving user's own link", kOtherUser, true},
                          {"root's link in a sticky folder open to all", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        QDir(folder.path()).mkpath("shared");
        QDir(folder.path()).mkpath("mine");
        folder.write("mine/victim.txt", kOldFavourites);
        const QString link = folder.file("shared/favorites.txt");
        ASSERT_TRUE(QFile::link(folder.file("mine/victim.txt"), link));
        giveTo(link, c.linkOwner);
        // The folder and the file behind the link belong to the saving user, so permissions on the
        // target cannot stop the save and the result depends on the link's owner alone.
        giveTo(folder.file("mine"), kOtherUser);
        giveTo(folder.file("mine/victim.txt"), kOtherUser);
        ASSERT_EQ(chmod(folder.path().toLocal8Bit(), 0755), 0);
        // The folder stays root's, so in the second case link and folder have the same owner, and
        // still the link is refused because anybody may write to the folder.
        ASSERT_EQ(chmod(folder.file("shared").toLocal8Bit(), 01777), 0);
        const pid_t child = fork();
        if (child == 0) {
            if (setgroups(0, nullptr) != 0 || setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
                setresuid(kOtherUser, kOtherUser, kOtherUser) != 0)
                _exit(100);
            try {
                writeFavourites(link, {"new"});
            } catch (const Failure& failure) {
                // Exit status 1 is the refusal the test looks for and 0 a save that went through.
                // 101 stands for a different failure and 100 for ids that could not be changed, so
                // neither can pass for an expected result.
                _exit(failure.error() == kUntrustedLink ? 1 : 101);
            }
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.followed ? 0 : 1);
        EXPECT_EQ(folder.read("mine/victim.txt"), c.followed ? "new\r\n" : kOldFavourites);
    }
}

TEST(SaveFaults, EveryLinkOnTheWayIsCheckedInTheFolderItStandsIn)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to make links of another user";
    struct Case {
        const char* name;
        QString link;    // favorites.txt's own text, the user's link
        QString stopsAt; // the link the save does not follow, empty for a loop
        int error;
    };
    // In the first case the user's own link leads to a second link, which is another's. In the
    // second the other user's link is a folder in the middle of the path, so checking just the
    // last name of the path would miss it.
    const Case cases[] = {
        {"to another's link in a shared folder", "../shared/planted", "shared/planted",
         kUntrustedLink},
        {"through a folder that is another's link", "../shared/folder/victim.txt", "shared/folder",
         kUntrustedLink},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        for (const char* name : {"app", "shared", "mine"})
            QDir(folder.path()).mkpath(name);
        ASSERT_EQ(chmod(folder.file("shared").toLocal8Bit(), 01777), 0);
        folder.write("mine/victim.txt", kOldFavourites);
        ASSERT_TRUE(QFile::link(folder.file("mine/victim.txt"), folder.file("shared/planted")));
        ASSERT_TRUE(QFile::link(folder.file("mine"), folder.file("shared/folder")));
        giveTo(folder.file("shared/planted"), kOtherUser);
        giveTo(folder.file("shared/folder"), kOtherUser);
        ASSERT_TRUE(QFile::link("../app/favorites.txt", folder.file("shared/loop")));
        const QString favourites = folder.file("app/favorites.txt");
        ASSERT_TRUE(QFile::link(c.link, favourites));

        int error = 0;
        try {
            writeFavourites(favourites, {"new"});
        } catch (const Failure& failure) {
            error = failure.error();
        }
        EXPECT_EQ(error, c.error);
        if (!c.stopsAt.isEmpty()) {
            // The path named is the link at which the save stopped, not favorites.txt, where the
            // way began.
            EXPECT_EQ(saveTarget(favourites), folder.file(c.stopsAt));
        }
        EXPECT_EQ(folder.read("mine/victim.txt"), kOldFavourites);
        EXPECT_EQ(entriesOf(folder.file("mine")), QStringList({"victim.txt"}));
        EXPECT_EQ(entriesOf(folder.file("app")), QStringList({"favorites.txt"}));
        EXPECT_EQ(entriesOf(folder.file("shared")), QStringList({"folder", "loop", "planted"}));
    }
}

TEST(SaveFaults, ALinkThatLeadsBackToItselfFailsTheSaveAndIsLeftAsItWas)
{
    TempFolder folder;
    for (const char* name : {"app", "shared"})
        QDir(folder.path()).mkpath(name);
    ASSERT_EQ(chmod(folder.file("shared").toLocal8Bit(), 01777), 0);
    // Makes a circle of two: app/favorites.txt leads to shared/loop, which leads back to
    // app/favorites.txt. Both links are the user's own, so ownership gives no reason to refuse and
    // the circle itself has to be noticed.
    ASSERT_TRUE(QFile::link("../app/favorites.txt", folder.file("shared/loop")));
    const QString favourites = folder.file("app/favorites.txt");
    ASSERT_TRUE(QFile::link("../shared/loop", favourites));
    int error = 0;
    try {
        writeFavourites(favourites, {"new"});
    } catch (const Failure& failure) {
        error = failure.error();
    }
    EXPECT_EQ(error, ELOOP);
    EXPECT_EQ(linkText(favourites), "../shared/loop");
    EXPECT_EQ(entriesOf(folder.file("app")), QStringList({"favorites.txt"}));
    EXPECT_EQ(entriesOf(folder.file("shared")), QStringList({"loop"}));
}

TEST(SaveFaults, TheNextSaveRemovesOurOwnStaleTemporaryFilesAndNothingElse)
{
    // How each entry is prepared. All but Recent are given an old modification time, so where one
    // of the others is kept, its age is not the reason.
    enum Kind { Stale, Recent, Locked, OthersStale, Link, HardLinked, Folder, Fifo };
    struct Entry {
        const char* name;
        Kind kind;
        bool removed;
    };
    // By these cases a name counts as the save's own when it is the saved file's name,
    // ".mirelune-", exactly eight lower-case letters or digits, and ".tmp" with nothing after it.
    // "abc" is too short, "ABCDEFGH" is in capitals, and other.txt belongs to the saves of another
    // file.
    const Entry entries[] = {
        {"favorites.txt.mirelune-0a1b2c3d.tmp", Stale, true},
        {"favorites.txt.mirelune-zzzzzzzz.tmp", Stale, true},
        // A save may be writing it, or just made it.
        {"favorites.txt.mirelune-00000000.tmp", Recent, false},
        {"favorites.txt.mirelune-11111111.tmp", Locked, false},
        {"favorites.txt.mirelune-22222222.tmp", OthersStale, false},
        {"favorites.txt.mirelune-33333333.tmp", Link, false},
        // Also another name of a file elsewhere, which removing this name would not delete.
        {"favorites.txt.mirelune-66666666.tmp", HardLinked, false},
        {"favorites.txt.mirelune-44444444.tmp", Folder, false},
        {"favorites.txt.mirelune-55555555.tmp", Fifo, false},
        // The user's own files, whatever they look like.
        {"favorites.txt.bak", Stale, false},
        {"favorites.txt.1a2b3c", Stale, false},
        {"favorites.txt.mirelune-abc.tmp", Stale, false},
        {"favorites.txt.mirelune-ABCDEFGH.tmp", Stale, false},
        {"favorites.txt.mirelune-12345678.tmp~", Stale, false},
        {"other.txt.mirelune-12345678.tmp", Stale, false},
    };
    TempFolder folder, outside;
    outside.write("kept.txt", kOldFavourites);
    folder.write("favorites.txt", kOldFavourites);
    const timespec anHourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    // Descriptors that keep their locks while the save runs; they are closed only after it.
    std::vector<int> held;
    QStringList left = {"favorites.txt"};
    for (const Entry& e : entries) {
        const QString path = folder.file(e.name);
        const QByteArray name = path.toLocal8Bit();
        // The entry is then neither made nor added to the names expected to be left.
        if (e.kind == OthersStale && geteuid() != 0)
            continue; // only root can make a file of another user
        if (e.kind == Link)
            ASSERT_TRUE(QFile::link(outside.file("kept.txt"), path));
        else if (e.kind == Folder)
            ASSERT_TRUE(QDir(folder.path()).mkdir(e.name));
        else if (e.kind == Fifo)
            ASSERT_EQ(mkfifo(name, 0600), 0);
        else
            folder.write(e.name, "half a save");
        if (e.kind == OthersStale)
            giveTo(path, kOtherUser);
        if (e.kind == HardLinked) {
            ASSERT_EQ(link(name, outside.file("second-name.txt").toLocal8Bit()), 0);
        }
        if (e.kind == Locked) {
            // A flock lock belongs to the open file, not to the process, so it also stands against
            // a descriptor that the save opens for itself in this same process.
            held.push_back(open(name, O_RDONLY | O_CLOEXEC));
            ASSERT_EQ(flock(held.back(), LOCK_EX), 0);
        }
        // Has to come after the writing, which sets a new modification time. AT_SYMLINK_NOFOLLOW
        // ages the link itself and not kept.txt behind it.
        if (e.kind != Recent) {
            ASSERT_EQ(utimensat(AT_FDCWD, name, anHourAgo, AT_SYMLINK_NOFOLLOW), 0) << e.name;
        }
        if (!e.removed)
            left.append(e.name);
    }

    writeFavourites(folder.file("favorites.txt"), {"new"});
    for (int fd : held)
        close(fd);
    QStringList found = entriesOf(folder.path());
    // Both lists are sorted the same way, because the folder listing's own order ignores case and
    // the expected names stand in the order of the table.
    found.sort();
    left.sort();
    EXPECT_EQ(found.join(u' ').toStdString(), left.join(u' ').toStdString());
    EXPECT_EQ(folder.read("favorites.txt"), "new\r\n");
    EXPECT_EQ(outside.read("kept.txt"), kOldFavourites);
    EXPECT_EQ(folder.read("favorites.txt.mirelune-00000000.tmp"), "half a save");
    EXPECT_EQ(outside.read("second-name.txt"), "half a save");
}

TEST(SaveFaults, TheSavedFileKeepsTheModeTheOldOneHad)
{
    struct Case {
        const char* name;
        std::optional<mode_t> old; // none: no file yet
        mode_t umask;
        mode_t saved;
    };
    // The umask is chosen so that applying it would show: 0644 under 077 would become 0600, and
    // 0664 under 022 would become 0644. Only a new file follows it: 0666 without the bits of 022
    // is 0644, and without those of 077 it is 0600.
    const Case cases[] = {
        {"0600", 0600, 022, 0600},
        {"0644", 0644, 077, 0644},
        {"0640", 0640, 022, 0640},
        {"0664", 0664, 022, 0664},
        {"a new file, umask 022", std::nullopt, 022, 0644},
        {"a new file, umask 077", std::nullopt, 077, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const QString path = folder.file("favorites.txt");
        if (c.old) {
            folder.write("favorites.txt", kOldFavourites);
            ASSERT_EQ(chmod(path.toLocal8Bit(), *c.old), 0);
        }
        // The umask belongs to the whole process, so it is changed for the save alone and put back
        // at once.
        const mode_t before = umask(c.umask);
        writeFavourites(path, {"new"});
        umask(before);
        struct stat st;
        ASSERT_EQ(stat(path.toLocal8Bit(), &st), 0);
        // Masks out the file type and keeps the permission bits along with setuid, setgid and
        // sticky.
        EXPECT_EQ(st.st_mode & 07777, c.saved);
        EXPECT_EQ(folder.read("favorites.txt"), "new\r\n");
    }
}

namespace {

// The save's sync, close and rename, recorded in order, one of them made to fail.
struct Recorded {
    enum Step { None, Sync, Close, Rename };
    // The step that is to fail. None is never passed to fail(), so with it each step does its real
    // work.
    static inline Step failing = None;
    static inline int error = 0;
    static inline std::vector<Step> steps;
    static inline qint64 sizeAtSync = -1;
    static inline int syncedFd = -1, closedFd = -1;
    static inline QByteArray renamedTo;

    // Notes the step before deciding its result, so a step that is made to fail appears in the
    // list too. On failure it sets errno as the system call would.
    static int fail(Step step)
    {
        steps.push_back(step);
        if (failing != step)
            return 0;
        errno = error;
        return -1;
    }
    static int fdatasync(int fd)
    {
        struct stat st;
        // The size the file has on disk at this moment. Data still waiting in a buffer of the
        // program would make it smaller than the complete list.
        sizeAtSync = fstat(fd, &st) == 0 ? st.st_size : -1;
        syncedFd = fd;
        // The :: is needed: within this struct the plain name means this very function, which
        // would call itself.
        return fail(Sync) != 0 ? -1 : ::fdatasync(fd);
    }
    static int close(int fd)
    {
        closedFd = fd;
        ::close(fd); // the descriptor goes either way, as the system's close does
        // Must follow the real close, which could otherwise overwrite the errno set here.
        return fail(Close);
    }
    static int renameat(int fromFolder, const char* from, int toFolder, const char* to)
    {
        renamedTo = to;
        return fail(Rename) != 0 ? -1 : ::renameat(fromFolder, from, toFolder, to);
    }
};

// Puts the recording functions in place of the save's system calls for one test and restores the
// earlier ones afterwards, so that other tests in the program save with the real calls.
class SaveSteps : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = saveCalls();
        saveCalls() = {Recorded::fdatasync, Recorded::close, Recorded::renameat};
    }
    void TearDown() override { saveCalls() = saved_; }

private:
    SaveCalls saved_{};
};

} // namespace

TEST_F(SaveSteps, TheFileIsSyncedWholeAndClosedBeforeItsRenameAndAFailureOfEitherIsTold)
{
    using S = Recorded::Step;
    struct Case {
        const char* name;
        S failing;
        int error;
        std::vector<S> steps;
    };
    // After a failed sync the descriptor is still closed, but no rename follows; the same goes for
    // a failed close. The old file is thus replaced only by one whose sync and close both
    // succeeded.
    const Case cases[] = {
        {"nothing fails", S::None, 0, {S::Sync, S::Close, S::Rename}},
        {"the sync fails", S::Sync, EIO, {S::Sync, S::Close}},
        {"the sync finds the disk full", S::Sync, ENOSPC, {S::Sync, S::Close}},
        {"the close fails", S::Close, EIO, {S::Sync, S::Close}},
        {"the close finds the quota used up", S::Close, EDQUOT, {S::Sync, S::Close}},
        {"the rename fails", S::Rename, EIO, {S::Sync, S::Close, S::Rename}},
    };
    const QStringList rows = favouriteRows(300, "new");
    const QByteArray newBytes = toNarrow(rows.join("\r\n") + "\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        folder.write("favorites.txt", kOldFavourites);
        // The recorder's state is static and outlives a case, so the failing step, its error and
        // the list of steps are set anew for each one.
        Recorded::failing = c.failing;
        Recorded::error = c.error;
        Recorded::steps.clear();
        int error = 0;
        try {
            writeFavourites(folder.file("favorites.txt"), rows);
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.code(), kGeneralFailure);
            error = failure.error();
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(Recorded::steps, c.steps);
        EXPECT_EQ(Recorded::sizeAtSync, newBytes.size()) << "synced once written whole";
        EXPECT_EQ(Recorded::closedFd, Recorded::syncedFd);
        // Checked only where the rename was reached. In the other cases renamedTo still holds what
        // an earlier case left there.
        if (c.failing == S::None || c.failing == S::Rename) {
            EXPECT_EQ(Recorded::renamedTo, "favorites.txt");
        }
        EXPECT_EQ(folder.read("favorites.txt"), c.error == 0 ? newBytes : kOldFavourites);
        // Holds for the failing cases as well: whichever step failed, the temporary file is gone
        // when writeFavourites returns or throws.
        EXPECT_EQ(entriesOf(folder.path()), QStringList({"favorites.txt"}));
    }
}
