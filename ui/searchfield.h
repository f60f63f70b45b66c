#pragma once

#include "data/catalogue.h"
#include "data/search.h"
#include "ui/toolkit.h"

#include <QComboBox>
#include <QLineEdit>
#include <QList>
#include <QPointer>

namespace mirelune::ui {

// The one-line search field. Opened (Ctrl+F), it lies over the top row, whose controls it hides
// meanwhile, and takes the focus; Escape, in the field or in the results list, takes it away and
// brings them back. Down and Enter move to the results list, its first row selected, when the
// item page is in view.
class SearchField : public QLineEdit {
    Q_OBJECT
public:
    // Makes the index, from the table, the categories' names as they stand in the drop-down and
    // the word file (see data/words.h), which is read here: the window makes the field when it
    // is first needed.
    SearchField(QWidget* window, QList<QWidget*> topRow, ListBox* results,
                const CatalogueTable& table, const QComboBox* categories, const QString& wordFile);

    void open();
    void dismiss();
    // Empties the field without a search: a category picked takes the results' place.
    void forget();
    // What the results shown are for, what is being composed included.
    const QString& query() const { return searched_; }

signals:
    // The text changed: what it finds, in catalogue order.
    void change(const QStringList& found);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const QList<QWidget*> topRow_;
    ListBox* const results_;
    const SearchIndex index_;
    QPointer<QWidget> focusBefore_; // where Escape gives the focus back
    QString searched_;              // the query the results are for

    void search(const QString& query);
};

} // namespace mirelune::ui
