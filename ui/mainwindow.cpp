#include "mainwindow.h"

#include "data/failure.h"
#include "data/favourites.h"
#include "data/files.h"
#include "ui/accessible.h"
#include "ui/fixedframe.h"
#include "ui/startfailure.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>

namespace mirelune::ui {

namespace {

// Page geometry. A list is parked out of sight, beyond the client width, rather than hidden.
constexpr int kShownX = 0;
constexpr int kParkedX = 4000;

void place(QWidget* control, int x, int y, int width, int height)
{
    control->setGeometry(twips(x), twips(y), twips(width), twips(height));
}

// One font for the window and its menus: a CJK face at a size where the captions fit.
QFont windowFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans JP")});
    font.setPixelSize(12);
    return font;
}

bool isMenuKey(int key, Qt::KeyboardModifiers modifiers)
{
    return key == Qt::Key_Menu || (key == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
}

bool isCopyKey(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

// What the favourites list says while it is empty, as on a first start: what it is for, and
// how an entry gets there. Phrases, so that no line breaks inside a word.
const QStringList kFavouritesHint{
    QStringLiteral("お気に入りの"),
    QStringLiteral("一覧です。"),
    QStringLiteral("顔文字を"),
    QStringLiteral("右クリックして"),
    QStringLiteral("「お気に入りに追加」を"),
    QStringLiteral("選ぶと、"),
    QStringLiteral("ここに並びます。"),
};

// Where a search that found nothing says so: the query whole, or shortened in its middle.
const QStringList kNotFound{QStringLiteral("「%1」は"), QStringLiteral("見つかりません")};

// The list that comes into view moves first, then the other is parked. The focus moves with the
// page when the parked list had it, since a parked list takes no keys.
void switchPage(QWidget& window, ListBox& shown, ListBox& parked)
{
    shown.showAt(kShownX);
    parked.parkAt(kParkedX);
    if (window.focusWidget() == &parked)
        shown.setFocus();
}

} // namespace

QString failedSavePrompt(const Failure& failure, const QString& file)
{
    QString cause;
    switch (failure.error()) {
    case kUntrustedLink:
        cause = QStringLiteral("%1 は他のユーザーが置いたおそれのあるシンボリックリンクなので、"
                               "リンク先には書き込みません。")
                    .arg(file);
        break;
    case ENOSPC:
    case EDQUOT:
        cause = QStringLiteral("ディスクの空き容量が足りません。");
        break;
    case EACCES:
    case EPERM:
        cause = QStringLiteral("favorites.txt かそのフォルダーに書き込む権限がありません。");
        break;
    case EROFS:
        cause = QStringLiteral("保存先のファイルシステムは読み取り専用です。");
        break;
    default:
        // The system's own words, in the user's language where the system has them.
        cause =
            QStringLiteral("書き込み中にエラーが起きました（%1）。")
                .arg(failure.error() != 0 ? qt_error_string(failure.error()) : failure.reason());
    }
    return QStringLiteral(
               "お気に入りを保存できませんでした。\r\nfavorites.txt は前回のままです。\r\n") +
           cause + QStringLiteral("\r\n保存先のフォルダー：") + QFileInfo(file).absolutePath();
}

MainWindow::MainWindow(const QString& folder, QWidget* parent)
    : MainWindow(folder, catalogueFile(folder), parent)
{
}

MainWindow::MainWindow(const QString& folder, const QString& catalogue, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      Command1(new PageButton(QStringLiteral("お気に入り"), this)), List1(new ListBox(this)),
      Combo1(new ComboBox(this)), List2(new ListBox(this)),
      popmenu(new QMenu(QStringLiteral("めにう"), this)),
      popmenu2(new QMenu(QStringLiteral("めにう２"), this)),
      add(popmenu->addAction(QStringLiteral("お気に入りに追加"))),
      dell(popmenu2->addAction(QStringLiteral("削除"))), search(new QAction(this)), folder_(folder),
      catalogue_(catalogue)
{
    installAccessibility();
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("main"));
    setWindowIcon(appIcon());
    setFixedSize(twips(2490), twips(3060));
    keepFixedFrame(*this);
    const QFont font = windowFont();
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(popmenu),
                       static_cast<QWidget*>(popmenu2)})
        w->setFont(font);

    place(Command1, 0, 0, 1065, 300);
    place(List1, 2625, 300, 2490, 2760);
    place(Combo1, 1100, 0, 1365, 300);
    place(List2, 0, 300, 2490, 2760);
    setTabOrder(Command1, List1);
    setTabOrder(List1, Combo1);
    setTabOrder(Combo1, List2);
    Command1->setFocus();
    // What a screen reader calls each control; the window is named by its title.
    Command1->setAccessibleName(QStringLiteral("お気に入り"));
    Combo1->setAccessibleName(QStringLiteral("分類"));
    List1->setAccessibleName(QStringLiteral("顔文字"));
    List2->setAccessibleName(QStringLiteral("お気に入り一覧"));
    List2->setEmptyText(kFavouritesHint);
    // A row is read with its category, which tells what a string of symbols shows.
    List1->setDescriber([this](int row) {
        return Combo1->listIndex() != -1 ? Combo1->currentText() : categoryOf(List1->list(row));
    });
    List2->setDescriber([this](int row) { return categoryOf(List2->list(row)); });

    connect(Combo1, &ComboBox::click, this, &MainWindow::Combo1_Click);
    connect(Command1, &QPushButton::clicked, this, &MainWindow::Command1_Click);
    connect(List1, &ListBox::dblClick, this, &MainWindow::List1_DblClick);
    connect(List2, &ListBox::dblClick, this, &MainWindow::List2_DblClick);
    connect(List1, &ListBox::mouseDown, this, &MainWindow::List1_MouseDown);
    connect(List2, &ListBox::mouseDown, this, &MainWindow::List2_MouseDown);
    connect(List1, &ListBox::keyDown, this, &MainWindow::List1_KeyDown);
    connect(List2, &ListBox::keyDown, this, &MainWindow::List2_KeyDown);
    connect(add, &QAction::triggered, this, &MainWindow::add_Click);
    connect(dell, &QAction::triggered, this, &MainWindow::dell_Click);
    search->setShortcut(Qt::CTRL | Qt::Key_F);
    addAction(search);
    connect(search, &QAction::triggered, this, &MainWindow::search_Click);
}

void MainWindow::showFavouritesPage()
{
    switchPage(*this, *List2, *List1);
    Command1->setChecked(true);
}

void MainWindow::showItemPage()
{
    switchPage(*this, *List1, *List2);
    Command1->setChecked(false);
}

bool MainWindow::main_Load()
{
    int stage = 0; // 1 once the catalogue is loaded: a missing file then is the favourites
    const QString decoded = decodedFile(folder_);
    try {
        setWindowTitle(kAppTitle);
        decodeCatalogue(catalogue_, decoded);
        Combo1->addItems(loadTable(decoded, table_));
        Combo1->setCurrentIndex(-1);
        stage = 1;
        FavouritesFile favourites = readFavouritesFile(favouritesFile(folder_));
        List2->addItems(favourites.rows);
        favouritesFormat_ = favourites.format;
        favouritesRead_ = true;
        removeDecodedFile(decoded);
        showFavouritesPage();
    } catch (const Failure& failure) {
        if (failure.code() == kFileNotFound && stage == 1)
            return recoverWithoutFavourites(decoded);
        tellFailedStart(failure);
        if (failure.code() == kFileNotFound) {
            msgBox(QStringLiteral("data.hed　が見つかりません。\r\nこのファイルは") + kAppTitle +
                       QStringLiteral("を動かすのに必要です。"),
                   kCritical, QString());
        } else {
            failedStartBox(failure);
        }
        return false;
    }
    return true;
}

bool MainWindow::recoverWithoutFavourites(const QString& decoded)
{
    // First run: no favourites yet. A failure here (the decoded file gone meanwhile) ends the
    // start-up as any other failure does, with no box of its own.
    try {
        removeDecodedFile(decoded);
    } catch (const Failure& failure) {
        tellFailedStart(failure);
        return false;
    }
    favouritesRead_ = true; // a new file is made at the first save
    showFavouritesPage();
    return true;
}

void MainWindow::Combo1_Click()
{
    if (Text1)
        Text1->forget();
    Combo1->setPlaceholderText(QString());
    List1->setEmptyText({});
    showItemPage();
    List1->clear();
    try {
        List1->addItems(visibleEntries(table_, Combo1->listIndex()));
    } catch (const Failure&) {
        // A category past the table's end shows an empty item page.
    }
}

void MainWindow::Command1_Click() { showFavouritesPage(); }

void MainWindow::List1_DblClick()
{
    clipboardClear();
    clipboardSetText(List1->list(List1->listIndex()));
}

void MainWindow::List2_DblClick()
{
    clipboardClear();
    clipboardSetText(List2->list(List2->listIndex()));
}

void MainWindow::List1_MouseDown(int button, QPoint globalPos)
{
    if (button == kRightButton)
        popupMenu(*popmenu, globalPos);
}

void MainWindow::List2_MouseDown(int button, QPoint globalPos)
{
    if (button == kRightButton)
        popupMenu(*popmenu2, globalPos);
}

void MainWindow::List1_KeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    // Return copies the row the user chose; with none chosen the clipboard keeps what it holds.
    if (isCopyKey(key) && List1->listIndex() != -1)
        List1_DblClick();
    else if (isMenuKey(key, modifiers))
        popupMenuFromKeys(*popmenu, List1->menuAnchor());
}

void MainWindow::List2_KeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    if (isCopyKey(key) && List2->listIndex() != -1)
        List2_DblClick();
    else if (isMenuKey(key, modifiers))
        popupMenuFromKeys(*popmenu2, List2->menuAnchor());
    else if (key == Qt::Key_Delete)
        dell_Click();
}

void MainWindow::add_Click()
{
    const QString text = List1->list(List1->listIndex());
    if (text.isEmpty())
        return;
    List2->addItem(text);
    saveFavourites();
}

void MainWindow::dell_Click()
{
    try {
        List2->removeItem(List2->listIndex());
    } catch (const Failure&) {
        return; // Nothing selected: nothing to delete.
    }
    saveFavourites();
}

void MainWindow::search_Click()
{
    if (!Text1) {
        Text1 =
            new SearchField(this, {Command1, Combo1}, List1, table_, Combo1, wordsFile(catalogue_));
        connect(Text1, &SearchField::change, this, &MainWindow::Text1_Change);
    }
    Text1->open();
}

void MainWindow::openSearch(const QString& words)
{
    search_Click();
    Text1->setText(words);
}

void MainWindow::Text1_Change(const QStringList& found)
{
    showItemPage();
    List1->clear();
    List1->addItems(found);
    Combo1->setCurrentIndex(-1); // the rows are no category's
    // The drop-down says whose results the rows are, once the field is gone; a query that
    // finds nothing says so where the rows would be.
    const QString query = Text1->query();
    Combo1->setPlaceholderText(query.isEmpty() ? QString() : QStringLiteral("検索：") + query);
    List1->setEmptyText(found.isEmpty() && !query.isEmpty() ? kNotFound : QStringList(), query);
}

QString MainWindow::categoryOf(const QString& text) const
{
    if (!categories_) {
        categories_.emplace();
        for (int c = 0; c < Combo1->count() && c < kCategoryCount; ++c) {
            for (const QString& entry : visibleEntries(table_, c)) {
                if (!categories_->contains(entry))
                    categories_->insert(entry, c);
            }
        }
    }
    const auto found = categories_->constFind(text);
    return found == categories_->constEnd() ? QString() : Combo1->itemText(*found);
}

void MainWindow::main_QueryUnload() { saveFavourites(); }

void MainWindow::session_CommitData() { saveFavourites(true); }

void MainWindow::main_EndRequest()
{
    // Nobody may be there to answer a box: a session that ends sends this at logout.
    ending_ = true;
    close();
}

bool MainWindow::FailedSaveNotice::record(const QStringList& rows, const QString& prompt,
                                          bool forSession)
{
    const bool repeat =
        told_ && told_->first == rows && told_->second == prompt && (boxOpen || forSession_);
    told_.emplace(rows, prompt);
    forSession_ = forSession;
    return repeat;
}

// Called at close and, so that no session's end can take a change away, after each change: a
// Wayland compositor that quits at logout ends the program there and then, with no close.
void MainWindow::saveFavourites(bool forSession)
{
    // A file the start-up could not read whole is never written over.
    if (!favouritesRead_)
        return;
    const QStringList rows = List2->rows();
    try {
        // A row the file's code page cannot hold makes it UTF-8, without a word: nothing is lost.
        favouritesFormat_ = writeFavourites(favouritesFile(folder_), rows, favouritesFormat_);
        notice_.saved();
    } catch (const Failure& failure) {
        // The old file is still intact; say so, and close anyway. The folder to look in is the
        // one the file is in, where a link leads elsewhere.
        const QString prompt = failedSavePrompt(failure, saveTarget(favouritesFile(folder_)));
        if (notice_.record(rows, prompt, forSession))
            return;
        if (ending_) {
            std::fprintf(stderr, "%s\n", qPrintable(prompt));
            return;
        }
        notice_.boxOpen = true;
        msgBox(prompt, kCritical, kAppTitle);
        notice_.boxOpen = false;
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    main_QueryUnload();
    event->accept();
    emit unloaded();
}

void errorBox() { msgBox(QString(), kOkOnly, QStringLiteral("エラー")); }

} // namespace mirelune::ui
