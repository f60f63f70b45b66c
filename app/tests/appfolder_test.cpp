/*
 * Checks which folder and catalogue openAppFolder() and findAppFolder() choose for a given
 * executable folder, and which folders they refuse. The choice depends on HOME, XDG_DATA_HOME and
 * the files on disk, so the tests set the variables through Env objects and build small trees in
 * temporary folders before each call. Installed supplies a tree with a shipped catalogue; the
 * plain AppFolder tests cover copies that keep everything beside the executable. The cases of a
 * shared data home go through one helper, run once for the user's own folders and once, as root,
 * for those of another user.
 */
#include "app/appfolder.h"
#include "data/failure.h"
#include "support.h"

#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

using namespace mirelune;
using mirelune::app::openAppFolder;

namespace {

// QFileInfo reports the owner's bits and the running user's as separate flags. The mask drops the
// Owner ones, so the result can be compared with a plain combination of User, Group and Other
// flags.
QFile::Permissions modeOf(const QString& path)
{
    return QFileInfo(path).permissions() & (QFile::ReadUser | QFile::WriteUser | QFile::ExeUser |
                                            QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                            QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
}

// Mode 0700 for a folder that belongs to the user running the test.
constexpr QFile::Permissions kOwnerOnly = QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;

// An installed tree: <prefix>/lib/mirelune holds the executable, <prefix>/share/mirelune the
// shipped catalogue; and a home apart from it.
class Installed : public ::testing::Test {
protected:
    Installed()
    {
        QDir(root.path()).mkpath("usr/lib/mirelune");
        QDir(root.path()).mkpath("usr/share/mirelune");
        QDir(root.path()).mkpath("home");
        // Only the shipped catalogue exists at first: the user's data folder is left for
        // openAppFolder() to make, and a test that wants a catalogue there writes it.
        root.write("usr/share/mirelune/data.hed", "shipped");
    }
    QString exeDir() const { return root.file("usr/lib/mirelune"); }
    QString shipped() const { return root.file("usr/share/mirelune/data.hed"); }

    TempFolder root;
    // Must stay below root: members are initialised in the order they are declared, and this one
    // calls root.file().
    Env home{"HOME", root.file("home")};
};

} // namespace

TEST(AppFolder, PortableWhenTheCatalogueLiesBesideTheExecutable)
{
    TempFolder exe;
    TempFolder home;
    exe.write("data.hed", "portable");
    // HOME is an empty folder and XDG_DATA_HOME is unset, so a data folder made by mistake would
    // appear as .local there, where the last check looks.
    const Env h("HOME", home.path());
    const Env x("XDG_DATA_HOME", std::nullopt);
    const app::AppFolder folder = openAppFolder(exe.path());
    EXPECT_EQ(folder.path, exe.path());
    EXPECT_EQ(folder.catalogue, exe.file("data.hed"));
    EXPECT_FALSE(home.exists(".local")) << "nothing made in the home";
}

TEST_F(Installed, TheFolderIsTheUsersOwnUnderTheDataHome)
{
    struct Case {
        std::optional<QString> dataHome;
        QString folder;
    };
    // An absolute XDG_DATA_HOME is used as it stands; unset, empty and relative values all lead to
    // .local/share under HOME.
    const Case cases[] = {
        {root.file("data"), root.file("data/mirelune")},
        {std::nullopt, root.file("home/.local/share/mirelune")},
        {QString(), root.file("home/.local/share/mirelune")},
        {QStringLiteral("relative/data"), root.file("home/.local/share/mirelune")},
    };
    // The inner loop climbs from the folder to the first directory the fixture made: mirelune and
    // data in the first case; mirelune, share and .local in the others. The last three cases share
    // one folder, so the second makes it and the later two find it there.
    for (const Case& c : cases) {
        const Env x("XDG_DATA_HOME", c.dataHome);
        const app::AppFolder folder = openAppFolder(exeDir());
        EXPECT_EQ(folder.path, c.folder) << c.folder.toStdString();
        EXPECT_EQ(folder.catalogue, shipped());
        // Made with its missing parents, each for the user alone.
        for (QString dir = c.folder; dir != root.file("home") && dir != root.path();
             dir = QFileInfo(dir).path())
            EXPECT_EQ(modeOf(dir), kOwnerOnly) << dir.toStdString();
    }
}

TEST_F(Installed, AnExistingFolderKeepsItsModeAndTheUsersCatalogueWins)
{
    QDir(root.path()).mkpath("data/mirelune");
    // Mode 0750, set explicitly because what mkpath() gives depends on the umask. It differs from
    // the 0700 of a newly made folder, so a mode reset by openAppFolder() would show.
    QFile::setPermissions(root.file("data/mirelune"),
                          kOwnerOnly | QFile::ReadGroup | QFile::ExeGroup);
    const Env x("XDG_DATA_HOME", root.file("data"));
    EXPECT_EQ(openAppFolder(exeDir()).catalogue, shipped());
    EXPECT_EQ(modeOf(root.file("data/mirelune")), kOwnerOnly | QFile::ReadGroup | QFile::ExeGroup);

    // The same call now finds a catalogue in both places, and the one in the user's folder is
    // preferred.
    root.write("data/mirelune/data.hed", "the user's own");
    EXPECT_EQ(openAppFolder(exeDir()).catalogue, root.file("data/mirelune/data.hed"));
}

TEST_F(Installed, FindingTheFolderMakesNothingAndStillChecksAFolderThere)
{
    // The path is reported although neither data nor data/mirelune exists.
    const Env x("XDG_DATA_HOME", root.file("data"));
    const app::AppFolder missing = app::findAppFolder(exeDir());
    EXPECT_EQ(missing.path, root.file("data/mirelune"));
    EXPECT_EQ(missing.catalogue, shipped());
    EXPECT_FALSE(root.exists("data")) << "nothing made";

    QDir(root.path()).mkpath("data/mirelune");
    QFile::setPermissions(root.file("data/mirelune"), kOwnerOnly);
    root.write("data/mirelune/data.hed", "the user's own");
    EXPECT_EQ(app::findAppFolder(exeDir()).catalogue, root.file("data/mirelune/data.hed"));
    // Same folder and same catalogue as in the call before; only the mode differs, so the failure
    // comes from the folder being open to others.
    chmod(QFile::encodeName(root.file("data/mirelune")), 0777);
    EXPECT_EQ(failureCode([&] { app::findAppFolder(exeDir()); }), kGeneralFailure);
}

TEST_F(Installed, AFolderThatCannotBeMadeIsAGeneralFailure)
{
    // A regular file stands where a parent folder would have to be, which stops even root, unlike
    // a folder without write permission.
    root.write("file", "");
    const Env x("XDG_DATA_HOME", root.file("file/data"));
    EXPECT_EQ(failureCode([&] { openAppFolder(exeDir()); }), kGeneralFailure);
    // With XDG_DATA_HOME unset and HOME relative, no absolute place is left to put the folder.
    const Env h("HOME", QStringLiteral("relative-home"));
    const Env unset("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(failureCode([&] { openAppFolder(exeDir()); }), kGeneralFailure);
}

TEST(AppFolder, ACopyWithoutItsCatalogueOutsideAnInstalledTreeStaysPortable)
{
    TempFolder root;
    TempFolder home;
    const Env h("HOME", home.path());
    const Env x("XDG_DATA_HOME", std::nullopt);
    QDir(root.path()).mkpath("copy");
    QDir(root.path()).mkpath("usr/lib/mirelune"); // with no share/mirelune beside it
    // The first folder is not laid out as lib/mirelune at all; the second is, but lacks the shared
    // catalogue. Both have to be treated as portable.
    for (const char* exeDir : {"copy", "usr/lib/mirelune"}) {
        SCOPED_TRACE(exeDir);
        const app::AppFolder folder = openAppFolder(root.file(exeDir));
        EXPECT_EQ(folder.path, root.file(exeDir));
        EXPECT_EQ(folder.catalogue, root.file(exeDir) + "/data.hed"); // missing: its box
        EXPECT_FALSE(home.exists(".local")) << "nothing made in the home";
    }
}

namespace {

// The user's folder in a data home others share, as /tmp is, each way it can be found there;
// those another user made only where the test may make them (root).
void expectSharedDataHome(const TempFolder& root, const QString& exeDir, bool othersCases)
{
    // May be null when othersCases is false, since only the cases of another user read it. A
    // caller passing true checks first that the account exists.
    const passwd* nobody = getpwnam("nobody");
    QDir(root.path()).mkpath("shared");
    // Writable by everyone with the sticky bit set, through chmod() because the umask would take
    // bits from a mode given at creation.
    chmod(QFile::encodeName(root.file("shared")), 01777);
    QDir(root.path()).mkpath("mine");
    chmod(QFile::encodeName(root.file("mine")), 0700);
    const Env x("XDG_DATA_HOME", root.file("shared"));
    const QString folder = root.file("shared/mirelune");
    struct Case {
        const char* name;
        bool another; // made by another user
        std::function<void()> make;
        // The reason the refusal must give; nullopt where the folder must be accepted.
        std::optional<Distrust> told;
    };
    const Case cases[] = {
        {"made by the user, open to all", false,
         [&] {
             QDir().mkdir(folder);
             chmod(QFile::encodeName(folder), 0777);
         },
         Distrust::OpenToOthers},
        {"another user's", true,
         [&] {
             QDir().mkdir(folder);
             // A group of -1 leaves the group as it is. A failed ASSERT here leaves only the
             // lambda, not the helper.
             ASSERT_EQ(chown(QFile::encodeName(folder), nobody->pw_uid, gid_t(-1)), 0);
         },
         Distrust::OthersFile},
        {"a link another user put there", true,
         [&] {
             QFile::link(root.file("mine"), folder);
             // lchown() changes the link itself; chown() would follow it and give away the folder
             // it leads to.
             ASSERT_EQ(lchown(QFile::encodeName(folder), nobody->pw_uid, gid_t(-1)), 0);
         },
         Distrust::OthersLink},
        {"the user's own link to a folder of their own", false,
         [&] { QFile::link(root.file("mine"), folder); }, std::nullopt},
    };
    for (const Case& c : cases) {
        if (c.another != othersCases)
            continue;
        SCOPED_TRACE(c.name);
        // The order matters: remove() takes away a link left by the case before and fails on a
        // real folder, which removeRecursively() then deletes. With the link still there, the
        // second call would work on the folder behind it.
        QFile::remove(folder);
        QDir(folder).removeRecursively();
        c.make();
        std::optional<Distrust> told;
        try {
            EXPECT_EQ(openAppFolder(exeDir).path, folder);
        } catch (const Failure& failure) {
            ASSERT_TRUE(failure.distrusted());
            // The failure has to name the path in the shared data home, also when that is a link
            // leading elsewhere.
            EXPECT_EQ(failure.distrusted()->path, folder);
            told = failure.distrusted()->why;
        }
        EXPECT_EQ(told, c.told);
    }
    // stat() reads the folder that the link cases point to. It was given 0700 above, so a mode
    // changed through the link would show here.
    struct stat info;
    ASSERT_EQ(stat(QFile::encodeName(root.file("mine")), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "nothing changed through a link";
}

} // namespace

TEST_F(Installed, AUsersFolderOthersCouldWriteToIsRefusedByNameAndTheirOwnLinkFollowed)
{
    // These cases change only the user's own files and need no privileges.
    expectSharedDataHome(root, exeDir(), false);
}

TEST_F(Installed, AUsersFolderAnotherUserPlantedIsRefusedByName)
{
    // Giving files to another user takes root, and the helper reads the account's entry without a
    // check of its own.
    if (geteuid() != 0 || !getpwnam("nobody"))
        GTEST_SKIP() << "needs root to give a folder to another user";
    expectSharedDataHome(root, exeDir(), true);
}
