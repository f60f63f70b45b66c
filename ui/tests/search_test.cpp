#include "window.h"

#include <QAccessible>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QStyleOption>
#include <QTest>
#include <QTimer>

using namespace mirelune::ui;

namespace {

// Three headings with three, two and one entries, picked by index 0 to 2. The same syllable is
// spelled in half-width katakana, hiragana and full-width katakana, and one of the spellings sits
// under the second heading, so a single query has to fold kana and cross categories.
const QStringList kCatalogue{kMark + "猫", "ﾆｬｰ(=^・^=)",   "にゃん",     "(=^・^=)", kMark + "犬",
                             "ワン!",      "ニャ? (・ω・)", kMark + "鳥", "(・θ・)"};

} // namespace

class Searching : public WindowTest {
protected:
    void SetUp() override { startShown(kCatalogue); }

    void ctrlF(QWidget* from)
    {
        // The key goes straight to the given widget, so the focus is moved there first: it decides
        // where Escape is expected to return.
        from->setFocus();
        QTest::keyClick(from, Qt::Key_F, Qt::ControlModifier);
    }

    // The control with the focus in the window, whether or not the window is active.
    QWidget* focus() const { return window->focusWidget(); }

    // Text committed by the input method, as Japanese is typed.
    void type(const QString& text)
    {
        QInputMethodEvent event;
        // The text goes in at the cursor and adds to what is there. A test that wants a fresh
        // query clears the field first.
        event.setCommitString(text);
        QCoreApplication::sendEvent(window->Text1, &event);
    }

    bool topRowShown() const
    {
        return window->Command1->isVisible() && window->Combo1->isVisible() &&
               !window->Text1->isVisible();
    }
};

TEST_F(Searching, CtrlFFromAnyControlOpensTheFieldOverTheTopRow)
{
    EXPECT_EQ(window->Text1, nullptr); // nothing made before the first Ctrl+F
    // With the button at 0 to 71 and the drop-down at 73 to 164, the union is 164 wide and
    // includes the gap between them, so the field has to cover both.
    const QRect topRow = window->Command1->geometry() | window->Combo1->geometry();
    window->List1->addItem("x"); // the parked list, in case it can take the focus
    for (QWidget* control : std::initializer_list<QWidget*>{window->Command1, window->Combo1,
                                                            window->List1, window->List2}) {
        control->setFocus();
        // Read back instead of assuming the control took the focus. A parked list lies to the
        // right of the window's width, and for that one the button is expected after Escape.
        QWidget* before = focus();
        ctrlF(control);
        EXPECT_TRUE(window->Text1->isVisible()) << control->metaObject()->className();
        EXPECT_EQ(focus(), window->Text1);
        EXPECT_EQ(window->Text1->geometry(), topRow);
        EXPECT_FALSE(window->Command1->isVisible());
        EXPECT_FALSE(window->Combo1->isVisible());
        EXPECT_TRUE(window->Text1->testAttribute(Qt::WA_InputMethodEnabled));
        QTest::keyClick(window->Text1, Qt::Key_Escape);
        EXPECT_TRUE(topRowShown());
        // Back where it was, but never on a parked list.
        EXPECT_EQ(focus(), before->x() < window->width() ? before : window->Command1);
    }
}

TEST_F(Searching, TypingListsTheMatchesOnTheItemPage)
{
    // Leaves rows of another category in List1 and parks it again, so the search has to replace
    // those rows and turn the page by itself.
    chooseCategory(2);
    window->Command1->click(); // back to the favourites page
    ctrlF(window->Command1);
    const QStringList nya{"ﾆｬｰ(=^・^=)", "にゃん", "ニャ? (・ω・)"};
    // Half-width katakana, full-width katakana and hiragana give the same three rows in catalogue
    // order, the last of them from the second category.
    for (const char* query : {"ﾆｬ", "ニャ", "にゃ"}) {
        window->Text1->clear();
        type(query);
        EXPECT_EQ(rows(window->List1), nya) << query;
        EXPECT_EQ(window->List1->x(), 0);
        EXPECT_EQ(window->List2->x(), twips(4000));
        EXPECT_EQ(window->Combo1->listIndex(), -1);
    }
    // The loop left "にゃ" in the field, so this makes the query "にゃん". That drops the other two
    // rows, which lack the last syllable.
    type("ん");
    EXPECT_EQ(rows(window->List1), QStringList({"にゃん"}));
    window->Text1->clear();
    EXPECT_EQ(window->List1->listCount(), 0);
    // No entry contains this character; it is the second heading. A query that matches a heading
    // lists the entries under it.
    type("犬");
    EXPECT_EQ(rows(window->List1), QStringList({"ワン!", "ニャ? (・ω・)"}));
    window->Text1->setText("・");
    EXPECT_EQ(rows(window->List1),
              QStringList({"ﾆｬｰ(=^・^=)", "(=^・^=)", "ニャ? (・ω・)", "(・θ・)"}));
}

TEST_F(Searching, FoundRowsCopyAndAddLikeAnyOther)
{
    ctrlF(window->Command1);
    type("にゃ");
    QTest::keyClick(window->Text1, Qt::Key_Down);
    EXPECT_EQ(focus(), window->List1);
    EXPECT_EQ(window->List1->listIndex(), 0);
    QTest::keyClick(window->List1, Qt::Key_Down);
    QTest::keyClick(window->List1, Qt::Key_Return);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "にゃん");
    // Queued before the Menu key, because the action has to be triggered while the menu is open.
    // The favourites are checked right after keyClick with no events processed in between, so this
    // must have run by the time it returns.
    QTimer::singleShot(0, window->popmenu, [this] {
        window->add->trigger();
        window->popmenu->close();
    });
    QTest::keyClick(window->List1, Qt::Key_Menu);
    // No favourites file was written for this fixture, so the added row is the whole list.
    EXPECT_EQ(rows(window->List2), QStringList({"にゃん"}));

    window->Text1->setFocus();
    // Row 1 was selected before this. Enter in the field goes to the results as Down does, and
    // starts again at row 0.
    QTest::keyClick(window->Text1, Qt::Key_Return);
    EXPECT_EQ(focus(), window->List1);
    EXPECT_EQ(window->List1->listIndex(), 0);
    const QRect third = window->List1->visualRect(window->List1->model()->index(2, 0));
    QTest::mouseDClick(window->List1->viewport(), Qt::LeftButton, {}, third.center());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "ニャ? (・ω・)");
}

TEST_F(Searching, EscapeBringsBackTheTopRowAndTheResultsStayUntilAPick)
{
    ctrlF(window->List2);
    type("(=^");
    QTest::keyClick(window->Text1, Qt::Key_Escape);
    EXPECT_TRUE(topRowShown());
    EXPECT_EQ(focus(), window->List1); // the list the focus was on is parked now
    // Closing the field must not clear the list or fall back to a category, which is why the
    // drop-down stays without a selection.
    EXPECT_EQ(rows(window->List1), QStringList({"ﾆｬｰ(=^・^=)", "(=^・^=)"}));
    EXPECT_EQ(window->Combo1->listIndex(), -1);

    ctrlF(window->List1); // the text is kept, ready to be typed over
    EXPECT_EQ(window->Text1->selectedText(), "(=^");
    QTest::keyClick(window->Text1, Qt::Key_Down);
    QTest::keyClick(window->List1, Qt::Key_Escape); // in the results too, which keep the focus
    EXPECT_TRUE(topRowShown());
    EXPECT_EQ(focus(), window->List1);
    EXPECT_EQ(window->List1->listIndex(), 0);
    chooseCategory(2);
    EXPECT_EQ(rows(window->List1), QStringList({"(・θ・)"}));
}

TEST_F(Searching, DownAndEnterNeverReachTheListOutOfSight)
{
    chooseCategory(0);
    window->Command1->click(); // the category's rows parked behind the favourites page
    ctrlF(window->Command1);
    // The field is still empty, so no search has run and List1 holds the three rows of the first
    // category. Having rows is therefore not enough for these keys to enter the list: it must also
    // be in view.
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(window->Text1, key);
        EXPECT_EQ(focus(), window->Text1) << key;
        EXPECT_EQ(window->List1->listIndex(), -1) << key;
    }
}

TEST_F(Searching, APickedCategoryTakesTheQueryAwayWithTheResults)
{
    ctrlF(window->Command1);
    type("にゃ");
    QTest::keyClick(window->Text1, Qt::Key_Escape);
    chooseCategory(2);
    ctrlF(window->Combo1);
    EXPECT_EQ(window->Text1->text(), "");
    // The one row is the third category's. Had the old query been kept and run again, three rows
    // would be here.
    EXPECT_EQ(rows(window->List1), QStringList({"(・θ・)"})); // opening searches nothing
}

TEST_F(Searching, TheResultsFollowWhatTheInputMethodIsComposing)
{
    ctrlF(window->Command1);
    const auto compose = [this](const QString& preedit, const QString& commit = {}) {
        // The first argument is the text still being composed, which the field shows but does not
        // hold. An empty one ends the composition, and the commit string, if there is one, becomes
        // real text.
        QInputMethodEvent event(preedit, {});
        event.setCommitString(commit);
        QCoreApplication::sendEvent(window->Text1, &event);
    };
    compose("にゃ");
    // text() leaves out the composition, so a search that read text() alone would find nothing
    // here.
    EXPECT_EQ(window->Text1->text(), "");
    EXPECT_EQ(rows(window->List1), QStringList({"ﾆｬｰ(=^・^=)", "にゃん", "ニャ? (・ω・)"}));
    compose("", "にゃん");
    EXPECT_EQ(rows(window->List1), QStringList({"にゃん"}));
    compose("犬"); // composed after the committed text
    // The query is now "にゃん犬". Each half finds rows alone, but the two are matched as one string.
    EXPECT_EQ(rows(window->List1), QStringList());
    compose(""); // the composition given up: the committed text counts again
    EXPECT_EQ(rows(window->List1), QStringList({"にゃん"}));
}

TEST_F(Searching, AQueryThatFindsNothingSaysSoWhereTheRowsWouldBe)
{
    ctrlF(window->Command1);
    EXPECT_FALSE(window->Text1->placeholderText().isEmpty());
    type("ぞう");
    EXPECT_EQ(window->List1->listCount(), 0); // nothing to copy or add
    EXPECT_TRUE(window->List1->emptyText().contains("ぞう"));
    // The notice is drawn in place of rows, so a screen reader gets it through the list's
    // description.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(window->List1)->text(QAccessible::Description),
              window->List1->emptyText());
    window->Text1->clear(); // an empty query finds nothing and says nothing
    EXPECT_EQ(window->List1->emptyText(), "");
    // Two entries contain "(・", so the notice has to go as soon as there are rows again.
    type("(・");
    EXPECT_EQ(window->List1->emptyText(), "");
    type("zzz"); // "(・zzz"
    EXPECT_NE(window->List1->emptyText(), "");
    chooseCategory(0);
    EXPECT_EQ(window->List1->emptyText(), "");
}

TEST_F(Searching, AfterEscapeTheDropDownNamesTheQueryUntilAPick)
{
    ctrlF(window->Command1);
    type("にゃ");
    QTest::keyClick(window->Text1, Qt::Key_Escape);
    // A combo box draws its placeholder only while it has no current index, so the query shows
    // only if this is -1.
    EXPECT_EQ(window->Combo1->listIndex(), -1);
    EXPECT_TRUE(window->Combo1->placeholderText().contains("にゃ"));
    chooseCategory(1);
    EXPECT_EQ(window->Combo1->placeholderText(), "");
}

// The line is drawn in whole phrases, never broken inside a word nor leaving a character alone;
// a query too long for a line is shortened in its middle.
TEST_F(Searching, TheNotFoundLineBreaksOnlyBetweenPhrasesAndShortensALongQuery)
{
    const QString longQuery = "ながいながいながいながいながいもの";
    struct Case {
        QString query;
        QStringList lines; // empty: the query is shortened
    };
    const Case cases[] = {
        {"zzz", {"「zzz」は見つかりません"}},
        {"かなしい", {"「かなしい」は", "見つかりません"}},
        {longQuery, {}},
        {QString(40, u'x'), {}},
    };
    ctrlF(window->Command1);
    ListBox* list = window->List1;
    const int width = list->viewport()->width() - 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        window->Text1->setText(c.query);
        ASSERT_EQ(list->listCount(), 0);
        EXPECT_EQ(list->emptyText(), "「" + c.query + "」は見つかりません");
        const QStringList lines = list->emptyLines();
        for (const QString& line : lines)
            EXPECT_LE(list->fontMetrics().horizontalAdvance(line), width) << line.toStdString();
        if (!c.lines.isEmpty()) {
            EXPECT_EQ(lines, c.lines);
            continue;
        }
        ASSERT_EQ(lines.size(), 2);
        EXPECT_TRUE(lines[0].startsWith("「" + c.query.left(2))) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].endsWith(c.query.right(2) + "」は")) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(u'…'));
        EXPECT_EQ(lines[1], "見つかりません");
    }
}

TEST_F(Searching, ThePromptHasRoomBetweenItAndTheBorder)
{
    ctrlF(window->Command1);
    SearchField* field = window->Text1;
    EXPECT_GT(field->textMargins().left(), 0);
    EXPECT_GT(field->textMargins().right(), 0);
    // All of it shows inside the margins: none of it is cut off.
    // Qt keeps two pixels more on each side.
    QStyleOptionFrame option;
    option.initFrom(field);
    const QRect inside = field->style()
                             ->subElementRect(QStyle::SE_LineEditContents, &option, field)
                             .marginsRemoved(field->textMargins())
                             .adjusted(2, 0, -2, 0);
    EXPECT_LE(field->fontMetrics().horizontalAdvance(field->placeholderText()), inside.width());
}

TEST_F(Searching, OpenedWithWordsTheFieldShowsThemAndTheirResults)
{
    window->Command1->click(); // the favourites page, as a window brought forward may show
    window->openSearch(QStringLiteral("にゃ"));
    ASSERT_NE(window->Text1, nullptr);
    EXPECT_TRUE(window->Text1->isVisible());
    EXPECT_EQ(window->Text1->text(), "にゃ");
    EXPECT_EQ(focus(), window->Text1);
    EXPECT_EQ(rows(window->List1), QStringList({"ﾆｬｰ(=^・^=)", "にゃん", "ニャ? (・ω・)"}));
    EXPECT_EQ(window->List1->x(), 0);
    // Again, with the field still open: the new words take the old ones' place.
    window->openSearch(QStringLiteral("θ"));
    EXPECT_EQ(window->Text1->text(), "θ");
    EXPECT_EQ(rows(window->List1), QStringList{"(・θ・)"});
}
