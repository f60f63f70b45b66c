#include "data/catalogue.h"
#include "data/favourites.h"
#include "data/files.h"
#include "data/trust.h"
#include "support.h"

#include <QFileInfo>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace mirelune;

namespace {

// What Failure::distrusted said, or nothing for any other outcome.
std::optional<Distrust> distrust(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const Failure& failure) {
        if (failure.distrusted())
            return failure.distrusted()->why;
        return std::nullopt;
    }
    // Success and a Failure of another kind both end as nullopt, so a caller that needs success
    // has to check the result inside the operation, as expectEach does with its descriptor.
    return std::nullopt;
}

// Another user, for the files a test gives away; only root can give them.
std::optional<uid_t> anotherUser()
{
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || !nobody)
        return std::nullopt;
    return nobody->pw_uid;
}

// The mode is set by chmod after the write, so the umask has no say in it. A failed ASSERT returns
// from this helper only: the test is marked as failed but runs on.
void make(const TempFolder& folder, const QString& name, mode_t mode, uid_t owner)
{
    folder.write(name, "x");
    const QByteArray path = QFile::encodeName(folder.file(name));
    ASSERT_EQ(chmod(path, mode), 0);
    // A group of -1 leaves the group as it is.
    ASSERT_EQ(lchown(path, owner, gid_t(-1)), 0);
}

// Each name opened under root, with what it should be told.
struct Told {
    const char* name;
    std::optional<Distrust> told;
};
void expectEach(std::initializer_list<Told> cases, const TempFolder& root,
                const std::function<int(const QString&)>& open)
{
    for (const Told& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(distrust([&] {
                      const int fd = open(root.file(c.name));
                      // A plain -1 throws nothing and would pass for nullopt; this makes it a
                      // failure, and leaves the lambda before the descriptor is used.
                      ASSERT_GE(fd, 0);
                      EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
                      close(fd);
                  }),
                  c.told);
    }
}

} // namespace

TEST(Trust, AFileIsTheUsersOnlyWhenTheOpenedFileIsPlainAndClosedToOthers)
{
    TempFolder folder;
    make(folder, "own", 0644, geteuid());
    make(folder, "group-writable", 0664, geteuid());
    make(folder, "world-writable", 0666, geteuid());
    QFile::link(folder.file("own"), folder.file("link"));
    ASSERT_EQ(mkfifo(QFile::encodeName(folder.file("fifo")), 0600), 0);
    QDir(folder.path()).mkdir("folder");
    const Told cases[] = {
        {"own", std::nullopt},
        {"group-writable", Distrust::OpenToOthers},
        {"world-writable", Distrust::OpenToOthers},
        {"link", Distrust::OthersLink}, // the program makes its files itself, never as links
        {"fifo", Distrust::NotPlain},   // and opening it does not wait for a writer
        {"folder", Distrust::NotPlain},
    };
    for (const Told& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(distrust([&] { readFileBytes(folder.file(c.name), Owner::User); }), c.told);
        // Anyone's file is read where anyone's will do.
        if (c.told == Distrust::OpenToOthers) {
            EXPECT_EQ(readFileBytes(folder.file(c.name)), "x");
        }
    }
    EXPECT_EQ(failureCode([&] { readFileBytes(folder.file("missing"), Owner::User); }),
              kFileNotFound);
}

TEST(Trust, AnotherUsersFileIsNotTheUsersButIsReadWhereAnyonesWillDo)
{
    const std::optional<uid_t> other = anotherUser();
    if (!other)
        GTEST_SKIP() << "needs root to give a file to another user";
    TempFolder folder;
    make(folder, "others", 0644, *other);
    EXPECT_EQ(distrust([&] { readFileBytes(folder.file("others"), Owner::User); }),
              Distrust::OthersFile);
    EXPECT_EQ(readFileBytes(folder.file("others")), "x");
}

TEST(Trust, AProgramToRunIsTheUsersOrRootsAndClosedToOthers)
{
    TempFolder folder;
    make(folder, "own", 0755, geteuid());
    make(folder, "group-writable", 0775, geteuid());
    QFile::link(folder.file("own"), folder.file("link"));
    // A FIFO in its place, with nobody at its other end.
    ASSERT_EQ(mkfifo(QFile::encodeName(folder.file("fifo")), 0644), 0);
    // Should an open wait for the FIFO's writer, the alarm ends the test.
    alarm(20);
    expectEach({{"own", std::nullopt},
                {"group-writable", Distrust::OpenToOthers},
                {"link", Distrust::OthersLink},
                {"fifo", Distrust::NotPlain}},
               folder, openProgram);
    alarm(0);
    EXPECT_EQ(openProgram(folder.file("missing")), -1);
}

TEST(Trust, AnotherUsersProgramIsNotRun)
{
    const std::optional<uid_t> other = anotherUser();
    if (!other)
        GTEST_SKIP() << "needs root to give a program to another user";
    TempFolder folder;
    make(folder, "others", 0755, *other);
    // A FIFO such as another user may make in a shared folder, with nobody at its other end.
    const QByteArray fifo = QFile::encodeName(folder.file("others-fifo"));
    ASSERT_EQ(mkfifo(fifo, 0644), 0);
    ASSERT_EQ(lchown(fifo, *other, gid_t(-1)), 0);
    alarm(20); // should an open wait for the FIFO's writer
    expectEach({{"others", Distrust::OthersFile}, {"others-fifo", Distrust::OthersFile}}, folder,
               openProgram);
    alarm(0);
}

// A folder reached through a link of the user's own in a folder others share.
TEST(Trust, AFolderIsTheUsersWhenItIsClosedToOthersEvenThroughTheirOwnLink)
{
    TempFolder root;
    QDir dir(root.path());
    for (const char* name : {"own", "open", "shared"})
        dir.mkdir(name);
    chmod(QFile::encodeName(root.file("own")), 0700);
    chmod(QFile::encodeName(root.file("open")), 0777);
    chmod(QFile::encodeName(root.file("shared")), 01777);
    QFile::link(root.file("own"), root.file("shared/users-link"));
    expectEach({{"own", std::nullopt},
                {"open", Distrust::OpenToOthers},
                {"shared/users-link", std::nullopt}},
               root, [](const QString& path) { return openOwn(path, O_RDONLY, true); });
}

TEST(Trust, AFolderMayBeReachedThroughAnotherUsersLinkOnlyWhereTheKernelWouldFollowIt)
{
    const std::optional<uid_t> other = anotherUser();
    if (!other)
        GTEST_SKIP() << "needs root to give a folder to another user";
    TempFolder root;
    QDir dir(root.path());
    for (const char* name : {"own", "others", "shared", "private"})
        dir.mkdir(name);
    chmod(QFile::encodeName(root.file("own")), 0700);
    ASSERT_EQ(chown(QFile::encodeName(root.file("others")), *other, gid_t(-1)), 0);
    chmod(QFile::encodeName(root.file("shared")), 01777);
    chmod(QFile::encodeName(root.file("private")), 0755);
    const auto link = [&](const char* target, const char* at, uid_t owner) {
        QFile::link(root.file(target), root.file(at));
        ASSERT_EQ(lchown(QFile::encodeName(root.file(at)), owner, gid_t(-1)), 0);
    };
    link("own", "shared/planted", *other);
    link("own", "private/planted", *other); // only the folder's owner could have put it there
    link("others", "shared/to-others", geteuid());
    expectEach({{"others", Distrust::OthersFile},
                {"shared/planted", Distrust::OthersLink},
                {"private/planted", std::nullopt},
                {"shared/to-others", Distrust::OthersFile}},
               root, [](const QString& path) { return openOwn(path, O_RDONLY, true); });
}

TEST(Trust, TheDecodedCatalogueIsLoadedOnlyWhenItIsTheUsersOwn)
{
    const std::optional<uid_t> other = anotherUser();
    if (!other)
        GTEST_SKIP() << "needs root to give a file to another user";
    TempFolder folder;
    // Another user's leftover is removed where the folder allows it, and the program's own made.
    folder.write("data.hed", QByteArray(8, char(0xd5)));
    // Had the decoder written into this file instead of replacing it, the other owner and mode
    // 0666 would remain and the checks below would fail.
    make(folder, "data", 0666, *other);
    const mode_t umasked = umask(0); // the file is closed to others whatever the umask
    decodeCatalogue(folder.file("data.hed"), folder.file("data"));
    // The umask belongs to the whole process, so it is put back for the tests that follow.
    umask(umasked);
    struct stat made;
    ASSERT_EQ(stat(QFile::encodeName(folder.file("data")), &made), 0);
    EXPECT_EQ(made.st_uid, geteuid());
    EXPECT_EQ(made.st_mode & 0777, 0644u);

    // One put in its place before it is read back is refused, and left for the user to see.
    make(folder, "data", 0644, *other);
    CatalogueTable table;
    // Mode 0644 has no write bit for others, so the owner alone is the reason here.
    EXPECT_EQ(distrust([&] { loadTable(folder.file("data"), table); }), Distrust::OthersFile);
    EXPECT_TRUE(folder.exists("data"));
}

TEST(Trust, FavouritesAreReadOnlyFromTheUsersFileThroughLinksTheSaveFollows)
{
    const std::optional<uid_t> other = anotherUser();
    if (!other)
        GTEST_SKIP() << "needs root to give a file to another user";
    TempFolder root;
    QDir(root.path()).mkdir("shared");
    QDir(root.path()).mkdir("open");
    chmod(QFile::encodeName(root.file("shared")), 01777);
    chmod(QFile::encodeName(root.file("open")), 0777); // no sticky bit: the kernel follows
    make(root, "mine.txt", 0600, geteuid());
    make(root, "theirs.txt", 0644, *other);
    make(root, "shared/own", 0644, geteuid());
    make(root, "shared/planted", 0644, *other);
    const auto link = [&](const char* target, const char* at, uid_t owner) {
        QFile::link(target, root.file(at));
        ASSERT_EQ(lchown(QFile::encodeName(root.file(at)), owner, gid_t(-1)), 0);
    };
    link("../mine.txt", "shared/users-link", geteuid());
    link("../mine.txt", "shared/planted-link", *other);
    link("../mine.txt", "open/planted-link", *other);
    link("../theirs.txt", "shared/to-theirs", geteuid());
    link("../missing.txt", "shared/dangling", geteuid());
    struct Case {
        const char* name;
        std::optional<Distrust> told;
        const char* named; // the file the refusal names
    };
    const Case cases[] = {
        {"shared/own", std::nullopt, nullptr},
        {"shared/users-link", std::nullopt, nullptr},
        {"shared/planted", Distrust::OthersFile, "shared/planted"},
        {"shared/planted-link", Distrust::OthersLink, "shared/planted-link"},
        {"open/planted-link", Distrust::OthersLink, "open/planted-link"},
        {"shared/to-theirs", Distrust::OthersFile, "theirs.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            EXPECT_EQ(readFavourites(root.file(c.name)), QStringList({"x"}));
            EXPECT_FALSE(c.told) << "read";
        } catch (const Failure& failure) {
            ASSERT_TRUE(failure.distrusted()) << qPrintable(failure.reason());
            EXPECT_EQ(failure.distrusted()->why, c.told);
            // The folder as the system names it, the last name as it stands.
            const auto where = [](const QString& path) {
                const QFileInfo info(path);
                return info.dir().canonicalPath() + u'/' + info.fileName();
            };
            EXPECT_EQ(where(failure.distrusted()->path), where(root.file(c.named)));
        }
    }
    EXPECT_EQ(failureCode([&] { readFavourites(root.file("shared/dangling")); }), kFileNotFound);
    EXPECT_EQ(failureCode([&] { readFavourites(root.file("shared/missing")); }), kFileNotFound);
}
