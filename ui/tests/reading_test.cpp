// What a user meets on screen: which control takes the keys, long rows, the drop-down's height
// and the message boxes.
#include "window.h"

#include <QApplication>
#include <QMessageBox>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <optional>

using namespace mirelune::ui;

namespace {

QStringList numbered(const QString& prefix, int count)
{
    QStringList texts;
    for (int i = 0; i < count; ++i)
        texts.append(prefix + QString::number(i));
    return texts;
}

// One line of one-line art, far wider than the list, ending in "…" as many kaomoji do.
const QString kLongRow = QStringLiteral(u"ｷﾀ━━━(ﾟ∀ﾟ)━━━!! ").repeated(6) + QStringLiteral(u"…");

} // namespace

class OnScreen : public WindowTest {
protected:
    void SetUp() override
    {
        QStringList catalogue;
        for (int c = 0; c < 44; ++c)
            catalogue += QStringList{kMark + "c" + QString::number(c)} + numbered("e", 3);
        folder.write("favorites.txt", "A\r\nB\r\nC\r\n");
        startShown(catalogue);
    }

    static QWidget* focused() { return QApplication::focusWidget(); }

    void tab(std::initializer_list<QWidget*> order)
    {
        for (QWidget* next : order) {
            QTest::keyClick(focused(), Qt::Key_Tab);
            EXPECT_EQ(focused(), next);
        }
    }

    // Where on the screen the action opened one of the popup menus (its top left), none when
    // it opened none; one that opens is closed at once.
    std::optional<QPoint> menuPlace(const std::function<void()>& action)
    {
        std::optional<QPoint> place;
        for (QMenu* menu : {window->popmenu, window->popmenu2})
            QObject::connect(menu, &QMenu::aboutToShow, menu, [&place, menu] {
                QTimer::singleShot(0, menu, [&place, menu] {
                    place = menu->pos();
                    menu->close();
                });
            });
        action();
        for (QMenu* menu : {window->popmenu, window->popmenu2})
            QObject::disconnect(menu, &QMenu::aboutToShow, menu, nullptr);
        return place;
    }
    bool opensAMenu(const std::function<void()>& action) { return menuPlace(action).has_value(); }

    // A list as the user sees it once its rows are laid out.
    static void layOut(ListBox* list)
    {
        QCoreApplication::processEvents();
        list->visualRect(list->model()->index(0, 0));
        QCoreApplication::processEvents();
    }
};

TEST_F(OnScreen, OnlyTheListInViewTakesTheKeyboard)
{
    ListBox* items = window->List1;
    ListBox* favourites = window->List2;
    QWidget* button = window->Command1;
    QWidget* combo = window->Combo1;
    EXPECT_EQ(items->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(favourites->focusPolicy(), Qt::StrongFocus);

    // The way a favourite was lost: select it, Tab to the drop-down, Down (the item page opens),
    // Tab, Delete. The Tabs skip the parked list, so Delete reaches no list at all.
    QTest::mouseClick(favourites->viewport(), Qt::LeftButton, {},
                      favourites->visualRect(favourites->model()->index(1, 0)).center());
    ASSERT_EQ(focused(), favourites);
    tab({button, combo});
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(items->x(), 0);
    EXPECT_EQ(items->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(favourites->focusPolicy(), Qt::NoFocus);
    tab({button, items, combo, button});
    QTest::keyClick(focused(), Qt::Key_Delete);
    EXPECT_FALSE(opensAMenu([] { QTest::keyClick(focused(), Qt::Key_F10, Qt::ShiftModifier); }));
    EXPECT_EQ(rows(favourites), QStringList({"A", "B", "C"}));
    EXPECT_EQ(favourites->listIndex(), 1);

    // A page switch while the list going out of view has the focus hands it to the list coming
    // in, both ways.
    for (auto [show, from, to] : {std::tuple{&MainWindow::showFavouritesPage, items, favourites},
                                  std::tuple{&MainWindow::showItemPage, favourites, items}}) {
        from->setFocus();
        ASSERT_EQ(focused(), from);
        (window.get()->*show)();
        EXPECT_EQ(focused(), to);
    }
    QTest::keyClick(focused(), Qt::Key_Delete);
    EXPECT_EQ(rows(favourites), QStringList({"A", "B", "C"}));
    // Focus elsewhere stays where it is.
    combo->setFocus();
    window->showFavouritesPage();
    EXPECT_EQ(focused(), combo);
}

TEST_F(OnScreen, RowsAreNeverCutAndScrollSidewaysToTheWidestRow)
{
    struct Case {
        const char* name;
        QStringList rows;
        bool wide; // a row wider than the list
    };
    const QStringList shortRows = numbered("(´∀｀)", 3);
    const QStringList tallRows = numbered("(´∀｀)", 60);
    const Case cases[] = {
        {"a short list, the long row first", QStringList{kLongRow} + shortRows, true},
        {"a short list, the long row last", shortRows + QStringList{kLongRow}, true},
        {"a tall list, the long row first", QStringList{kLongRow} + tallRows, true},
        {"a tall list, the long row last", tallRows + QStringList{kLongRow}, true},
        {"a tall list, the long row in the middle",
         tallRows.mid(0, 30) + QStringList{kLongRow} + tallRows.mid(30), true},
        {"a short list of short rows", shortRows, false},
        {"a tall list of short rows", tallRows, false},
    };
    ListBox* list = window->List2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list->clear();
        list->addItems(c.rows);
        layOut(list);
        EXPECT_EQ(list->horizontalScrollBar()->isVisible(), c.wide);
        EXPECT_EQ(list->verticalScrollBar()->isVisible(), c.rows.size() > 10);
        const int reach = list->horizontalScrollBar()->maximum() + list->viewport()->width();
        for (int row = 0; row < c.rows.size(); ++row) {
            const QRect rect = list->visualRect(list->model()->index(row, 0));
            const int advance = list->fontMetrics().horizontalAdvance(c.rows[row]);
            ASSERT_GE(rect.width(), advance) << row; // room for the whole text: nothing elided
            ASSERT_GE(reach, advance) << row;        // and the scroll bar reaches its end
        }
    }
    EXPECT_EQ(list->textElideMode(), Qt::ElideNone);
    // Measured without cosmetic shaping, but in the window's face and size.
    EXPECT_EQ(list->font().families(), window->font().families());
    EXPECT_EQ(list->font().pixelSize(), window->font().pixelSize());

    // A long favourite added to a short list of short rows brings the scroll bar.
    list->clear();
    list->addItems({"A", "B"});
    layOut(list);
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    list->addItem(kLongRow);
    layOut(list);
    EXPECT_TRUE(list->horizontalScrollBar()->isVisible());
    EXPECT_GE(list->horizontalScrollBar()->maximum() + list->viewport()->width(),
              list->fontMetrics().horizontalAdvance(kLongRow));
    // Rows removed before it and after it leave it the widest; removing it takes the bar away.
    list->addItem("C");
    for (int row : {0, 2}) {
        list->removeItem(row);
        layOut(list);
        EXPECT_TRUE(list->horizontalScrollBar()->isVisible()) << row;
        EXPECT_GE(list->horizontalScrollBar()->maximum() + list->viewport()->width(),
                  list->fontMetrics().horizontalAdvance(kLongRow));
    }
    EXPECT_EQ(rows(list), QStringList({"B", kLongRow}));
    list->removeItem(1);
    layOut(list);
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
}

TEST_F(OnScreen, FavouritesReadAtStartShowWholeAndTheScrollBarReachesTheWidestOnceShown)
{
    const QStringList shortRows = numbered("(´∀｀)", 60);
    struct Case {
        const char* name;
        QStringList rows;
        bool wide;
    };
    const Case cases[] = {
        {"the long row out of view", shortRows + QStringList{kLongRow}, true},
        {"the long row in view", QStringList{"A", kLongRow} + shortRows, true},
        {"short rows only", shortRows, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.write("favorites.txt", mirelune::toNarrow(c.rows.join("\r\n") + "\r\n"));
        ASSERT_TRUE(start());
        ListBox* list = window->List2;
        const auto advance = [list, &c](int row) {
            return list->fontMetrics().horizontalAdvance(c.rows[row]);
        };
        showCentred(*window);
        // As laid out for the first paint, before the rows may have been measured: what is in
        // view shows whole, as far as the list is wide.
        for (int row = 0; row < 10; ++row) {
            const QRect rect = list->visualRect(list->model()->index(row, 0));
            ASSERT_GE(rect.width(), std::min(advance(row), list->viewport()->width())) << row;
        }

        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        layOut(list);
        if (c.wide) {
            EXPECT_TRUE(
                QTest::qWaitFor([list] { return list->horizontalScrollBar()->isVisible(); }));
        }
        EXPECT_EQ(list->horizontalScrollBar()->isVisible(), c.wide);
        const int reach = list->horizontalScrollBar()->maximum() + list->viewport()->width();
        for (int row = 0; row < c.rows.size(); ++row) {
            ASSERT_GE(list->visualRect(list->model()->index(row, 0)).width(), advance(row)) << row;
            ASSERT_GE(reach, advance(row)) << row;
        }
    }
}

TEST_F(OnScreen, TheMenuKeyOpensTheMenuOverTheListWhereverTheSelectedRowWasScrolled)
{
    const QStringList shortRows = numbered("(´∀｀)", 3);
    const QStringList tallRows = numbered("(´∀｀)", 60);
    struct Case {
        const char* name;
        QStringList rows;
        int selected;
        bool right, down; // the list scrolled to its right end, to its bottom, after selecting
        bool inView;      // the selected row is still in view then
    };
    const Case cases[] = {
        {"a long row scrolled out to the left", shortRows + QStringList{kLongRow}, 3, true, false,
         false},
        {"a row scrolled out above", tallRows, 0, false, true, false},
        {"a row scrolled out below", tallRows, 59, false, false, false},
        {"scrolled out both ways", QStringList{kLongRow} + tallRows, 0, true, true, false},
        {"a row in view, among rows wider than the list", tallRows + QStringList{kLongRow}, 3,
         false, false, true},
    };
    ListBox* list = window->List2;
    QScrollBar* across = list->horizontalScrollBar();
    QScrollBar* down = list->verticalScrollBar();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list->clear();
        list->addItems(c.rows);
        layOut(list);
        const QModelIndex selected = list->model()->index(c.selected, 0);
        list->scrollTo(selected);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(selected).center());
        ASSERT_EQ(list->listIndex(), c.selected);
        across->setValue(c.right ? across->maximum() : 0);
        down->setValue(c.down ? down->maximum() : 0);
        ASSERT_EQ(across->value() > 0, c.right);
        const QPoint scrolled(across->value(), down->value());
        const QRect before = list->visualRect(selected);

        const std::optional<QPoint> place = menuPlace([&] { QTest::keyClick(list, Qt::Key_Menu); });
        ASSERT_TRUE(place.has_value());
        const QRect onScreen(list->viewport()->mapToGlobal(QPoint(0, 0)), list->viewport()->size());
        EXPECT_TRUE(onScreen.contains(*place))
            << place->x() << "," << place->y() << " outside " << onScreen.x() << "," << onScreen.y()
            << " " << onScreen.width() << "x" << onScreen.height();
        // The list follows the selection as it does for the arrow keys: the row the menu acts
        // on is in view, its whole height.
        const QRect row = list->visualRect(selected);
        const QRect area = list->viewport()->rect();
        EXPECT_TRUE(area.intersects(row) && row.top() >= area.top() &&
                    row.bottom() <= area.bottom());
        EXPECT_EQ(list->listIndex(), c.selected);
        if (c.inView) {
            EXPECT_EQ(QPoint(across->value(), down->value()), scrolled);
            EXPECT_EQ(*place, list->viewport()->mapToGlobal(before.bottomLeft()));
        }
    }

    // A right press opens the menu at the pointer and leaves the list where it was scrolled, the
    // selected row out of view included.
    down->setValue(down->maximum());
    const QPoint scrolled(across->value(), down->value());
    const QPoint pointer(20, list->viewport()->height() / 2);
    const std::optional<QPoint> place = menuPlace([&] {
        QTest::mousePress(list->viewport(), Qt::RightButton, {}, pointer);
        QTest::mouseRelease(list->viewport(), Qt::RightButton, {}, pointer);
    });
    ASSERT_TRUE(place.has_value());
    EXPECT_EQ(*place, list->viewport()->mapToGlobal(pointer));
    EXPECT_EQ(QPoint(across->value(), down->value()), scrolled);
    EXPECT_EQ(list->listIndex(), 3);
}

TEST_F(OnScreen, ATooltipShowsTheWholeRow)
{
    ListBox* list = window->List2;
    list->clear();
    list->addItems({kLongRow, "<b>\\(^o^)/~  </b>", ""});
    for (int row = 0; row < 2; ++row) {
        QTextDocument tip;
        tip.setHtml(list->model()->index(row, 0).data(Qt::ToolTipRole).toString());
        EXPECT_EQ(tip.toPlainText(), list->list(row));
    }
    EXPECT_FALSE(list->model()->index(2, 0).data(Qt::ToolTipRole).isValid()); // an empty row
}

TEST_F(OnScreen, ANewCategoryOpensAtItsFirstRow)
{
    QStringList catalogue{kMark + "tall"};
    catalogue += numbered("a", 80);
    catalogue += QStringList{kMark + "other"} + numbered("b", 80);
    ASSERT_NO_FATAL_FAILURE(startShown(catalogue));
    ListBox* list = window->List1;
    for (int category : {0, 1, 0}) {
        list->scrollToBottom();
        list->horizontalScrollBar()->setValue(list->horizontalScrollBar()->maximum());
        window->Combo1->setCurrentIndex(category);
        window->Combo1_Click();
        layOut(list);
        EXPECT_EQ(list->indexAt(QPoint(2, 2)).row(), 0) << category;
        EXPECT_EQ(list->horizontalScrollBar()->value(), 0);
    }
}

TEST_F(OnScreen, TheDropDownShowsAtMostTwentyRowsAndScrolls)
{
    ComboBox* combo = window->Combo1;
    ASSERT_EQ(combo->count(), 44);
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    ASSERT_TRUE(view->isVisible());
    const int row = view->sizeHintForRow(0);
    EXPECT_LE(view->viewport()->height(), 20 * row);
    EXPECT_GE(view->viewport()->height(), 19 * row);
    EXPECT_TRUE(view->verticalScrollBar()->isVisible());
    // Below the box, not over it.
    EXPECT_GE(view->window()->geometry().top(), combo->mapToGlobal(QPoint(0, 0)).y());
    combo->hidePopup();
}

TEST_F(OnScreen, MessageBoxesAreTitledCarryTheIconAndShowTheirTitle)
{
    setMessageBoxHandler({}); // the real boxes
    struct Case {
        QString prompt;
        int style;
        QString caption, title;
    };
    const Case cases[] = {
        {"data.hed　が見つかりません。\r\nこのファイルはMireluneを動かすのに必要です。", kCritical,
         "", "Mirelune"},
        {"", kOkOnly, "エラー", "エラー"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        QString title, text;
        int width = 0;
        bool icon = false;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                ADD_FAILURE() << "no message box";
                if (QWidget* other = QApplication::activeModalWidget())
                    other->close();
                return;
            }
            title = box->windowTitle();
            text = box->text();
            width = box->width();
            icon = !box->windowIcon().isNull() &&
                   box->windowIcon().cacheKey() != QApplication::windowIcon().cacheKey();
            box->accept();
        });
        msgBox(c.prompt, c.style, c.caption);
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(text, QString(c.prompt).replace("\r\n", "\n"));
        EXPECT_TRUE(icon);
        // Room for a window manager's title bar: the title, an icon and the buttons.
        EXPECT_GE(width, QFontMetrics(QApplication::font()).horizontalAdvance(c.title) + 100);
    }
}
