// What the user is told when the favourites cannot be saved at close, and that the window still
// closes.
#include "mounts.h"
#include "window.h"

#include <QDataStream>
#include <QTest>
#include <cerrno>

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
        // Anything else: a general sentence and the system's own message.
        {EISDIR, other.arg(qt_error_string(EISDIR))},
        {EIO, other.arg(qt_error_string(EIO))},
        {0, other.arg("the reason")},
    };
    for (const Case& c : cases) {
        const Failure failure(kGeneralFailure, "the reason", c.error);
        EXPECT_EQ(failedSavePrompt(failure, "/home/u/mirelune"), kHead + c.cause + kFolderLine)
            << c.error;
    }
    EXPECT_NE(qt_error_string(EISDIR), qt_error_string(EIO)); // the message is the error's own
}

// The program's folder on a disk that cannot take the save: the window closes, says why once,
// and leaves the old favourites.
class FailedSave : public WindowTest {};

TEST_F(FailedSave, ABoxTellsTheCauseOnceAndTheWindowStillCloses)
{
    struct Case {
        const char* name;
        std::function<void(const QString& app)> spoil;
        QString cause;
    };
    const QByteArray old = "(-_-;)\r\n";
    const Case cases[] = {
        {"full disk", [](const QString& app) { mounts::fillDisk(app + "/filler"); },
         QStringLiteral(u"ディスクの空き容量が足りません。")},
        {"read-only file system", [](const QString& app) { mounts::mountReadOnly(app); },
         QStringLiteral(u"保存先のファイルシステムは読み取り専用です。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString app = folder.file(c.name);
        QDir(folder.path()).mkdir(c.name);
        std::string skip;
        const auto outcome = mounts::inOwnMounts(
            [&] {
                mounts::mountTinyTmpfs(app, 256);
                writeFileBytes(catalogueFile(app), catalogueBytes({kMark + "A", "(^_^)"}));
                writeFileBytes(favouritesFile(app), old);
                window = std::make_unique<MainWindow>(app);
                if (!window->main_Load())
                    throw std::runtime_error("the window did not start");
                showCentred(*window);
                window->List2->addItem("(^_^)");
                c.spoil(app);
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
            GTEST_SKIP() << skip;
        QDataStream in(*outcome);
        bool visible = true;
        qsizetype count = 0;
        in >> visible >> count;
        EXPECT_FALSE(visible);
        ASSERT_EQ(count, 1);
        Message box;
        in >> box.prompt >> box.style >> box.caption;
        EXPECT_EQ(box, (Message{kHead + c.cause + QStringLiteral(u"\r\n保存先のフォルダー：") + app,
                                kCritical, kAppTitle}));
        QByteArray after;
        QStringList files;
        in >> after >> files;
        EXPECT_EQ(after, old);
        files.removeOne("filler");
        EXPECT_EQ(files, QStringList({"data.hed", "favorites.txt"})); // no temporary file left
    }
}
