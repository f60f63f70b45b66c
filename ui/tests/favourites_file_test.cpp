// The favourites file from a start to a close: saved in the encoding it came in, and never
// written over when the start-up could not read it.
#include "window.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <tuple>

using namespace mirelune::ui;

namespace {

const QStringList kCatalogue{kMark + "kana", QStringLiteral(u"ｷﾀ━(ﾟ∀ﾟ)━!")};
// The entry in code page 932 and in UTF-8.
const QByteArray kEntry932("\xB7\xC0\x84\xAA(\xDF\x81\xCD\xDF)\x84\xAA!");
const QByteArray kEntryUtf8(
    "\xEF\xBD\xB7\xEF\xBE\x80\xE2\x94\x81(\xEF\xBE\x9F\xE2\x88\x80\xEF\xBE\x9F)\xE2\x94\x81!");

constexpr qint64 kMiB = 1024 * 1024;

} // namespace

TEST_F(WindowTest, AStartAnAddAndACloseKeepTheFavouritesInTheirEncoding)
{
    struct Case {
        const char* name;
        QByteArray before;
        QByteArray after;
    };
    const Case cases[] = {
        {"code page 932, CR LF", "A\r\n\\(^o^)/\x81\x60\r\n",
         "A\r\n\\(^o^)/\x81\x60\r\n" + kEntry932 + "\r\n"},
        {"UTF-8, LF", "A\n\xC3\xA9\n", "A\n\xC3\xA9\n" + kEntryUtf8 + "\n"},
        {"UTF-8 with a mark",
         "\xEF\xBB\xBF"
         "A\r\n",
         "\xEF\xBB\xBF"
         "A\r\n" +
             kEntryUtf8 + "\r\n"},
        {"UTF-8 with an emoji", "\xF0\x9F\x98\x80\n", "\xF0\x9F\x98\x80\n" + kEntryUtf8 + "\n"},
        {"stray bytes", "A\x81\r\n\xFF\xFE\r\n", "A\x81\r\n\xFF\xFE\r\n" + kEntry932 + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.write("favorites.txt", c.before);
        startShown(kCatalogue);
        window->Combo1->setCurrentIndex(0);
        window->Combo1_Click();
        window->List1->setCurrentIndex(window->List1->model()->index(0, 0));
        window->add_Click();
        window->close();
        EXPECT_EQ(folder.read("favorites.txt").toHex(' '), c.after.toHex(' '));
        EXPECT_TRUE(messages.empty());
    }
}

TEST_F(WindowTest, AFileThatCannotBeReadWholeFailsTheStartAndIsNeverWrittenOver)
{
    struct Case {
        const char* name;
        const char* file;
        std::function<bool(const QString&)> make; // false: cannot be made here
    };
    // A zero device of the test's own, not /dev/zero: a save that went wrong would replace the
    // link's target, and that must never be a file of the system.
    const auto toZeroDevice = [this](const QString& p) {
        const QString device = folder.file("zero");
        if (::mknod(QFile::encodeName(device), S_IFCHR | 0600, makedev(1, 5)) != 0 &&
            errno != EEXIST)
            return false;
        return QFile::link("zero", p);
    };
    const auto sparse = [](qint64 size) {
        return [size](const QString& p) {
            writeSparse(p, "A\r\nB\r\n", size);
            return true;
        };
    };
    const Case cases[] = {
        {"favourites: a FIFO", "favorites.txt", {}},
        {"favourites: a link to a zero device", "favorites.txt", toZeroDevice},
        {"favourites: 600 MiB", "favorites.txt", sparse(600 * kMiB)},
        {"favourites: 1 GiB sparse", "favorites.txt", sparse(1024 * kMiB)},
        {"catalogue: a FIFO", "data.hed", {}},
        {"catalogue: a link to a zero device", "data.hed", toZeroDevice},
        {"catalogue: 1 GiB sparse", "data.hed", sparse(1024 * kMiB)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"data.hed", "favorites.txt", "data", "zero"})
            QFile::remove(folder.file(name));
        messages.clear();
        writeCatalogue(kCatalogue);
        folder.write("favorites.txt", "A\r\n");
        const QString path = folder.file(c.file);
        QFile::remove(path);
        std::optional<FifoGuard> fifo;
        if (!c.make)
            fifo.emplace(path);
        else if (!c.make(path)) {
            std::printf("skipped %s: no device node can be made here\n", c.name);
            continue;
        }
        // QFileInfo reads the file's state when first asked, so it is asked here.
        const auto state = [&] {
            const QFileInfo info(folder.file("favorites.txt"));
            return std::tuple(info.isSymLink(), info.isFile(), info.size());
        };
        const auto before = state();

        EXPECT_FALSE(start());
        EXPECT_EQ(messages, std::vector<Message>({{"", kOkOnly, "エラー"}}));
        // Nothing that would save at the end saves now.
        window->main_QueryUnload();
        window->session_CommitData();
        window->close();
        EXPECT_EQ(messages.size(), 1u);
        EXPECT_EQ(state(), before);
        if (std::get<1>(before) && !std::get<0>(before)) {
            QFile file(folder.file("favorites.txt"));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.read(6), std::get<2>(before) > kMiB ? "A\r\nB\r\n" : "A\r\n");
        }
        QStringList others =
            QDir(folder.path())
                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        others.removeOne("data.hed");
        others.removeOne("favorites.txt");
        others.removeOne("data"); // the decoded catalogue, left as any failed start leaves it
        others.removeOne("zero");
        EXPECT_EQ(others, QStringList()) << "no temporary file left";
    }
}
