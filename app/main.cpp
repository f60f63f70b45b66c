#include "data/failure.h"
#include "ui/mainwindow.h"
#include "ui/toolkit.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    mirelune::ui::setUpApplication();
    mirelune::ui::MainWindow window(mirelune::ui::appPath());
    try {
        if (!window.main_Load())
            return mirelune::ui::finish(1);
    } catch (const mirelune::Failure&) {
        // A failure while recovering from a missing favourites file: end as after any failed
        // start-up rather than abort.
        return mirelune::ui::finish(1);
    }
    mirelune::ui::showCentred(window);
    return mirelune::ui::finish(app.exec());
}
