/*
 * Runs FolderClaim on real lock and socket files, in a runtime folder that the test fixture makes
 * and names in XDG_RUNTIME_DIR. A refused claim is made either within this process or against a
 * Holder, a child process that can be killed without releasing anything. Tests with a window also
 * serve the claim, and then run the event loop so that a later start's request can reach it. The
 * rest plant foreign locks, links or sockets and check that the failure names them.
 */
#include "app/folderclaim.h"
#include "support.h"
#include "ui/mainwindow.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>
#include <csignal>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using mirelune::app::FolderClaim;

namespace {

// A runtime folder of its own, where the claims are kept.
class ClaimTest : public ::testing::Test {
protected:
    QStringList claimFiles() const
    {
        // QDir::System is what brings sockets into the list; with QDir::Files alone the claim's
        // socket would be missing and the counts of two files would not hold.
        return QDir(runtime.path()).entryList(QDir::Files | QDir::System);
    }
    void expectPlantedLocks(bool othersCases);

    TempFolder runtime;
    TempFolder folder;

private:
    // Declared after runtime because members are initialised in that order, and this one reads its
    // path.
    Env runtimeDir_{"XDG_RUNTIME_DIR", runtime.path()};
};

// Another process holding the claim on the folder.
class Holder {
public:
    // Returns once the child has written its byte or ended, so a test can look at held() at once
    // with no wait of its own.
    explicit Holder(const QString& folder)
    {
        int out[2];
        // Without a pipe nothing is forked: pid_ stays -1 and held() is false.
        if (pipe(out) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            execl(CLAIM_HOLDER, CLAIM_HOLDER, folder.toLocal8Bit().constData(), nullptr);
            // Reached only when execl fails. _exit skips the exit handlers copied from the test
            // process, and the closed pipe tells the parent that nothing is held.
            _exit(127);
        }
        // The parent's copy of the writing end has to go before the read; otherwise a child that
        // died without writing would leave the read waiting for ever.
        close(out[1]);
        char byte = 0;
        held_ = read(out[0], &byte, 1) == 1 && byte == 'H';
        close(out[0]);
    }
    ~Holder() { kill(); }
    bool held() const { return held_; }
    // kill -9, and reaped as the desktop that started it would.
    void kill()
    {
        // Makes a second call harmless, as when the destructor follows an explicit kill. It
        // matters beyond tidiness: a process id of -1 would send the signal to every process the
        // user may signal.
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        // Until it is reaped, a killed child stays a zombie whose id still exists, so a look at
        // the id alone would find it alive.
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool held_ = false;
};

} // namespace

TEST_F(ClaimTest, ASecondClaimIsRefusedWhileTheFirstIsHeldAndTakenOnceReleased)
{
    FolderClaim first;
    ASSERT_TRUE(first.take(folder.path()));
    FolderClaim second;
    EXPECT_FALSE(second.take(folder.path()));
    // Another path to the same folder meets the same claim.
    EXPECT_FALSE(FolderClaim().take(folder.path() + "/."));
    // Another folder is claimed apart.
    TempFolder other;
    EXPECT_TRUE(FolderClaim().take(other.path()));

    first.release();
    EXPECT_TRUE(second.take(folder.path()));
    second.release();
    // This covers the other folder as well: its temporary claim ended with its own statement and
    // must have removed its files by then.
    EXPECT_TRUE(claimFiles().isEmpty()) << claimFiles().join(' ').toStdString();
}

TEST_F(ClaimTest, AClaimHeldByAnotherProcessIsStaleOnceItIsKilled)
{
    Holder holder(folder.path());
    ASSERT_TRUE(holder.held());
    FolderClaim claim;
    EXPECT_FALSE(claim.take(folder.path()));
    holder.kill();
    // SIGKILL gave the holder no chance to release, so this take has to get past what it left
    // behind.
    EXPECT_TRUE(claim.take(folder.path()));
}

TEST_F(ClaimTest, ALockWhoseProcessIdLivesOnIsTakenWhenNobodyHoldsOrAnswersIt)
{
    // This process's own id in a lock that no one holds: what a killed holder leaves when its
    // id has gone to another run of the program.
    QByteArray lock;
    {
        FolderClaim gone;
        ASSERT_TRUE(gone.take(folder.path()));
        const QStringList files = claimFiles();
        // The lock and the socket, listed while the claim is held because the release removes
        // both.
        ASSERT_EQ(files.size(), 2);
        lock = runtime.read(files.filter(".lock").value(0));
        ASSERT_FALSE(lock.isEmpty());
        gone.release();
        // Only the lock is put back, after the release that deletes it. With no socket beside it,
        // nobody can answer for the claim.
        runtime.write(files.filter(".lock").value(0), lock);
    }
    EXPECT_TRUE(FolderClaim().take(folder.path()));
}

TEST_F(ClaimTest, ALaterStartBringsTheWindowToTheFrontWithItsActivationToken)
{
    FolderClaim first;
    ASSERT_TRUE(first.take(folder.path()));
    mirelune::ui::MainWindow window(folder.path());
    first.serve(window);
    // As the program does: the claim is given up once the close has saved.
    QObject::connect(&window, &mirelune::ui::MainWindow::unloaded, [&first] { first.release(); });
    window.show();
    QWidget other;
    other.show();
    other.activateWindow();
    // The other window must be active first, or the later check could pass without the claim
    // having raised anything.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

    EXPECT_FALSE(FolderClaim().take(folder.path(), "token-of-the-later-start"));
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    // Left for the platform's next activation (Wayland's xdg-activation); offscreen ignores it.
    EXPECT_EQ(qgetenv("XDG_ACTIVATION_TOKEN"), "token-of-the-later-start");
    // The environment belongs to the whole test process, so a token left here would reach later
    // tests.
    qunsetenv("XDG_ACTIVATION_TOKEN");

    // Once the window has saved at close, the claim is free.
    window.close();
    EXPECT_TRUE(FolderClaim().take(folder.path()));
}

TEST_F(ClaimTest, ALaterStartWithWordsHandsThemToTheWindowsSearch)
{
    FolderClaim first;
    ASSERT_TRUE(first.take(folder.path()));
    mirelune::ui::MainWindow window(folder.path());
    QStringList asked;
    first.serve(window, [&asked](const QString& words) { asked.append(words); });
    window.show();

    EXPECT_FALSE(FolderClaim().take(folder.path(), "token", QStringLiteral("ねこ えがお")));
    // Waiting runs the event loop, which the serving side in this same thread needs to receive the
    // words.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !asked.isEmpty(); }));
    // A plain later start only brings the window forward.
    EXPECT_FALSE(FolderClaim().take(folder.path(), "token"));
    // Words that should not come give no condition to wait for, so they get a fixed time in which
    // they could have arrived.
    QTest::qWait(100);
    EXPECT_EQ(asked, QStringList{QStringLiteral("ねこ えがお")});
    qunsetenv("XDG_ACTIVATION_TOKEN");
}

TEST_F(ClaimTest, ARuntimeFolderTooDeepForASocketStillKeepsTheClaim)
{
    // A Unix socket's path has room for 108 bytes on Linux, so these 120 letters are too long even
    // before the folder above them is counted.
    const QString deep = runtime.path() + "/" + QString(120, u'd');
    // Closed to others, because a runtime folder that is not the user's alone is passed over for
    // another.
    ASSERT_TRUE(QDir().mkdir(deep, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", deep.toLocal8Bit());
    FolderClaim first;
    ASSERT_TRUE(first.take(folder.path()));
    // Nobody can be asked to come to the front, and the live holder's lock is not taken over.
    EXPECT_FALSE(FolderClaim().take(folder.path()));
    first.release();
    EXPECT_TRUE(FolderClaim().take(folder.path()));
}

TEST_F(ClaimTest, AStartWithoutARuntimeVariableLooksWhereTheLoginPutsTheFolder)
{
    TempFolder login;
    // Named by the user id, as a login does: user 1000 gets the folder "1000" under the login's.
    const QString own = login.file(QString::number(geteuid()));
    TempFolder other;
    ASSERT_EQ(chmod(other.path().toLocal8Bit(), 0755), 0); // not the user's alone
    struct Case {
        const char* name;
        int mode; // of the user's folder under the login's; -1 for none
        std::optional<QString> variable;
        QString place;
    };
    // Qt is asked with the variable unset, since with it set the answer would be the variable's
    // folder and not Qt's own fallback.
    const QString qtStandIn = [] {
        Env unset("XDG_RUNTIME_DIR", std::nullopt);
        return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    }();
    const Case cases[] = {
        {"the variable set", 0700, runtime.path(), runtime.path()},
        {"unset, the login's folder there", 0700, std::nullopt, own},
        {"a folder that is not the user's alone", 0700, other.path(), own},
        {"unset, the login's folder open to others", 0755, std::nullopt, qtStandIn},
        {"unset, no login's folder", -1, std::nullopt, qtStandIn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the folder the case before made; a mode of -1 then leaves none.
        QDir(own).removeRecursively();
        if (c.mode >= 0) {
            ASSERT_TRUE(QDir().mkdir(own));
            // The bits mkdir gives depend on the umask, so the exact mode is set afterwards.
            ASSERT_EQ(chmod(own.toLocal8Bit(), mode_t(c.mode)), 0);
        }
        Env variable("XDG_RUNTIME_DIR", c.variable);
        EXPECT_EQ(mirelune::app::claimFolder(login.path()), c.place);
    }
}

// What was planted where the lock goes ends the start with a failure that names it; what
// another user planted only where the test may plant it (root).
void ClaimTest::expectPlantedLocks(bool othersCases)
{
    // Null on a system without this user. Only the other user's case reads it, and the test that
    // runs that case skips first.
    const passwd* nobody = getpwnam("nobody");
    QString lock;
    {
        // A claim is taken just to learn what the lock for this folder is called; the end of the
        // block gives it up.
        FolderClaim probe;
        ASSERT_TRUE(probe.take(folder.path()));
        lock = runtime.file(claimFiles().filter(".lock").value(0));
    }
    TempFolder elsewhere;
    // Reads like a lock, so that a claim following the link would find plausible contents; the
    // last check shows that nothing was written through it.
    elsewhere.write("own", "1\nmirelune\nhost\n");
    struct Case {
        const char* name;
        bool another; // planted by another user
        std::function<void()> plant;
        mirelune::Distrust told;
    };
    const Case cases[] = {
        {"another user's lock", true,
         [&] {
             runtime.write(QFileInfo(lock).fileName(), "1\nmirelune\nhost\n");
             // A group of -1 leaves the group as it is, so only the owner changes.
             ASSERT_EQ(chown(QFile::encodeName(lock), nobody->pw_uid, gid_t(-1)), 0);
         },
         mirelune::Distrust::OthersFile},
        {"a link in its place", false,
         [&] { ASSERT_TRUE(QFile::link(elsewhere.file("own"), lock)); },
         mirelune::Distrust::OthersLink},
    };
    for (const Case& c : cases) {
        if (c.another != othersCases)
            continue;
        SCOPED_TRACE(c.name);
        // Removes a link itself, not the file it points to.
        QFile::remove(lock);
        c.plant();
        const QByteArray before =
            QFile(lock).exists() ? runtime.read(QFileInfo(lock).fileName()) : QByteArray();
        std::optional<mirelune::Failure::Distrusted> told;
        try {
            FolderClaim().take(folder.path());
        } catch (const mirelune::Failure& failure) {
            told = failure.distrusted();
        }
        // A take that returned instead of throwing leaves told empty and fails here.
        ASSERT_TRUE(told.has_value());
        EXPECT_EQ(told->path, lock);
        EXPECT_EQ(told->why, c.told);
        EXPECT_EQ(runtime.read(QFileInfo(lock).fileName()), before) << "left as it was";
        EXPECT_EQ(elsewhere.read("own"), "1\nmirelune\nhost\n");
    }
}

TEST_F(ClaimTest, ALinkWhereTheLockGoesEndsTheStartWithAFailureThatNamesIt)
{
    expectPlantedLocks(false);
}

TEST_F(ClaimTest, AnotherUsersLockEndsTheStartWithAFailureThatNamesIt)
{
    if (geteuid() != 0 || !getpwnam("nobody"))
        GTEST_SKIP() << "needs root to give a lock to another user";
    expectPlantedLocks(true);
}

TEST_F(ClaimTest, TheClaimsFilesAreClosedToOthersWhateverTheUmask)
{
    // With a umask of 0 the system strips no bits, so the closed modes have to come from the claim
    // itself.
    const mode_t umasked = umask(0);
    FolderClaim claim;
    const bool taken = claim.take(folder.path());
    // Put back before the first assertion, whose early return would otherwise leave later tests
    // with a umask of 0.
    umask(umasked);
    ASSERT_TRUE(taken);
    const QStringList files = claimFiles();
    ASSERT_EQ(files.size(), 2);
    for (const QString& name : files) {
        struct stat info;
        ASSERT_EQ(lstat(QFile::encodeName(runtime.file(name)), &info), 0);
        // 077 covers the bits of group and others: 0600 leaves 0, while 0644 would leave 044.
        EXPECT_EQ(info.st_mode & 077, 0u) << name.toStdString();
    }
    EXPECT_EQ(umask(umasked), umasked) << "the umask given back";
}

TEST_F(ClaimTest, ALaterStartHandsNoTokenToAnotherUsersSocketAndSaysWhose)
{
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || !nobody)
        GTEST_SKIP() << "needs root to listen as another user";
    Holder holder(folder.path());
    ASSERT_TRUE(holder.held());
    const QString socketPath = runtime.file(claimFiles().filter(".socket").value(0));
    // Another user listens where the holder did: bound here, listening as that user, which is
    // whose the kernel says it is.
    ASSERT_TRUE(QFile::remove(socketPath));
    int heard[2];
    ASSERT_EQ(pipe(heard), 0);
    const pid_t stranger = fork();
    if (stranger == 0) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, QFile::encodeName(socketPath).constData());
        // The order counts: root binds in its own folder, the group changes while the process
        // still may, and listening comes last, under the new user.
        if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0 || ::listen(fd, 1) != 0)
            _exit(2);
        if (write(heard[1], "L", 1) != 1)
            _exit(3);
        const int later = accept(fd, nullptr, nullptr);
        char buffer[64];
        const ssize_t got = later < 0 ? -1 : read(later, buffer, sizeof buffer);
        // A read of 0 means the connection closed without a byte and is reported as "0"; data or
        // an error gives "T".
        _exit(write(heard[1], got == 0 ? "0" : "T", 1) == 1 ? 0 : 3);
    }
    // Lets the read below end, instead of hanging, if the stranger exits before it listens.
    close(heard[1]);
    char what = 0;
    ASSERT_EQ(read(heard[0], &what, 1), 1);
    ASSERT_EQ(what, 'L') << "the stranger listens";

    qputenv("XDG_ACTIVATION_TOKEN", "token-of-the-later-start");
    std::optional<mirelune::Failure::Distrusted> told;
    try {
        FolderClaim().take(folder.path());
    } catch (const mirelune::Failure& failure) {
        told = failure.distrusted();
    }
    qunsetenv("XDG_ACTIVATION_TOKEN");
    ASSERT_TRUE(told.has_value());
    EXPECT_EQ(told->path, socketPath);
    EXPECT_EQ(told->owner, nobody->pw_uid);
    pollfd answered{heard[0], POLLIN, 0};
    EXPECT_EQ(poll(&answered, 1, 3000), 1) << "the stranger was connected to";
    EXPECT_EQ(read(heard[0], &what, 1), 1);
    EXPECT_EQ(what, '0') << "the stranger read nothing";
    close(heard[0]);
    kill(stranger, SIGKILL);
    waitpid(stranger, nullptr, 0);
}
