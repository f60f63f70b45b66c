// The program's life from start to end: the application folder and its claim, the window's
// start-up, the event loop, and the end once the favourites are saved.
#include "app/activation.h"
#include "app/appfolder.h"
#include "app/clipboardkeeper.h"
#include "app/commandline.h"
#include "app/folderclaim.h"
#include "app/process.h"
#include "app/shutdown.h"
#include "app/translations.h"
#include "data/failure.h"
#include "ui/mainwindow.h"
#include "ui/startfailure.h"
#include "ui/toolkit.h"

#include <QApplication>

using namespace mirelune;

int main(int argc, char* argv[])
{
    // Before the application: the help and the version need no display.
    QString searchWords;
    if (const auto status =
            app::answerCommandLine(app::commandLineArguments(argc, argv), &searchWords))
        return *status;
    app::searchNoPluginsBesideTheProgram();
    const QByteArray token = app::launchToken(); // before Qt's platform takes it away
    QApplication application(argc, argv);
    app::setUpApplication();
    app::translateToolkit();
    app::AppFolder folder;
    app::FolderClaim claim;
    try {
        folder = app::openAppFolder(app::appPath());
        if (!claim.take(folder.path, token, searchWords)) {
            // The folder's window was asked to the front; this start, which shows none, ends
            // its launch.
            app::endStartupNotification(token);
            return app::finish(0);
        }
    } catch (const Failure& failure) {
        ui::tellFailedStart(failure);
        ui::failedStartBox(failure);
        return app::finish(1);
    }
    ui::MainWindow window(folder.path, folder.catalogue);
    claim.serve(window, [&window](const QString& words) { window.openSearch(words); });
    // Once the close has saved the favourites, a later start may open a window of its own.
    QObject::connect(&window, &ui::MainWindow::unloaded, &window, [&claim] { claim.release(); });
    if (!window.main_Load()) {
        // The window never closes, so the claim is given up here: finish() may skip destructors.
        claim.release();
        return app::finish(1);
    }
    app::closeOnRequestsToEnd(window);
    app::keepCopiesMadeWithoutKeyboard();
    ui::showCentred(window);
    if (!searchWords.isEmpty())
        window.openSearch(searchWords);
    const int status = application.exec();
    const bool kept = app::handClipboardToKeeper();
    return app::finish(status != 0 ? status : window.unsaved() ? 1 : 0, kept);
}
