/*
 * Reads the window through Qt's accessibility interfaces and checks what a screen reader would
 * get: roles, names, descriptions, values and states. The fixture starts the shown window over a
 * small catalogue and a favourites file. The tests then pick categories, search or press keys, and
 * query the same controls again, since the answers have to follow the page and rows in view. Rows
 * are compared as name and category pairs.
 */
#include "window.h"

#include <QAccessible>
#include <QInputMethodEvent>

using namespace mirelune::ui;

namespace {

// One entry stands under both marks, so its category depends on the view: 猫, the first holder,
// among the favourites, but 犬 when that category is picked.
const QStringList kCatalogue{kMark + "猫", "(=^・^=)", "ﾆｬｰ", kMark + "犬", "U・ω・U", "(=^・^=)"};

QAccessibleInterface* accessible(QObject* object)
{
    // Qt creates the interface on first request, then caches and owns it, so callers must not
    // delete it.
    return QAccessible::queryAccessibleInterface(object);
}

struct Row {
    QString name;
    QString description;
    bool operator==(const Row&) const = default;
};

// GoogleTest prints through this when rows differ, so a failure shows readable text.
std::ostream& operator<<(std::ostream& out, const Row& row)
{
    return out << row.name.toStdString() << " (" << row.description.toStdString() << ")";
}

// What a screen reader reads of a list's rows.
std::vector<Row> spoken(ListBox* list)
{
    std::vector<Row> rows;
    QAccessibleInterface* iface = accessible(list);
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* row = iface->child(i);
        // These checks don't stop the loop, so the caller still gets every row to compare. Parent
        // and index must agree in both directions.
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        EXPECT_EQ(row->parent(), iface);
        EXPECT_EQ(iface->indexOfChild(row), i);
        rows.push_back({row->text(QAccessible::Name), row->text(QAccessible::Description)});
    }
    return rows;
}

bool outOfSight(QObject* object)
{
    const QAccessible::State state = accessible(object)->state();
    return state.invisible && state.offscreen;
}

} // namespace

class Accessible : public WindowTest {
protected:
    void SetUp() override
    {
        // Must be written before the start, which loads it. A hex escape swallows every hex digit
        // after it; here each ends at a backslash, U or ^.
        folder.write("favorites.txt", "U\x81\x45\x83\xD6\x81\x45U\r\n(=^\x81\x45^=)\r\n");
        startShown(kCatalogue);
    }
};

TEST_F(Accessible, TheWindowIsAFrameAndEachControlHasAName)
{
    QAccessibleInterface* frame = accessible(window.get());
    EXPECT_EQ(frame->role(), QAccessible::Window);
    EXPECT_EQ(frame->text(QAccessible::Name), "Mirelune");
    const std::vector<std::pair<QWidget*, QString>> names{
        {window->Command1, "お気に入り"},
        {window->Combo1, "分類"},
        {window->List1, "顔文字"},
        {window->List2, "お気に入り一覧"},
    };
    for (const auto& [control, name] : names) {
        QAccessibleInterface* iface = accessible(control);
        EXPECT_EQ(iface->text(QAccessible::Name), name);
        EXPECT_EQ(iface->parent(), frame) << name.toStdString();
    }
    // The field is null until the first search, so its name can't be checked in the table above.
    window->search->trigger();
    EXPECT_EQ(accessible(window->Text1)->text(QAccessible::Name), "検索");
}

TEST_F(Accessible, TheParkedListIsOutOfSightThoughItStaysWhereItIs)
{
    // The window opens on the favourites page, so the item list starts parked.
    EXPECT_TRUE(outOfSight(window->List1));
    EXPECT_FALSE(outOfSight(window->List2));
    EXPECT_FALSE(accessible(window->List2)->state().invisible);
    chooseCategory(0);
    EXPECT_FALSE(outOfSight(window->List1));
    EXPECT_TRUE(outOfSight(window->List2));
    // Its rows are out of sight with it, and it is neither hidden nor disabled.
    EXPECT_TRUE(accessible(window->List2)->child(0)->state().invisible);
    EXPECT_FALSE(accessible(window->List1)->child(0)->state().invisible);
    // Parking moves the list aside without hiding it, so the widget's own flags stay true and only
    // the accessible state tells that it is out of sight.
    EXPECT_TRUE(window->List2->isVisible());
    EXPECT_TRUE(window->List2->isEnabled());
    EXPECT_EQ(window->List2->x(), twips(4000));
}

TEST_F(Accessible, EachRowIsReadWithItsCategory)
{
    // A favourite the catalogue holds names the first category holding it; one it does not
    // hold has no description.
    window->List2->addItem("orz");
    EXPECT_EQ(spoken(window->List2),
              (std::vector<Row>{{"U・ω・U", "犬"}, {"(=^・^=)", "猫"}, {"orz", ""}}));
    chooseCategory(1); // the picked category names its rows, one the other holds too
    EXPECT_EQ(spoken(window->List1), (std::vector<Row>{{"U・ω・U", "犬"}, {"(=^・^=)", "犬"}}));
    chooseCategory(0); // rows asked for before are forgotten with them
    EXPECT_EQ(spoken(window->List1), (std::vector<Row>{{"(=^・^=)", "猫"}, {"ﾆｬｰ", "猫"}}));

    window->search->trigger();
    QInputMethodEvent typed;
    // Committed text enters the field as from an input method: the text change searches for "U",
    // and the field's second search call returns early because the query is the same.
    typed.setCommitString("U");
    QCoreApplication::sendEvent(window->Text1, &typed);
    EXPECT_EQ(spoken(window->List1), (std::vector<Row>{{"U・ω・U", "犬"}}));
}

TEST_F(Accessible, TheRowWithTheKeyboardIsTheFocusedOne)
{
    chooseCategory(0);
    window->activateWindow();
    // A widget has the focus only in an active window, so the focused states below depend on this
    // wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Tabbing in makes the first row current without selecting it; Down then moves to row 1 and
    // selects it.
    window->List1->setFocus(Qt::TabFocusReason);
    QAccessibleInterface* list = accessible(window->List1);
    ASSERT_NE(list->focusChild(), nullptr);
    EXPECT_EQ(list->focusChild()->text(QAccessible::Name), "(=^・^=)");
    EXPECT_TRUE(list->child(0)->state().focused);
    EXPECT_FALSE(list->child(0)->state().selected);
    QTest::keyClick(window->List1, Qt::Key_Down);
    EXPECT_FALSE(list->child(0)->state().focused);
    EXPECT_TRUE(list->child(1)->state().focused);
    EXPECT_TRUE(list->child(1)->state().selected);
}

// Named 「分類」 whatever it shows; its value, and its text, is the category chosen, or what
// stands in its place after a search. Its one child is the list it opens.
TEST_F(Accessible, TheDropDownKeepsItsNameAndItsValueIsWhatItShows)
{
    QAccessibleInterface* combo = accessible(window->Combo1);
    EXPECT_EQ(combo->role(), QAccessible::ComboBox);
    const auto value = [combo] {
        QAccessibleTextInterface* text = combo->textInterface();
        EXPECT_NE(text, nullptr);
        // Falls back to empty text so that a missing interface fails the check instead of
        // crashing; ASSERT_NE can't be used in a lambda that returns a value.
        const QString shown = text ? text->text(0, text->characterCount()) : QString();
        EXPECT_EQ(combo->text(QAccessible::Value), shown);
        return shown;
    };
    EXPECT_EQ(combo->text(QAccessible::Name), "分類");
    EXPECT_EQ(value(), "");
    for (const auto& [category, name] : {std::pair{1, "犬"}, std::pair{0, "猫"}}) {
        chooseCategory(category);
        EXPECT_EQ(combo->text(QAccessible::Name), "分類");
        EXPECT_EQ(value(), name);
    }
    window->search->trigger();
    QInputMethodEvent typed;
    typed.setCommitString("U");
    QCoreApplication::sendEvent(window->Text1, &typed);
    // Escape closes the field but keeps the results, so the drop-down shows the query instead of a
    // category.
    QTest::keyClick(window->Text1, Qt::Key_Escape);
    EXPECT_EQ(combo->text(QAccessible::Name), "分類");
    EXPECT_EQ(value(), "検索：U");

    // Asserted because the child is dereferenced below.
    ASSERT_EQ(combo->childCount(), 1);
    QAccessibleInterface* popup = combo->child(0);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(combo->indexOfChild(popup), 0);
    ASSERT_EQ(popup->childCount(), 2);
    EXPECT_EQ(popup->child(1)->text(QAccessible::Name), "犬");
    EXPECT_TRUE(combo->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::showMenuAction()));
}
