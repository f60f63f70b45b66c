#include "searchfield.h"

#include "data/readings.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QSignalBlocker>

namespace mirelune::ui {

namespace {

QStringList itemTexts(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts.append(combo->itemText(i));
    return texts;
}

bool isKey(QEvent* event, int key)
{
    return event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == key;
}

} // namespace

SearchField::SearchField(QWidget* window, QList<QWidget*> topRow, ListBox* results,
                         const CatalogueTable& table, const QComboBox* categories,
                         const QString& wordFile)
    : QLineEdit(window), topRow_(std::move(topRow)), results_(results),
      index_(table, itemTexts(categories), kanjiReadings, wordsOrNone(wordFile))
{
    hide();
    setAttribute(Qt::WA_InputMethodEnabled); // Japanese is typed through the input method
    setAccessibleName(QStringLiteral("検索"));
    setPlaceholderText(QStringLiteral("顔文字・読み・分類名で検索"));
    connect(this, &QLineEdit::textChanged, this, &SearchField::search);
    // Escape in the results closes the field too, and leaves the focus there.
    results_->installEventFilter(this);
}

void SearchField::open()
{
    if (isHidden()) {
        focusBefore_ = window()->focusWidget();
        QRect row;
        for (QWidget* control : topRow_) {
            row |= control->geometry();
            control->hide();
        }
        setGeometry(row);
        show();
    }
    setFocus(Qt::ShortcutFocusReason);
    selectAll();
}

void SearchField::forget()
{
    const QSignalBlocker quiet(this);
    clear();
    searched_.clear();
}

void SearchField::search(const QString& query)
{
    if (query == searched_)
        return;
    searched_ = query;
    emit change(index_.find(query));
}

void SearchField::inputMethodEvent(QInputMethodEvent* event)
{
    QLineEdit::inputMethodEvent(event);
    // What is still being composed counts as typed, so results follow every key of the input
    // method, not only its commits. A commit changes the text and searches through that.
    QString query = text();
    query.insert(cursorPosition(), event->preeditString());
    search(query);
}

void SearchField::dismiss()
{
    const bool focused = hasFocus() || window()->focusWidget() == this;
    hide();
    for (QWidget* control : topRow_)
        control->show();
    if (!focused)
        return;
    // Back where the user was, unless that control is now out of sight (a parked list): then
    // to the results, or failing them to the first control of the top row.
    const auto inSight = [](QWidget* control) {
        const auto* list = qobject_cast<const ListBox*>(control);
        return control && control->isVisible() && !(list && list->isParked());
    };
    QWidget* back = focusBefore_;
    if (!inSight(back))
        back = inSight(results_) ? results_ : topRow_.first();
    back->setFocus(Qt::OtherFocusReason);
}

void SearchField::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        dismiss();
        break;
    case Qt::Key_Down:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The results are on the item page; on the other page the list is parked out of
        // sight and takes no keys.
        if (results_->isParked())
            break;
        results_->setFocus(Qt::OtherFocusReason);
        results_->setCurrentIndex(results_->model()->index(0, 0));
        break;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

bool SearchField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == results_ && isVisible() && isKey(event, Qt::Key_Escape)) {
        dismiss();
        return true;
    }
    return QLineEdit::eventFilter(watched, event);
}

} // namespace mirelune::ui
