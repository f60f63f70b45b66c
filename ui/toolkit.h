#pragma once

// The few window services the main window is written against, over Qt Widgets: geometry in
// twips, list boxes and a drop-down that behave like the classic controls, popup menus, the
// clipboard, message boxes and the application folder.

#include <QComboBox>
#include <QIcon>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QString>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

namespace mirelune::ui {

inline const QString kAppTitle = QStringLiteral("Mirelune");

// Twips are a twentieth of a point, 15 to a pixel at 96 dpi; Qt's device-independent pixels
// then scale with the screen.
inline constexpr int kTwipsPerPixel = 15;
constexpr int twips(int value) { return (value + kTwipsPerPixel / 2) / kTwipsPerPixel; }

// Mouse button codes handed to mouse-down handlers.
inline constexpr int kLeftButton = 1;
inline constexpr int kRightButton = 2;
inline constexpr int kMiddleButton = 4;

// Message box styles.
inline constexpr int kOkOnly = 0;
inline constexpr int kCritical = 16;

// The rows of a list box: plain strings in one string list, so filling a list of two hundred is
// one copy, not two hundred items. Each row's tooltip is its whole text.
class ListRows : public QStringListModel {
public:
    QVariant data(const QModelIndex& index, int role) const override;
};

// Sizes every row like the widest one. The list's rows are of uniform size, so the view asks for
// one row's size only; answering with the widest row's gives every row room for its whole text,
// and the horizontal scroll bar reaches the end of the widest. Rows are measured when the view
// lays them out, not when they are filled in, and each only once: rows appended later (a new
// favourite) are measured by themselves. Until measureRows(), only the row the view asks for is,
// as a plain delegate would: a long list then costs the window's first map nothing.
class WidestRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The current row of a list that has the keyboard always carries a mark, however the focus
    // came there: the style draws one only after a key moved the focus.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    // Every row is new: all are measured again.
    void rowsReset() const;
    void rowRemoved(int row);
    // From the next layout on.
    void measureRows() { measuring_ = true; }

private:
    mutable QFont font_;       // what the rows were measured in
    mutable int measured_ = 0; // rows measured, from the first
    mutable int widest_ = -1;
    mutable int widestAdvance_ = -1;
    bool measuring_ = false;
};

// Single-selection list, rows in insertion order. Rows are never cut short: a row wider than
// the list gets a horizontal scroll bar instead.
class ListBox : public QListView {
    Q_OBJECT
public:
    explicit ListBox(QWidget* parent);

    void addItem(const QString& text);
    void addItems(const QStringList& texts);
    void clear();
    int listCount() const { return rows_.rowCount(); }
    // Every row, first to last.
    QStringList rows() const { return rows_.stringList(); }
    // The selected row, -1 when none.
    int listIndex() const;
    // Empty for an index outside the rows, which callers rely on when nothing is selected.
    QString list(int index) const;
    // kGeneralFailure for an index outside the rows, -1 (nothing selected) included.
    void removeItem(int index);
    // Brings the list into view at x, or parks it out of sight at x, beyond the client width.
    // A parked list is neither hidden nor disabled: it keeps its rows and its selection, but it
    // takes no keys, which would act on rows the user cannot see, and the tab order skips it.
    void showAt(int twipsX);
    void parkAt(int twipsX);
    bool isParked() const { return parked_; }
    // Where a popup opened from the keyboard belongs: under the selected row, which is scrolled
    // into view first, or the list's top. Always a point of the list's visible area.
    QPoint menuAnchor();

    // What a screen reader says of a row besides its text (its category); empty by default.
    using Describer = std::function<QString(int row)>;
    void setDescriber(Describer describer) { describer_ = std::move(describer); }
    QString description(int row) const { return describer_ ? describer_(row) : QString(); }
    // A text shown greyed in the list's place while it has no rows, never a row itself: its
    // phrases fill as many lines as they need, each kept whole on a line. The fill stands in
    // for "%1" in them, shortened in its middle where its phrase would not fit on a line.
    void setEmptyText(const QStringList& phrases, const QString& fill = {});
    // The whole text, as a screen reader reads it; empty when there is none.
    QString emptyText() const;
    // The lines it is drawn in, in the list's font and width.
    QStringList emptyLines() const;

signals:
    void dblClick();
    void mouseDown(int button, QPoint globalPos);
    void keyDown(int key, Qt::KeyboardModifiers modifiers);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Watches the window for its first paint.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setLeft(int twipsX);
    void setParked(bool parked);

    ListRows rows_;
    WidestRowDelegate widths_;
    bool parked_ = false;
    Describer describer_;
    QStringList emptyPhrases_;
    QString emptyFill_;
};

// A push button that stays down while what it shows is in view: pressed again, it stays down
// rather than coming up for a moment; the owner raises it when something else takes the view.
class PageButton : public QPushButton {
public:
    PageButton(const QString& text, QWidget* parent);

protected:
    void nextCheckState() override;
};

// List-only drop-down: the user picks, never types; entries stay in insertion order.
class ComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ComboBox(QWidget* parent);
    // The selected entry, -1 before the user has picked one.
    int listIndex() const { return currentIndex(); }

    // Rows the drop-down's list shows at once; it scrolls for the rest.
    static constexpr int kVisibleCategories = 20;

signals:
    // The user picked an entry, the same one again included.
    void click();

private:
    QString told_; // the text a screen reader was last told the drop-down shows
};

// The program's icon, for its window and its message boxes.
QIcon appIcon();

void popupMenu(QMenu& menu, QPoint globalPos);
// A menu opened by a key (Menu, Shift+F10) opens with its first item active, so Return chooses it.
void popupMenuFromKeys(QMenu& menu, QPoint globalPos);

void clipboardClear();
void clipboardSetText(const QString& text);
// A Wayland compositor takes the clipboard only from the program that has the keyboard. KWin
// loses track of it when a drop-down's list or a menu that had keys closes, until the next key
// is pressed, so a copy by the mouse then goes nowhere. A copy made while no window of the
// program has the keyboard on Wayland is also handed to this handler, to put it on the
// clipboard another way; there is none by default.
using CopyWithoutKeyboardHandler = std::function<void(const QString& text)>;
void setCopyWithoutKeyboardHandler(CopyWithoutKeyboardHandler handler);
// The text the program put on the clipboard, while the clipboard still holds it; nothing once
// another program has taken the clipboard.
std::optional<QString> clipboardOwnText();

// Modal; returns when dismissed. Tests replace the box through setMessageBoxHandler.
using MessageBoxHandler =
    std::function<void(const QString& prompt, int style, const QString& caption)>;
void msgBox(const QString& prompt, int style, const QString& caption);
void setMessageBoxHandler(MessageBoxHandler handler);

// True on a Wayland compositor, where the compositor places windows and no client can.
bool onWayland();

// Shows a top-level window centred on its screen where the program places its windows itself
// (X11). On Wayland the compositor places windows and a client cannot, so it only shows it.
void showCentred(QWidget& window);

} // namespace mirelune::ui
