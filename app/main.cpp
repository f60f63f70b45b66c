#include "data/failure.h"
#include "ui/appfolder.h"
#include "ui/folderclaim.h"
#include "ui/mainwindow.h"
#include "ui/shutdown.h"
#include "ui/toolkit.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    mirelune::ui::setUpApplication();
    mirelune::ui::AppFolder folder;
    mirelune::ui::FolderClaim claim;
    try {
        folder = mirelune::ui::openAppFolder(mirelune::ui::appPath());
        if (!claim.take(folder.path))
            return mirelune::ui::finish(0); // The folder's window was asked to the front.
    } catch (const mirelune::Failure&) {
        mirelune::ui::errorBox();
        return mirelune::ui::finish(1);
    }
    mirelune::ui::MainWindow window(folder.path, folder.catalogue);
    claim.serve(window);
    bool loaded = false;
    try {
        loaded = window.main_Load();
    } catch (const mirelune::Failure&) {
        // A failure while recovering from a missing favourites file: end as after any failed
        // start-up rather than abort.
    }
    if (!loaded) {
        // The window never closes, so the claim is given up here: finish() may skip destructors.
        claim.release();
        return mirelune::ui::finish(1);
    }
    mirelune::ui::closeOnRequestsToEnd(window);
    mirelune::ui::showCentred(window);
    const int status = app.exec();
    return mirelune::ui::finish(status != 0 ? status : window.unsaved() ? 1 : 0);
}
