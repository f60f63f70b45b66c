/*
 * Checks what the main window does at start-up, from files on disk to what the user sees. The
 * window tests put a catalogue, favourites or both into a temporary folder, load a new window over
 * it, then compare the lists, the recorded message boxes and the files left behind. Files must be
 * written before start(), because that call builds the window and loads it. Where a load should
 * fail, one box per failed load is expected. A helper diverts the standard error into a file so
 * the diagnostic line can be compared too, and one test without a window checks the icon.
 */
#include "window.h"

#include "ui/icon.xpm"

#include <QApplication>
#include <QTemporaryFile>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

using namespace mirelune::ui;

namespace {

// Three headings with two, one and one entries under them. Tests that load it count on 3 drop-down
// rows, the last being "ｷﾀ" without its mark.
const QStringList kCatalogue{
    kMark + "笑う", "(´∀｀)",    "\\(^o^)/~", kMark + "困る", QStringLiteral(u"(-_-;)～"),
    kMark + "ｷﾀ",   "ｷﾀ━(ﾟ∀ﾟ)━!"};

// Keeps its "\r\n": the recording handler gets the prompt as passed to msgBox, before the real box
// would turn it into "\n".
const QString kMissingCataloguePrompt =
    QStringLiteral(u"data.hed　が見つかりません。\r\nこのファイルはMireluneを動かすのに必要です。");

// What the process writes on its standard error while it lives.
class StandardError {
public:
    StandardError() : saved_(dup(STDERR_FILENO))
    {
        if (!file_.open() || saved_ < 0)
            qFatal("cannot capture the standard error");
        // Text still buffered belongs to the old target, so it is pushed out before the descriptor
        // changes underneath it.
        std::fflush(stderr);
        dup2(int(file_.handle()), STDERR_FILENO);
    }
    ~StandardError() { restore(); }
    // Ends the capture: whatever is written after the first call goes to the real standard error
    // again.
    QByteArray text()
    {
        restore();
        // The duplicated descriptor shares its file offset with file_, so the writes left it at
        // the end; without the seek nothing would be read.
        file_.seek(0);
        return file_.readAll();
    }

private:
    void restore()
    {
        // Makes a second call harmless, as when the destructor runs after text() has already
        // restored and closed the descriptor.
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }

    QTemporaryFile file_;
    int saved_;
};

} // namespace

TEST_F(WindowTest, NormalStartShowsTheFavouritesPage)
{
    writeCatalogue(kCatalogue);
    folder.write("favorites.txt", "A\r\n\r\n\\(^o^)/~\r\n");
    ASSERT_TRUE(start());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(window->windowTitle(), "Mirelune");
    EXPECT_EQ(window->Combo1->count(), 3);
    EXPECT_EQ(window->Combo1->itemText(2), "ｷﾀ");
    EXPECT_EQ(window->Combo1->listIndex(), -1);
    // The favourites file holds a blank line between its two entries, and it must not become a
    // row.
    EXPECT_EQ(rows(window->List2), QStringList({"A", "\\(^o^)/~"}));
    EXPECT_EQ(window->List1->listCount(), 0);
    EXPECT_EQ(window->List2->x(), 0);
    // twips(4000) is (4000 + 7) / 15 = 267 pixels, past the window's width of 166, so the item
    // list is parked out of sight.
    EXPECT_EQ(window->List1->x(), twips(4000));
    EXPECT_FALSE(folder.exists("data"));
}

TEST_F(WindowTest, WindowGeometryFocusAndMenus)
{
    writeCatalogue(kCatalogue);
    ASSERT_TRUE(start());
    EXPECT_EQ(window->size(), QSize(166, 204));
    EXPECT_EQ(window->minimumSize(), window->maximumSize()); // not resizable
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(window->Command1->geometry(), QRect(0, 0, 71, 20));
    EXPECT_EQ(window->Combo1->geometry(), QRect(73, 0, 91, 20));
    EXPECT_EQ(window->List2->geometry(), QRect(0, 20, 166, 184));
    EXPECT_EQ(window->Command1->text(), "お気に入り");
    EXPECT_FALSE(window->Combo1->isEditable());
    EXPECT_EQ(window->popmenu->title(), "めにう");
    EXPECT_EQ(window->add->text(), "お気に入りに追加");
    EXPECT_EQ(window->popmenu2->title(), QStringLiteral(u"めにう２"));
    EXPECT_EQ(window->dell->text(), "削除");
    EXPECT_FALSE(window->windowIcon().isNull());

    showCentred(*window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(QApplication::focusWidget(), window->Command1);
    const QRect screen = window->screen()->availableGeometry();
    // Halving whole-pixel sizes rounds, so the centres may differ by a pixel each way.
    EXPECT_LE((window->geometry().center() - screen.center()).manhattanLength(), 2);
    // Tab order: button, item list, drop-down, favourites list, less the parked item list.
    for (QWidget* next :
         {static_cast<QWidget*>(window->Combo1), static_cast<QWidget*>(window->List2),
          static_cast<QWidget*>(window->Command1)}) {
        // Each key goes to the widget that has the focus now, so the third pass proves that the
        // order wraps back to the button.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next);
    }
}

TEST(AppIcon, ComesAtEveryThemeSizeWithTheDrawnPictureAsTheSmallOne)
{
    const QIcon icon = appIcon();
    QList<int> sizes;
    // A size that is not square becomes -1, which no expected list contains.
    for (const QSize size : icon.availableSizes())
        sizes.append(size.width() == size.height() ? size.width() : -1);
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (QList<int>{32, 48, 64, 128}));
    EXPECT_EQ(icon.pixmap(32).toImage(), QPixmap(mirelune_icon_xpm).toImage());
    // A title bar's 22 x 22 at scale 2 comes from the 48 x 48 picture, not the small one enlarged.
    EXPECT_EQ(icon.actualSize(QSize(44, 44)), QSize(44, 44));
    const QImage sharp = icon.pixmap(44).toImage();
    const QImage enlarged = QPixmap(mirelune_icon_xpm)
                                .toImage()
                                .scaled(44, 44, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Both are brought to one format first, since images could otherwise differ by format alone
    // and the check would prove nothing.
    EXPECT_NE(sharp.convertToFormat(QImage::Format_ARGB32),
              enlarged.convertToFormat(QImage::Format_ARGB32));
}

TEST_F(WindowTest, MissingFavouritesGiveAnEmptyListQuietly)
{
    writeCatalogue(kCatalogue);
    ASSERT_TRUE(start());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(window->List2->listCount(), 0);
    EXPECT_EQ(window->Combo1->count(), 3);
    EXPECT_EQ(window->List2->x(), 0);
    EXPECT_FALSE(folder.exists("data"));
    EXPECT_FALSE(folder.exists("favorites.txt"));
}

TEST_F(WindowTest, MissingCatalogueShowsTheCriticalMessageAndEnds)
{
    folder.write("favorites.txt", "A\r\n");
    EXPECT_FALSE(start());
    EXPECT_EQ(messages, std::vector<Message>({{kMissingCataloguePrompt, kCritical, ""}}));
    EXPECT_EQ(folder.read("favorites.txt"), "A\r\n");
    EXPECT_FALSE(folder.exists("data"));
}

TEST_F(WindowTest, ACatalogueOutsideTheFolderIsReadAndOnlyTheFolderIsWritten)
{
    // The installed layout: the shipped catalogue apart from the user's folder.
    TempFolder shipped;
    shipped.write("data.hed", catalogueBytes(kCatalogue));
    folder.write("favorites.txt", "A\r\n");
    window = std::make_unique<MainWindow>(folder.path(), shipped.file("data.hed"));
    ASSERT_TRUE(window->main_Load());
    EXPECT_EQ(window->Combo1->count(), 3);
    EXPECT_EQ(rows(window->List2), QStringList({"A"}));
    EXPECT_FALSE(folder.exists("data"));

    // A failed load leaves its decoded file in the folder, never beside the catalogue.
    shipped.write("data.hed", catalogueBytes({"(´∀｀)", kMark + "笑う"}));
    window = std::make_unique<MainWindow>(folder.path(), shipped.file("data.hed"));
    EXPECT_FALSE(window->main_Load());
    EXPECT_TRUE(folder.exists("data"));
    EXPECT_FALSE(shipped.exists("data"));

    window = std::make_unique<MainWindow>(folder.path(), shipped.file("missing.hed"));
    EXPECT_FALSE(window->main_Load());
    // The messages add up over all three loads: none from the first, then one from each failure.
    EXPECT_EQ(messages, std::vector<Message>({{QString(), kOkOnly, "エラー"},
                                              {kMissingCataloguePrompt, kCritical, ""}}));
}

TEST_F(WindowTest, EveryOtherStartFailureShowsTheErrorBoxAndEnds)
{
    QStringList full;
    for (int c = 0; c <= mirelune::kCategoryCount; ++c)
        full += {kMark + QString::number(c), "x"};
    QStringList big{kMark + "big"};
    for (int i = 0; i < 201; ++i)
        big.append(QString::number(i));

    struct Case {
        const char* name;
        QByteArray catalogue;
        bool dataLeft;
        QString told; // on the standard error, after the file's path
    };
    const Case cases[] = {
        {"entry before the first header", catalogueBytes({"(´∀｀)", kMark + "A"}), true,
         "/data: line 1: an entry before the first heading"},
        {"empty line before the first header", catalogueBytes({"", kMark + "A"}), true,
         "/data: line 1: an entry before the first heading"},
        {"201 entries in a category", catalogueBytes(big), true,
         "/data: line 202: more than 200 entries in one category"},
        {"an entry under the 102nd header", catalogueBytes(full), true,
         "/data: line 204: more than 101 categories"},
        {"zero-length catalogue", QByteArray(), false, "/data.hed: empty catalogue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A file left by the case before would make the zero-length case, which expects none,
        // fail.
        QFile::remove(folder.file("data"));
        messages.clear();
        folder.write("data.hed", c.catalogue);
        folder.write("favorites.txt", "A\r\n");
        StandardError error;
        EXPECT_FALSE(start());
        EXPECT_EQ(error.text(),
                  "mirelune: cannot start: " + folder.path().toUtf8() + c.told.toUtf8() + "\n");
        EXPECT_EQ(messages, std::vector<Message>({{"", kOkOnly, "エラー"}}));
        EXPECT_EQ(folder.exists("data"), c.dataLeft);
        EXPECT_EQ(folder.read("favorites.txt"), "A\r\n");
    }
}

TEST_F(WindowTest, UnwritableDecodedFileShowsTheErrorBox)
{
    writeCatalogue(kCatalogue);
    // A directory under the decoded file's name keeps a file from being opened there for writing,
    // whatever rights the test runs with.
    QDir(folder.path()).mkdir("data");
    EXPECT_FALSE(start());
    EXPECT_EQ(messages, std::vector<Message>({{"", kOkOnly, "エラー"}}));
}
