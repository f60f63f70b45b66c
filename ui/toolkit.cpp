#include "toolkit.h"

#include "data/failure.h"
#include "ui/icon.xpm"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

namespace mirelune::ui {

namespace {

int buttonCode(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return kLeftButton;
    case Qt::RightButton:
        return kRightButton;
    case Qt::MiddleButton:
        return kMiddleButton;
    default:
        return 0;
    }
}

// Room beside a caption for what a window manager puts in the title bar with it: an icon and
// the buttons.
constexpr int kTitleBarExtras = 150;

void showMessageBox(const QString& prompt, int style, const QString& caption)
{
    // Titled like the window when no caption is given, rather than after the executable.
    const QString title = caption.isEmpty() ? kAppTitle : caption;
    QMessageBox box(style == kCritical ? QMessageBox::Critical : QMessageBox::NoIcon, title,
                    QString(prompt).replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
                    QMessageBox::Ok);
    box.setWindowIcon(appIcon());
    // A box with a short prompt (or none) is still wide enough for its title to show.
    if (auto* layout = qobject_cast<QGridLayout*>(box.layout())) {
        const int width = box.fontMetrics().horizontalAdvance(title) + kTitleBarExtras;
        layout->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                        layout->rowCount(), 0, 1, layout->columnCount());
    }
    box.exec();
}

MessageBoxHandler& messageBoxHandler()
{
    static MessageBoxHandler handler = showMessageBox;
    return handler;
}

CopyWithoutKeyboardHandler& copyWithoutKeyboardHandler()
{
    static CopyWithoutKeyboardHandler handler;
    return handler;
}

// The application's style, but a drop-down's list opens below the box with a scroll bar, at
// most maxVisibleItems rows tall, rather than over it and as tall as all its entries.
class PopupStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == QStyle::SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

QVariant ListRows::data(const QModelIndex& index, int role) const
{
    if (role != Qt::ToolTipRole)
        return QStringListModel::data(index, role);
    const QString text = QStringListModel::data(index, Qt::DisplayRole).toString();
    // Escaped and kept on one line: the tip shows the entry exactly, markup-like text included.
    if (text.isEmpty())
        return {};
    return QString(QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() +
                   QStringLiteral("</p>"));
}

QSize WidestRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const
{
    // The view makes every row at least as wide as itself: until the rows are measured, one in
    // view shows whole unless it is wider than the list.
    if (!measuring_)
        return QStyledItemDelegate::sizeHint(option, index);
    const auto* model = static_cast<const QStringListModel*>(index.model());
    const QStringList rows = model->stringList();
    if (option.font != font_ || measured_ > rows.size()) {
        font_ = option.font;
        rowsReset();
    }
    for (int row = measured_; row < rows.size(); ++row) {
        const int advance = option.fontMetrics.horizontalAdvance(rows[row]);
        if (advance > widestAdvance_) {
            widestAdvance_ = advance;
            widest_ = row;
        }
    }
    measured_ = int(rows.size());
    return QStyledItemDelegate::sizeHint(option, widest_ < 0 ? index : model->index(widest_));
}

void WidestRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    QStyleOptionViewItem plain(option);
    plain.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, plain, index);
    if (!(option.state & QStyle::State_HasFocus))
        return;
    // On a selected row the highlight's own colour would not show: its text colour does.
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    painter->setPen(
        QPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Highlight), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
    painter->restore();
}

void WidestRowDelegate::rowsReset() const
{
    measured_ = 0;
    widest_ = -1;
    widestAdvance_ = -1;
}

void WidestRowDelegate::rowRemoved(int row)
{
    if (row == widest_)
        return rowsReset();
    widest_ -= row < widest_ ? 1 : 0;
    measured_ -= row < measured_ ? 1 : 0;
}

ListBox::ListBox(QWidget* parent) : QListView(parent)
{
    setModel(&rows_);
    setItemDelegate(&widths_);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true); // every row is one line of text; keeps filling fast
    // A row is copied exactly as shown, so none is ever shortened ("…" ends many kaomoji).
    setTextElideMode(Qt::ElideNone);
    setWordWrap(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Measuring every row is most of a fill's layout: leave out the shaping that is only
    // cosmetic (kerning, ligatures). Scripts that need shaping to be legible still get it.
    QFont noShaping;
    noShaping.setStyleStrategy(QFont::PreferNoShaping);
    setFont(noShaping);
    // Right presses must reach mousePressEvent untouched, and the menu is opened by the owner.
    setContextMenuPolicy(Qt::PreventContextMenu);
    // Measuring the rows of a long list (the favourites, at start-up) and loading the fonts that
    // their scripts need takes longer than all the rest of the window's first layout. The rows
    // are measured right after the window's first paint instead, which draws only those in view.
    window()->installEventFilter(this);
}

bool ListBox::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && watched == window()) {
        watched->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] {
            widths_.measureRows();
            doItemsLayout();
        });
    }
    return QListView::eventFilter(watched, event);
}

int ListBox::listIndex() const
{
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void ListBox::addItem(const QString& text) { addItems({text}); }

void ListBox::addItems(const QStringList& texts)
{
    if (rows_.rowCount() == 0) {
        widths_.rowsReset();
        rows_.setStringList(texts);
        return;
    }
    const int first = rows_.rowCount();
    rows_.insertRows(first, int(texts.size()));
    for (int i = 0; i < texts.size(); ++i)
        rows_.setData(rows_.index(first + i), texts[i]);
}

void ListBox::clear()
{
    widths_.rowsReset();
    rows_.setStringList({});
    // Rows filled in afterwards are seen from their start, not where the old ones were scrolled.
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
}

QString ListBox::list(int index) const
{
    return index >= 0 && index < rows_.rowCount() ? rows_.index(index).data().toString()
                                                  : QString();
}

void ListBox::removeItem(int index)
{
    if (index < 0 || index >= rows_.rowCount())
        throw Failure(kGeneralFailure, QStringLiteral("no such row"));
    widths_.rowRemoved(index);
    rows_.removeRows(index, 1);
    // Nothing is selected afterwards, so a second delete cannot take a row the user never chose.
    clearSelection();
}

void ListBox::setLeft(int twipsX) { move(twips(twipsX), y()); }

void ListBox::showAt(int twipsX)
{
    setLeft(twipsX);
    setFocusPolicy(Qt::StrongFocus);
    setParked(false);
}

void ListBox::parkAt(int twipsX)
{
    setLeft(twipsX);
    setFocusPolicy(Qt::NoFocus);
    setParked(true);
}

void ListBox::setParked(bool parked)
{
    if (parked == parked_)
        return;
    parked_ = parked;
    // A screen reader hears of it: the list goes out of its sight or comes back.
    QAccessible::State changed;
    changed.invisible = true;
    changed.offscreen = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

QPoint ListBox::menuAnchor()
{
    const QModelIndex selected = rows_.index(listIndex());
    if (!selected.isValid())
        return viewport()->mapToGlobal(QPoint(0, 0));
    // The list follows the selection, as it does for the arrow keys: a row scrolled out of view
    // would put the menu beside the window, away from the row it acts on.
    scrollTo(selected);
    // Following it moves the list up and down only: a long row scrolled sideways keeps its start
    // out of view, and its menu still opens over the list.
    const QRect area = viewport()->rect();
    const QPoint corner = visualRect(selected).bottomLeft();
    return viewport()->mapToGlobal(QPoint(qBound(area.left(), corner.x(), area.right()),
                                          qBound(area.top(), corner.y(), area.bottom())));
}

void ListBox::setEmptyText(const QStringList& phrases, const QString& fill)
{
    if (phrases == emptyPhrases_ && fill == emptyFill_)
        return;
    emptyPhrases_ = phrases;
    emptyFill_ = fill;
    viewport()->update();
}

QString ListBox::emptyText() const
{
    return emptyPhrases_.join(QString()).replace(QStringLiteral("%1"), emptyFill_);
}

namespace {

// Where the empty text is drawn: inside the list's frame, clear of its edges.
QRect emptyTextArea(const QWidget* viewport) { return viewport->rect().adjusted(4, 2, -4, -2); }

// The lines that phrases fill at most width wide: a phrase starts a new line where it would not
// fit on the one before, and is never broken. The fill stands in for "%1", shortened in its
// middle where its phrase would not fit on a line by itself.
QStringList fillLines(const QFontMetrics& metrics, int width, const QStringList& phrases,
                      const QString& fill)
{
    const QString mark = QStringLiteral("%1");
    QStringList lines;
    QString line;
    for (QString phrase : phrases) {
        if (phrase.contains(mark)) {
            const int around = metrics.horizontalAdvance(QString(phrase).remove(mark));
            phrase.replace(mark, metrics.elidedText(fill, Qt::ElideMiddle, width - around));
        }
        if (!line.isEmpty() && metrics.horizontalAdvance(line + phrase) > width) {
            lines.append(line);
            line.clear();
        }
        line += phrase;
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

} // namespace

QStringList ListBox::emptyLines() const
{
    return fillLines(viewport()->fontMetrics(), emptyTextArea(viewport()).width(), emptyPhrases_,
                     emptyFill_);
}

void ListBox::paintEvent(QPaintEvent* event)
{
    QListView::paintEvent(event);
    if (emptyPhrases_.isEmpty() || rows_.rowCount() != 0)
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(emptyTextArea(viewport()), Qt::AlignLeft | Qt::AlignTop,
                     emptyLines().join(u'\n'));
}

void ListBox::mousePressEvent(QMouseEvent* event)
{
    // Only a left press on a row selects it; right and middle presses, and presses on the empty
    // area, keep the selection the user made before.
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid())
        QListView::mousePressEvent(event);
    emit mouseDown(buttonCode(event->button()), event->globalPosition().toPoint());
}

void ListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (indexAt(event->position().toPoint()).isValid())
        QListView::mouseDoubleClickEvent(event);
    emit dblClick();
}

void ListBox::keyPressEvent(QKeyEvent* event)
{
    emit keyDown(event->key(), event->modifiers());
    QListView::keyPressEvent(event);
}

PageButton::PageButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    setCheckable(true);
}

void PageButton::nextCheckState() { setChecked(true); }

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent)
{
    // A scrolling list under the box, not one over it as tall as all the categories.
    static PopupStyle* const popupStyle = new PopupStyle; // shared, and kept to the end
    setStyle(popupStyle);
    setMaxVisibleItems(kVisibleCategories);
    setEditable(false);
    setInsertPolicy(QComboBox::InsertAtBottom);
    // Plain rows in the drop-down, as compact as the lists, so more categories show at once.
    setItemDelegate(new QStyledItemDelegate(this));
    connect(this, &QComboBox::activated, this, &ComboBox::click);
    // Its text is its value for a screen reader, which hears of a new one as the text changing:
    // Orca says the category picked with the keys while the drop-down has the focus.
    connect(this, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        QAccessibleTextUpdateEvent event(this, 0, told_, text);
        told_ = text;
        QAccessible::updateAccessibility(&event);
    });
}

QIcon appIcon()
{
    // The small size is the hand-drawn 32 x 32 picture; the larger ones, which a title bar at
    // scale 2 or a window switcher asks for, are the scalable icon's (ui/CMakeLists.txt).
    QIcon icon{QPixmap(mirelune_icon_xpm)};
    const QDir larger(QStringLiteral(":/mirelune/icons"));
    for (const QString& name : larger.entryList(QDir::Files))
        icon.addFile(larger.filePath(name));
    return icon;
}

void popupMenu(QMenu& menu, QPoint globalPos) { menu.exec(globalPos); }

void popupMenuFromKeys(QMenu& menu, QPoint globalPos)
{
    const QList<QAction*> actions = menu.actions();
    if (!actions.isEmpty())
        menu.setActiveAction(actions.first());
    menu.exec(globalPos);
}

void clipboardClear() { QGuiApplication::clipboard()->clear(); }

void clipboardSetText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
    if (copyWithoutKeyboardHandler() && onWayland() && !QGuiApplication::focusWindow())
        copyWithoutKeyboardHandler()(text);
}

void setCopyWithoutKeyboardHandler(CopyWithoutKeyboardHandler handler)
{
    copyWithoutKeyboardHandler() = std::move(handler);
}

std::optional<QString> clipboardOwnText()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->ownsClipboard())
        return std::nullopt;
    // The program's own copy, not a paste (on X11 Qt asks the server who owns it first).
    return clipboard->text();
}

void msgBox(const QString& prompt, int style, const QString& caption)
{
    messageBoxHandler()(prompt, style, caption);
}

void setMessageBoxHandler(MessageBoxHandler handler)
{
    messageBoxHandler() = handler ? std::move(handler) : showMessageBox;
}

// Qt's Wayland platforms are "wayland" and its variants ("wayland-egl", ...).
bool onWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

void showCentred(QWidget& window)
{
    const QScreen* screen = window.screen();
    if (screen && !onWayland()) {
        const QRect area = screen->availableGeometry();
        window.move(area.center() - QPoint(window.width() / 2, window.height() / 2));
    }
    window.show();
}

} // namespace mirelune::ui
