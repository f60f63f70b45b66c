#include "window.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace mirelune::ui;

namespace {

// A line starting with kMark opens a category and the lines after it are its entries. The tests
// rely on this order: 0 has two entries, 1 has none, 2 has an empty entry between two others, and
// 3 has one entry outside ASCII.
const QStringList kCatalogue{
    kMark + "two", "A", "\\(^o^)/~", kMark + "empty", kMark + "gap",
    "first",       "",  "hidden",    kMark + "kana",  QStringLiteral(u"ｷﾀ━(ﾟ∀ﾟ)━!～")};

QString clipboardText() { return QGuiApplication::clipboard()->text(); }

} // namespace

class Browsing : public WindowTest {
protected:
    void SetUp() override { startShown(kCatalogue); }

    // Picks a category with the keyboard, as a user of the drop-down would.
    void pick(int category)
    {
        window->Combo1->setFocus();
        if (window->Combo1->listIndex() == -1)
            QTest::keyClick(window->Combo1, Qt::Key_Down);
        // Re-reads the index after each key, so going from 3 to 0 takes three Ups and a category
        // already current takes no key. The category must exist in the box, since the loops end
        // only when the index reaches it.
        while (window->Combo1->listIndex() < category)
            QTest::keyClick(window->Combo1, Qt::Key_Down);
        while (window->Combo1->listIndex() > category)
            QTest::keyClick(window->Combo1, Qt::Key_Up);
    }

    static QPoint rowCentre(ListBox* list, int row)
    {
        // visualRect is in viewport coordinates, which is why the mouse events go to the viewport
        // and not to the list itself.
        return list->visualRect(list->model()->index(row, 0)).center();
    }
    // Five pixels in from the bottom left corner. This is blank only while the rows do not fill
    // the viewport, so use it with short lists.
    static QPoint emptyArea(ListBox* list) { return {5, list->viewport()->height() - 5}; }

    static void clickRow(ListBox* list, int row)
    {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(list, row));
    }

    // Runs an action that may open a popup menu; if one opens, chooses its item (or closes
    // it when choose is false). Returns the menu that opened, or nullptr.
    QMenu* withPopup(const std::function<void()>& action, bool choose = true)
    {
        QMenu* shown = nullptr;
        // Cleared first, so that a call that opens no menu does not leave the item of an earlier
        // one.
        activeItem = nullptr;
        for (QMenu* menu : {window->popmenu, window->popmenu2}) {
            // Captures the local shown by reference, so these connections must be gone before the
            // function returns.
            QObject::connect(menu, &QMenu::aboutToShow, menu, [this, &shown, menu, choose] {
                shown = menu;
                // aboutToShow comes before the menu is visible. The zero timer puts the work off
                // to the next turn of the event loop, when the menu is up and can be triggered and
                // closed.
                QTimer::singleShot(0, menu, [this, menu, choose] {
                    // Read before the trigger and the close, while the menu still has its active
                    // item.
                    activeItem = menu->activeAction();
                    if (choose)
                        menu->actions().first()->trigger();
                    // Triggering an action from code does not close its menu, so the close is
                    // needed in both cases.
                    menu->close();
                });
            });
        }
        action();
        // Naming the menu as receiver removes the connections made above and leaves those of other
        // receivers in place.
        for (QMenu* menu : {window->popmenu, window->popmenu2})
            QObject::disconnect(menu, &QMenu::aboutToShow, menu, nullptr);
        return shown;
    }

    // The item the last menu had active when it was open.
    QAction* activeItem = nullptr;

    // The release is sent only once the press has returned, so a menu that runs its own event loop
    // inside the press is closed by then.
    void rightPress(ListBox* list, QPoint pos)
    {
        QTest::mousePress(list->viewport(), Qt::RightButton, {}, pos);
        QTest::mouseRelease(list->viewport(), Qt::RightButton, {}, pos);
    }
};

TEST_F(Browsing, PickingACategoryShowsItsVisibleEntries)
{
    struct Case {
        int category;
        QStringList rows;
    };
    const Case cases[] = {
        {0, {"A", "\\(^o^)/~"}},
        {1, {""}},      // no entries: one empty row
        {2, {"first"}}, // an empty entry hides the rest
        {3, {QStringLiteral(u"ｷﾀ━(ﾟ∀ﾟ)━!～")}},
        {0, {"A", "\\(^o^)/~"}}, // picked again after others: only its rows
    };
    for (const Case& c : cases) {
        pick(c.category);
        EXPECT_EQ(rows(window->List1), c.rows) << c.category;
        // The pages are switched by moving the lists: the one in front sits at x 0 and the other
        // is parked at 4000 twips.
        EXPECT_EQ(window->List1->x(), 0);
        EXPECT_EQ(window->List2->x(), twips(4000));
    }
}

TEST_F(Browsing, CategoryPastTheTableShowsAnEmptyItemPage)
{
    QStringList lines;
    // The bound is inclusive, so this writes one header more than kCategoryCount.
    for (int c = 0; c <= mirelune::kCategoryCount; ++c)
        lines.append(kMark + QString::number(c));
    writeCatalogue(lines);
    // SetUp has already started a window on kCatalogue; the rewritten file counts only after
    // another start.
    ASSERT_TRUE(start());
    chooseCategory(101);
    // No rows at all, unlike a category inside the table without entries, which shows one empty
    // row.
    EXPECT_EQ(window->List1->listCount(), 0);
    EXPECT_EQ(window->List1->x(), 0);
    EXPECT_TRUE(messages.empty());
}

TEST_F(Browsing, FavouritesButtonGoesBackAndKeepsTheItemPageState)
{
    pick(0);
    QTest::mouseClick(window->Command1, Qt::LeftButton);
    EXPECT_EQ(window->List2->x(), 0);
    EXPECT_EQ(window->List1->x(), twips(4000));
    // List1 still holds the two rows of category 0 while it is parked, and the box keeps its
    // index.
    EXPECT_EQ(window->List1->listCount(), 2);
    EXPECT_EQ(window->Combo1->listIndex(), 0);
    // Three Downs from index 0; the change of category alone brings the item page back.
    pick(3);
    EXPECT_EQ(window->List1->x(), 0);
    EXPECT_EQ(window->List1->listCount(), 1);
}

TEST_F(Browsing, DoubleClickCopiesTheSelectedRow)
{
    pick(3);
    ListBox* list = window->List1;
    // A known text, so that an empty clipboard afterwards proves that a copy took place.
    QGuiApplication::clipboard()->setText("kept");
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, emptyArea(list));
    EXPECT_EQ(clipboardText(), ""); // nothing selected yet: the copy is of empty text
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rowCentre(list, 0));
    EXPECT_EQ(clipboardText(), QStringLiteral(u"ｷﾀ━(ﾟ∀ﾟ)━!～"));
    pick(0);
    clickRow(list, 1);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, emptyArea(list));
    EXPECT_EQ(clipboardText(), "\\(^o^)/~"); // empty space copies the selected row
    EXPECT_EQ(list->listIndex(), 1);
    EXPECT_EQ(list->x(), 0);
}

TEST_F(Browsing, DoubleClickOnAFavouriteCopiesIt)
{
    window->List2->addItem("fav");
    QGuiApplication::clipboard()->setText("kept");
    QTest::mouseDClick(window->List2->viewport(), Qt::LeftButton, {}, emptyArea(window->List2));
    EXPECT_EQ(clipboardText(), ""); // nothing selected yet: the copy is of empty text
    QTest::mouseDClick(window->List2->viewport(), Qt::LeftButton, {}, rowCentre(window->List2, 0));
    EXPECT_EQ(clipboardText(), "fav");
}

TEST_F(Browsing, RightPressAddsTheRowSelectedBefore)
{
    pick(0);
    ListBox* list = window->List1;
    // Nothing selected: the menu opens but adds nothing.
    EXPECT_EQ(withPopup([&] { rightPress(list, rowCentre(list, 0)); }), window->popmenu);
    EXPECT_EQ(window->List2->listCount(), 0);

    clickRow(list, 0);
    // Row 0 is chosen and row 1 is pressed, so the menu adds "A". The press on empty space below
    // adds "A" once more.
    EXPECT_EQ(withPopup([&] { rightPress(list, rowCentre(list, 1)); }), window->popmenu);
    EXPECT_EQ(list->listIndex(), 0); // the press did not select row 1
    withPopup([&] { rightPress(list, emptyArea(list)); });
    EXPECT_EQ(rows(window->List2), QStringList({"A", "A"})); // no duplicate check
    EXPECT_EQ(list->x(), 0);                                 // still the item page
}

TEST_F(Browsing, TheEmptyRowOfAnEmptyCategoryIsNotAdded)
{
    pick(1);
    // The placeholder row can be clicked like any other, but its text is empty and the menu then
    // adds nothing.
    clickRow(window->List1, 0);
    withPopup([&] { rightPress(window->List1, rowCentre(window->List1, 0)); });
    EXPECT_EQ(window->List2->listCount(), 0);
}

TEST_F(Browsing, LeftAndMiddlePressesOpenNoMenu)
{
    pick(0);
    window->List2->addItem("fav");
    for (ListBox* list : {window->List1, window->List2}) {
        // The left click comes first and chooses row 0, so the middle click is tried with a row
        // chosen.
        for (Qt::MouseButton button : {Qt::LeftButton, Qt::MiddleButton}) {
            EXPECT_EQ(withPopup([&] {
                          QTest::mouseClick(list->viewport(), button, {}, rowCentre(list, 0));
                      }),
                      nullptr);
        }
    }
}

TEST_F(Browsing, DeleteRemovesTheSelectedFavouriteOnly)
{
    window->List2->addItems({"A", "B", "C"});
    ListBox* list = window->List2;
    EXPECT_EQ(withPopup([&] { rightPress(list, rowCentre(list, 1)); }), window->popmenu2);
    EXPECT_EQ(rows(list), QStringList({"A", "B", "C"})); // nothing selected, nothing deleted
    EXPECT_TRUE(messages.empty());

    clickRow(list, 1);
    // B is chosen and A is under the pointer: B goes. The deletion also clears the choice, so the
    // next menu deletes nothing.
    withPopup([&] { rightPress(list, rowCentre(list, 0)); });
    EXPECT_EQ(rows(list), QStringList({"A", "C"}));
    EXPECT_EQ(list->listIndex(), -1);
    withPopup([&] { rightPress(list, rowCentre(list, 0)); });
    EXPECT_EQ(rows(list), QStringList({"A", "C"}));
}

TEST_F(Browsing, KeyboardCopiesOpensTheMenuAndDeletes)
{
    pick(0);
    ListBox* list = window->List1;
    clickRow(list, 1);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(clipboardText(), "\\(^o^)/~");
    // Another row than for Return, so the clipboard must change for the Enter check to pass.
    clickRow(list, 0);
    QTest::keyClick(list, Qt::Key_Enter);
    EXPECT_EQ(clipboardText(), "A");
    // Opened from the keyboard, the menu has its item active, ready for Return.
    EXPECT_EQ(withPopup([&] { QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier); }),
              window->popmenu);
    EXPECT_EQ(activeItem, window->add);
    EXPECT_EQ(withPopup([&] { QTest::keyClick(list, Qt::Key_Menu); }), window->popmenu);
    EXPECT_EQ(activeItem, window->add);
    // One "A" from each of the two menus, as withPopup triggers the item each time.
    EXPECT_EQ(rows(window->List2), QStringList({"A", "A"}));
    EXPECT_EQ(withPopup([&] { QTest::keyClick(list, Qt::Key_F10); }), nullptr);

    QTest::mouseClick(window->Command1, Qt::LeftButton);
    clickRow(window->List2, 1);
    QTest::keyClick(window->List2, Qt::Key_Delete);
    EXPECT_EQ(rows(window->List2), QStringList({"A"}));
    QTest::keyClick(window->List2, Qt::Key_Delete); // nothing selected now
    EXPECT_EQ(rows(window->List2), QStringList({"A"}));
    EXPECT_EQ(window->List2->x(), 0);
    EXPECT_EQ(withPopup([&] { QTest::keyClick(window->List2, Qt::Key_Menu); }), window->popmenu2);
    EXPECT_EQ(activeItem, window->dell);
}

TEST_F(Browsing, ReturnWithNoRowChosenKeepsTheClipboard)
{
    window->List2->addItem("B");
    pick(0);
    for (ListBox* list : {window->List1, window->List2}) {
        if (list == window->List2)
            window->Command1->click();
        // Set again for each list, so that a copy from either one would show.
        QGuiApplication::clipboard()->setText("kept");
        // Tabbing in makes the first row current, but chooses none.
        list->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(list->listIndex(), -1);
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(list, key);
            EXPECT_EQ(clipboardText(), "kept") << list->accessibleName().toStdString();
        }
    }
}

TEST_F(Browsing, TheCurrentRowOfTheListWithTheKeyboardIsMarked)
{
    pick(0);
    window->activateWindow();
    // A widget has the keyboard focus only in an active window, so the checks below need this
    // wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ListBox* list = window->List1;
    // Pixels of the row's top edge in the mark's colour: the highlight's on a plain row, its
    // text colour on a chosen one.
    const auto marked = [list](int row) {
        const QModelIndex index = list->model()->index(row, 0);
        const QColor mark = list->palette().color(list->selectionModel()->isSelected(index)
                                                      ? QPalette::HighlightedText
                                                      : QPalette::Highlight);
        const QImage image = list->viewport()->grab().toImage();
        const QRect rect = list->visualRect(index);
        // The grabbed image is in device pixels and the rectangle in logical ones. At a ratio of
        // 2, the point (10, 20) is read at pixel (20, 40).
        const qreal ratio = image.devicePixelRatio();
        int count = 0;
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += image.pixelColor(int(x * ratio), int(rect.top() * ratio)) == mark;
        return count;
    };
    EXPECT_EQ(marked(0), 0); // not before the list has the keyboard
    list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(list->hasFocus());
    const int width = list->viewport()->width();
    // More than half the width, not all of it, so the frame's line may have gaps; an unmarked row
    // must have no such pixel.
    EXPECT_GT(marked(0), width / 2); // a frame around the current row, chosen or not
    EXPECT_EQ(marked(1), 0);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(marked(0), 0);
    EXPECT_GT(marked(1), width / 2);
    window->Command1->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(marked(1), 0);
}

TEST_F(Browsing, ClosingSavesTheFavouritesForTheNextStart)
{
    window->List2->addItems({QStringLiteral(u"ｷﾀ━(ﾟ∀ﾟ)━!～"), "B", "B"});
    window->close();
    // Code page 932 with CR LF after each entry, the last one included. The repeated B is kept,
    // and the wave at the end becomes 81 60.
    EXPECT_EQ(folder.read("favorites.txt"),
              QByteArray("\xB7\xC0\x84\xAA(\xDF\x81\xCD\xDF)\x84\xAA!\x81\x60\r\nB\r\nB\r\n"));
    ASSERT_TRUE(start());
    EXPECT_EQ(rows(window->List2), QStringList({QStringLiteral(u"ｷﾀ━(ﾟ∀ﾟ)━!～"), "B", "B"}));

    window->List2->clear();
    window->close();
    // An empty list leaves no bytes, not even a line end, and the next start reads that as no
    // favourites and without a message.
    EXPECT_EQ(folder.read("favorites.txt"), QByteArray());
    ASSERT_TRUE(start());
    EXPECT_EQ(window->List2->listCount(), 0);
    EXPECT_TRUE(messages.empty());
}

TEST_F(Browsing, AFailedSaveIsToldAndTheWindowStillCloses)
{
    QDir(folder.path()).mkdir("favorites.txt"); // cannot be replaced by a file
    window->List2->addItem("A");
    window->close();
    EXPECT_FALSE(window->isVisible());
    // An ASSERT, because messages[0] below must exist.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].style, kCritical);
    EXPECT_TRUE(messages[0].prompt.contains("favorites.txt"));
    EXPECT_TRUE(messages[0].prompt.startsWith("お気に入りを保存できませんでした。"));
}

TEST_F(Browsing, EachChangeReachesTheDiskAtOnce)
{
    pick(0);
    clickRow(window->List1, 1);
    withPopup([&] { rightPress(window->List1, rowCentre(window->List1, 0)); });
    // Read while the window is still open: the add itself has saved. Row 1 was chosen, so its text
    // is written although row 0 was pressed.
    EXPECT_EQ(folder.read("favorites.txt"), QByteArray("\\(^o^)/~\r\n"));
    withPopup([&] { rightPress(window->List1, rowCentre(window->List1, 0)); });
    EXPECT_EQ(folder.read("favorites.txt"), QByteArray("\\(^o^)/~\r\n\\(^o^)/~\r\n"));

    QTest::mouseClick(window->Command1, Qt::LeftButton);
    clickRow(window->List2, 0);
    QTest::keyClick(window->List2, Qt::Key_Delete);
    EXPECT_EQ(folder.read("favorites.txt"), QByteArray("\\(^o^)/~\r\n"));
    EXPECT_TRUE(messages.empty());

    // A change that cannot be saved is told at once, and the close, the last try, again.
    QFile::remove(folder.file("favorites.txt"));
    // mkdir fails while a file has this name, so the removal has to come first.
    QDir(folder.path()).mkdir("favorites.txt");
    clickRow(window->List2, 0);
    QTest::keyClick(window->List2, Qt::Key_Delete);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].prompt.startsWith("お気に入りを保存できませんでした。"));
    window->close();
    // The count is cumulative: one message from the deletion and one from the close.
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_TRUE(window->unsaved());
}

// The first start's empty favourites list says what it is for and how an entry gets there,
// greyed where the rows would be, until it holds one; and again once it is empty again.
TEST_F(Browsing, TheEmptyFavouritesListSaysWhatItIsForUntilItHoldsOne)
{
    ListBox* list = window->List2;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
    // What is drawn below the first row's place: only the hint's later lines can be there.
    const auto marksBelowFirstRow = [list] {
        const QImage image = list->viewport()->grab().toImage();
        const int top = list->fontMetrics().height() + 4;
        const QRgb background = image.pixel(image.width() - 2, image.height() - 2);
        int marks = 0;
        for (int y = top; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                marks += image.pixel(x, y) != background;
        return marks;
    };
    ASSERT_EQ(list->listCount(), 0);
    EXPECT_TRUE(list->emptyText().contains("右クリック")) << list->emptyText().toStdString();
    EXPECT_TRUE(list->emptyText().contains("「お気に入りに追加」"));
    EXPECT_EQ(iface->text(QAccessible::Description), list->emptyText());
    const QStringList lines = list->emptyLines();
    EXPECT_GE(lines.size(), 2);
    for (const QString& line : lines) {
        EXPECT_GT(line.size(), 1) << line.toStdString();
        EXPECT_LE(list->fontMetrics().horizontalAdvance(line), list->viewport()->width() - 8);
    }
    EXPECT_GT(marksBelowFirstRow(), 20);

    pick(0);
    clickRow(window->List1, 0);
    window->add_Click();
    QTest::mouseClick(window->Command1, Qt::LeftButton);
    ASSERT_EQ(rows(list), QStringList{"A"});
    EXPECT_EQ(iface->text(QAccessible::Description), "");
    EXPECT_EQ(marksBelowFirstRow(), 0);

    clickRow(list, 0);
    window->dell_Click();
    ASSERT_EQ(list->listCount(), 0);
    EXPECT_GT(marksBelowFirstRow(), 20);
}

// 「お気に入り」 stays down while the favourites are in view, a second press included, and
// comes up for a category's entries; a screen reader hears it checked. Its caption and place
// stay as they were.
TEST_F(Browsing, TheFavouritesButtonIsDownWhileTheFavouritesAreInView)
{
    QPushButton* button = window->Command1;
    const QRect place = button->geometry();
    const auto down = [button] {
        const QAccessible::State state = QAccessible::queryAccessibleInterface(button)->state();
        EXPECT_TRUE(state.checkable);
        EXPECT_EQ(bool(state.checked), button->isChecked());
        return button->isChecked();
    };
    EXPECT_TRUE(down()); // the favourites page the window opens on
    pick(1);
    EXPECT_FALSE(down());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(down());
    EXPECT_EQ(window->List2->x(), 0);
    // Pressed again on its own page, it never comes up, not even for a moment.
    const QSignalSpy toggles(button, &QPushButton::toggled);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(down());
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_TRUE(down());
    EXPECT_EQ(toggles.count(), 0);
    pick(0);
    EXPECT_FALSE(down());
    EXPECT_EQ(button->text(), "お気に入り");
    EXPECT_EQ(button->geometry(), place);
}
