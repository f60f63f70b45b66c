#pragma once

#include "data/catalogue.h"
#include "data/failure.h"
#include "data/textcodec.h"
#include "ui/searchfield.h"
#include "ui/toolkit.h"

#include <QHash>
#include <QMenu>
#include <QPushButton>
#include <QWidget>
#include <optional>
#include <utility>

namespace mirelune::ui {

// What the box shown after a failed save says: that the old favourites are kept, the cause in
// words the user can act on, and the folder to look in: that of the file the save was to land
// in, or of the link it would not follow.
QString failedSavePrompt(const Failure& failure, const QString& file);

// The program's one window. Its handlers are named after the control and the event they serve.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    // folder: where favorites.txt and the decoded file live; catalogue: the data.hed to read,
    // by default the folder's own.
    explicit MainWindow(const QString& folder, QWidget* parent = nullptr);
    MainWindow(const QString& folder, const QString& catalogue, QWidget* parent = nullptr);

    // The start-up. Returns false when it failed and the program must end at once, without
    // showing the window or saving the favourites.
    bool main_Load();
    void main_QueryUnload();
    // The session manager asks for the favourites to be saved before a logout.
    void session_CommitData();
    // A request to end from outside the window (a signal): a close whose failed save is told
    // on the standard error rather than in a box that waits for an answer.
    void main_EndRequest();
    // The favourites' last save failed: the program ends with a status that says so.
    bool unsaved() const { return notice_.unsaved(); }

    void Combo1_Click();
    void Command1_Click();
    void List1_DblClick();
    void List2_DblClick();
    void List1_MouseDown(int button, QPoint globalPos);
    void List2_MouseDown(int button, QPoint globalPos);
    void List1_KeyDown(int key, Qt::KeyboardModifiers modifiers);
    void List2_KeyDown(int key, Qt::KeyboardModifiers modifiers);
    void add_Click();
    void dell_Click();
    void search_Click();
    // The search field opened with the words in it and their results shown, as if typed: for a
    // start from the desktop's search.
    void openSearch(const QString& words);
    void Text1_Change(const QStringList& found);

    void showFavouritesPage();
    void showItemPage();

    // The controls, named as in the window's design:
    //   Command1  the favourites button 「お気に入り」, which shows the favourites page and stays
    //             down while it is in view
    //   List1     the item list: the entries of the chosen category, or the search's results
    //   Combo1    the category drop-down
    //   List2     the favourites list
    //   popmenu   the item list's menu, with add 「お気に入りに追加」
    //   popmenu2  the favourites list's menu, with dell 「削除」
    //   Text1     the search field, in the top row's place while it is open
    QPushButton* const Command1;
    ListBox* const List1;
    ComboBox* const Combo1;
    ListBox* const List2;
    QMenu* const popmenu;
    QMenu* const popmenu2;
    QAction* const add;
    QAction* const dell;
    QAction* const search; // Ctrl+F, from any control of the window
    // Made at the first Ctrl+F with its index, so that a start-up pays nothing for the search.
    SearchField* Text1 = nullptr;

signals:
    // The window is closing and its query-unload has run: the favourites are saved.
    void unloaded();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // What the user was told of the favourites' last failed save, so that one failure is told
    // once: the close that follows a logout's save, or one that comes while the box is still
    // open, tries again but has nothing new to say when it fails alike. The save does run again
    // while its own box is open: a signal's close arrives through the box's event loop.
    class FailedSaveNotice {
    public:
        // Remembers this failure; true when it is the one told already.
        bool record(const QStringList& rows, const QString& prompt, bool forSession);
        void saved() { told_.reset(); }
        bool unsaved() const { return told_.has_value(); }

        bool boxOpen = false;

    private:
        std::optional<std::pair<QStringList, QString>> told_; // the rows and the prompt
        bool forSession_ = false; // told by the session's save before a logout
    };

    bool recoverWithoutFavourites(const QString& decoded);
    void saveFavourites(bool forSession = false);
    // The name of the first category holding the text, empty when none does.
    QString categoryOf(const QString& text) const;

    const QString folder_;
    const QString catalogue_;
    CatalogueTable table_;
    FailedSaveNotice notice_;
    bool ending_ = false; // a close asked from outside, with nobody there to answer a box
    // Each shown entry's category, first category first; made when a screen reader first asks.
    mutable std::optional<QHash<QString, int>> categories_;
    // Whether the favourites file was read whole (or is missing, so a new one is made), and the
    // format it was in: saves write it back alike.
    bool favouritesRead_ = false;
    TextFormat favouritesFormat_;
};

// The box that ends every failed start-up but a missing catalogue.
void errorBox();

} // namespace mirelune::ui
