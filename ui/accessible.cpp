#include "accessible.h"

#include "ui/toolkit.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWidget>

namespace mirelune::ui {

namespace {

void markOutOfSight(QAccessible::State& state)
{
    state.invisible = true;
    state.offscreen = true;
}

// One row of a list box: its text is its name, and its description what the list says of it.
class RowAccessible : public QAccessibleInterface {
public:
    RowAccessible(ListBox* list, int row) : list_(list), row_(row) {}

    bool isValid() const override { return list_ && row_ < list_->listCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }

    QAccessibleInterface* parent() const override
    {
        return list_ ? QAccessible::queryAccessibleInterface(list_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name:
            return list_->list(row_);
        case QAccessible::Description:
            return list_->description(row_);
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect row = list_->visualRect(list_->model()->index(row_, 0));
        return QRect(list_->viewport()->mapToGlobal(row.topLeft()), row.size());
    }

    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid())
            return state;
        state.selectable = true;
        state.focusable = true;
        const QModelIndex index = list_->model()->index(row_, 0);
        state.selected = list_->selectionModel()->isSelected(index);
        state.focused = list_->hasFocus() && list_->currentIndex() == index;
        if (list_->isParked() || !list_->viewport()->rect().intersects(list_->visualRect(index)))
            markOutOfSight(state);
        return state;
    }

private:
    QPointer<ListBox> list_;
    const int row_;
};

// A list box as a list of its rows. Out of sight when parked, though it is never hidden.
class ListAccessible : public QAccessibleWidget {
public:
    explicit ListAccessible(ListBox* list) : QAccessibleWidget(list, QAccessible::List)
    {
        // Rows are made when asked for and forgotten whenever the rows change: a row's
        // interface names a row number, which another text may hold afterwards.
        const QAbstractItemModel* model = list->model();
        const auto forget = [this] { forgetRows(); };
        connections_ = {
            QObject::connect(model, &QAbstractItemModel::modelReset, forget),
            QObject::connect(model, &QAbstractItemModel::layoutChanged, forget),
            QObject::connect(model, &QAbstractItemModel::rowsInserted, forget),
            QObject::connect(model, &QAbstractItemModel::rowsRemoved, forget),
        };
    }
    ~ListAccessible() override
    {
        for (const QMetaObject::Connection& connection : std::as_const(connections_))
            QObject::disconnect(connection);
        forgetRows();
    }

    ListBox* list() const { return static_cast<ListBox*>(widget()); }

    int childCount() const override { return list()->listCount(); }

    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        auto found = rows_.constFind(index);
        if (found != rows_.constEnd())
            return QAccessible::accessibleInterface(*found);
        auto* row = new RowAccessible(list(), index);
        rows_.insert(index, QAccessible::registerAccessibleInterface(row));
        return row;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child || child->role() != QAccessible::ListItem)
            return -1;
        for (auto it = rows_.constBegin(); it != rows_.constEnd(); ++it) {
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key();
        }
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPoint local = list()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = list()->indexAt(local);
        return index.isValid() ? child(index.row()) : nullptr;
    }

    QAccessibleInterface* focusChild() const override
    {
        const QModelIndex current = list()->currentIndex();
        return list()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }

    QString text(QAccessible::Text t) const override
    {
        // A search that found nothing says so in the list's place; so does the list itself.
        if (t == QAccessible::Description && childCount() == 0 && !list()->emptyText().isEmpty())
            return list()->emptyText();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        // A parked list is there for the program, not for the user.
        if (list()->isParked())
            markOutOfSight(state);
        return state;
    }

private:
    void forgetRows()
    {
        for (QAccessible::Id id : std::as_const(rows_))
            QAccessible::deleteAccessibleInterface(id);
        rows_.clear();
    }

    mutable QHash<int, QAccessible::Id> rows_;
    QList<QMetaObject::Connection> connections_;
};

// The category drop-down: named by its accessible name whatever it shows, and read through its
// text, the category chosen or what stands in its place. Qt names a drop-down on Linux after
// the entry it shows, so a screen reader would no longer say what the control is for.
class ComboAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ComboAccessible(ComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    ComboBox* combo() const { return static_cast<ComboBox*>(widget()); }
    QString shown() const
    {
        return combo()->currentIndex() >= 0 ? combo()->currentText() : combo()->placeholderText();
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Value ? shown() : QAccessibleWidget::text(t);
    }

    // Its one child is the list it opens, as Qt's own drop-down has it.
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(combo()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && child->object() == combo()->view() ? 0 : -1;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = combo()->view()->isVisible();
        return state;
    }

    QStringList actionNames() const override
    {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override
    {
        if (action == showMenuAction() || action == pressAction())
            combo()->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }

    // The text, read only: no cursor, no selection.
    QString text(int start, int end) const override
    {
        const QString all = shown();
        return all.mid(start, (end < 0 ? all.size() : end) - start);
    }
    int characterCount() const override { return int(shown().size()); }
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override
    {
        *start = 0;
        *end = characterCount();
        return {};
    }
};

QAccessibleInterface* interfaceFor(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String(ListBox::staticMetaObject.className()))
        return new ListAccessible(static_cast<ListBox*>(widget));
    if (className == QLatin1String(ComboBox::staticMetaObject.className()))
        return new ComboAccessible(static_cast<ComboBox*>(widget));
    // A plain widget as a top-level window is a frame, named after its title; Qt by itself
    // makes it a filler, like any panel inside a window.
    if (className == QLatin1String("QWidget") && widget->isWindow())
        return new QAccessibleWidget(widget, QAccessible::Window);
    return nullptr;
}

} // namespace

void installAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(interfaceFor);
        return true;
    }();
    (void)installed;
}

} // namespace mirelune::ui
