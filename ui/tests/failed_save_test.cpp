// What the user is told when the favourites cannot be saved at close, and that the window still
// closes.
#include "mounts.h"
#include "window.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <cerrno>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace mirelune;
using namespace mirelune::ui;

namespace {

const QString kHead = QStringLiteral(u"お気に入りを保存できませんでした。\r\n"
                                     u"favorites.txt は前回のままです。\r\n");
const QString kFolderLine = QStringLiteral(u"\r\n保存先のフォルダー：/home/u/mirelune");

} // namespace

TEST(FailedSavePrompt, TellsTheCauseInJapaneseAndNamesTheFolder)
{
    struct Case {
        int error;
        QString cause;
    };
    const QString other = QStringLiteral(u"書き込み中にエラーが起きました（%1）。");
    const Case cases[] = {
        {ENOSPC, QStringLiteral(u"ディスクの空き容量が足りません。")},
        {EDQUOT, QStringLiteral(u"ディスクの空き容量が足りません。")},
        {EACCES, QStringLiteral(u"favorites.txt かそのフォルダーに書き込む権限がありません。")},
        {EPERM, QStringLiteral(u"favorites.txt かそのフォルダーに書き込む権限がありません。")},
        {EROFS, QStringLiteral(u"保存先のファイルシステムは読み取り専用です。")},
        // The link is named: the folder alone does not say what to look at.
        {kUntrustedLink, QStringLiteral(u"/home/u/mirelune/favorites.txt は他のユーザーが置いた"
                                        u"おそれのあるシンボリックリンクなので、リンク先には書き"
                                        u"込みません。")},
        // Anything else: a general sentence and the system's own message.
        {EISDIR, other.arg(qt_error_string(EISDIR))},
        {EIO, other.arg(qt_error_string(EIO))},
        {0, other.arg("the reason")},
    };
    for (const Case& c : cases) {
        const Failure failure(kGeneralFailure, "the reason", c.error);
        EXPECT_EQ(failedSavePrompt(failure, "/home/u/mirelune/favorites.txt"),
                  kHead + c.cause + kFolderLine)
            << c.error;
    }
    EXPECT_NE(qt_error_string(EISDIR), qt_error_string(EIO)); // the message is the error's own
}

// The program's folder on a tiny disk of its own: what a close leaves after `act` has run on
// the shown window.
class FailedSave : public WindowTest {
protected:
    struct Outcome {
        bool visible = true;
        std::vector<Message> messages;
        QByteArray favourites;
        QStringList files;
    };

    static inline const QByteArray old = "(-_-;)\r\n";

    // Empty where the test cannot make mounts of its own; `skip` then says why.
    std::optional<Outcome> closeAfter(const QString& name,
                                      const std::function<void(const QString& app)>& act)
    {
        messages.clear();
        const QString app = folder.file(name);
        QDir(folder.path()).mkdir(name);
        const auto outcome = mounts::inOwnMounts(
            [&] {
                mounts::mountTinyTmpfs(app, 256);
                writeFileBytes(catalogueFile(app), catalogueBytes({kMark + "A", "(^_^)"}));
                writeFileBytes(favouritesFile(app), old);
                window = std::make_unique<MainWindow>(app);
                if (!window->main_Load())
                    throw std::runtime_error("the window did not start");
                showCentred(*window);
                act(app);
                window->close();

                QByteArray bytes;
                QDataStream out(&bytes, QIODevice::WriteOnly);
                out << window->isVisible() << qsizetype(messages.size());
                for (const Message& m : messages)
                    out << m.prompt << m.style << m.caption;
                out << readFileBytes(favouritesFile(app)) << QDir(app).entryList(QDir::Files);
                return bytes;
            },
            skip);
        if (!outcome)
            return std::nullopt;
        QDataStream in(*outcome);
        Outcome o;
        qsizetype count = 0;
        in >> o.visible >> count;
        o.messages.resize(count);
        for (Message& m : o.messages)
            in >> m.prompt >> m.style >> m.caption;
        in >> o.favourites >> o.files;
        o.files.removeOne("filler");
        return o;
    }

    std::string skip;
};

// A disk that cannot take the save, whatever the list's size and wherever its writing stops:
// the window closes, says why once, and leaves the old favourites.
TEST_F(FailedSave, ABoxTellsTheCauseOnceAndTheWindowStillCloses)
{
    struct Case {
        const char* name;
        qsizetype bytes; // of the new list's file
        std::function<void(const QString& app)> spoil;
        QString cause;
    };
    const QString full = QStringLiteral(u"ディスクの空き容量が足りません。");
    const auto fill = [](qint64 spare) {
        return [spare](const QString& app) { mounts::fillDisk(app + "/filler", spare); };
    };
    const Case cases[] = {
        {"one entry, no byte free", 7, fill(0), full},
        {"a few hundred bytes, no byte free", 300, fill(0), full},
        {"16 KiB - 1, 12 KiB free", 16383, fill(12288), full},
        {"16 KiB, no byte free", 16384, fill(0), full},
        {"16 KiB + 1, 16 KiB free", 16385, fill(16384), full},
        {"100 KiB, 96 KiB free", 102400, fill(98304), full},
        {"read-only file system", 7, [](const QString& app) { mounts::mountReadOnly(app); },
         QStringLiteral(u"保存先のファイルシステムは読み取り専用です。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto o = closeAfter(c.name, [&](const QString& app) {
            window->List2->clear();
            window->List2->addItems(favouritesOfSize(c.bytes));
            c.spoil(app);
        });
        if (!o)
            GTEST_SKIP() << skip;
        EXPECT_FALSE(o->visible);
        ASSERT_EQ(o->messages.size(), 1u);
        EXPECT_EQ(o->messages[0],
                  (Message{kHead + c.cause + QStringLiteral(u"\r\n保存先のフォルダー：") +
                               folder.file(c.name),
                           kCritical, kAppTitle}));
        EXPECT_EQ(o->favourites, old);
        EXPECT_EQ(o->files, QStringList({"data.hed", "favorites.txt"})); // no temporary file left
    }
}

// A logout saves first (the session manager's request) and closes after: a save that fails
// twice for the same rows is told once, while the close still tries again.
TEST_F(FailedSave, ALogoutsFailedSaveIsToldOnceAndTheCloseTriesAgain)
{
    struct Case {
        const char* name;
        std::function<void(const QString& app)> between; // after the first save, before the close
        size_t boxes;
        QByteArray favourites;
    };
    const Case cases[] = {
        {"the disk still full", [](const QString&) {}, 1, old},
        {"space freed", [](const QString& app) { QFile::remove(app + "/filler"); }, 1, "(^_^)\r\n"},
        {"another favourite added", [this](const QString&) { window->List2->addItem("(T_T)"); }, 2,
         old},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto o = closeAfter(c.name, [&](const QString& app) {
            window->List2->clear();
            window->List2->addItem("(^_^)");
            mounts::fillDisk(app + "/filler");
            window->session_CommitData();
            c.between(app);
        });
        if (!o)
            GTEST_SKIP() << skip;
        EXPECT_FALSE(o->visible);
        EXPECT_EQ(o->messages.size(), c.boxes);
        EXPECT_EQ(o->favourites, c.favourites);
        EXPECT_EQ(o->files, QStringList({"data.hed", "favorites.txt"}));
    }
}

TEST_F(FailedSave, TheBoxNamesTheFolderALinkedFavouritesFileIsIn)
{
    startShown({kMark + "A", "(^_^)"});
    QDir(folder.path()).mkpath("elsewhere/favorites.txt"); // cannot be replaced by a file
    QFile::remove(folder.file("favorites.txt"));
    ASSERT_TRUE(QFile::link(folder.file("elsewhere/favorites.txt"), folder.file("favorites.txt")));
    window->close();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].prompt.endsWith(QStringLiteral(u"\r\n保存先のフォルダー：") +
                                            folder.file("elsewhere")))
        << messages[0].prompt.toStdString();
    EXPECT_TRUE(window->unsaved());
}

TEST_F(FailedSave, AnEndAskedForFromOutsideTellsAFailedSaveWithoutABoxToAnswer)
{
    startShown({kMark + "A", "(^_^)"});
    QFile::remove(folder.file("favorites.txt"));
    QDir(folder.path()).mkdir("favorites.txt"); // cannot be replaced by a file
    window->main_EndRequest();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(window->unsaved());
}

// A portable copy in a folder that everyone may write to, such as /tmp, where another user put
// favorites.txt as a link to a file of the user's.
TEST_F(FailedSave, AnotherUsersLinkIsNotFollowedAndTheBoxNamesIt)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to make a link of another user";
    TempFolder home;
    home.write(".bashrc", "export EDITOR=vi\n");
    startShown({kMark + "A", "(^_^)"});
    // Put in the file's place while the window is open (one there at the start is not read).
    const QString link = folder.file("favorites.txt");
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(home.file(".bashrc"), link));
    ASSERT_EQ(lchown(link.toLocal8Bit(), 65534, 65534), 0);
    ASSERT_EQ(chmod(folder.path().toLocal8Bit(), 01777), 0);
    window->List2->addItem("(^_^)");
    window->close();

    EXPECT_FALSE(window->isVisible());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0],
              (Message{kHead + link +
                           QStringLiteral(u" は他のユーザーが置いたおそれのあるシンボリックリンク"
                                          u"なので、リンク先には書き込みません。\r\n保存先のフォル"
                                          u"ダー：") +
                           folder.path(),
                       kCritical, kAppTitle}));
    EXPECT_EQ(home.read(".bashrc"), "export EDITOR=vi\n");
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), home.file(".bashrc"));
    EXPECT_TRUE(window->unsaved());
}
