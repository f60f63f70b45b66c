#include "process.h"

#include "ui/toolkit.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

namespace mirelune::app {

QString appPath() { return QCoreApplication::applicationDirPath(); }

void searchNoPluginsBesideTheProgram()
{
    // Qt has no call to keep the folder out: it adds it while the application is made, after
    // replaying on the paths it finds then what was changed before: every path left out of the
    // paths found before is left out again. So the folder is put among those found before,
    // through QT_PLUGIN_PATH for a moment, and the paths are set to them without it.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (exe.isEmpty())
        return;
    const QString exeDir = QFileInfo(exe).path();
    const bool set = qEnvironmentVariableIsSet("QT_PLUGIN_PATH");
    const QByteArray given = qgetenv("QT_PLUGIN_PATH");
    qputenv("QT_PLUGIN_PATH", QFile::encodeName(exeDir) + (set ? ':' + given : QByteArray()));
    QStringList paths = QCoreApplication::libraryPaths();
    if (set)
        qputenv("QT_PLUGIN_PATH", given);
    else
        qunsetenv("QT_PLUGIN_PATH");
    paths.removeAll(exeDir);
    QCoreApplication::setLibraryPaths(paths);
}

void setUpApplication() { QGuiApplication::setDesktopFileName(kDesktopId); }

int finish(int status, bool clipboardKept)
{
    // Qt 6.4's Wayland teardown can hang for ever: its event thread quits without cancelling a
    // read that the main thread prepared for it, and the second event thread (frame callbacks)
    // then waits in wl_display_read_events for that reader while ~QWaylandDisplay waits for the
    // thread. Nothing of that teardown matters once the window is closed: the compositor drops
    // everything of a client that disconnects, and no clipboard is handed over on Wayland. So
    // the process ends here, its output flushed. On X11 the teardown hands a clipboard it still
    // owns to a clipboard manager, waiting up to 5 s for one that is slow to answer; once the
    // keeper holds the clipboard there is nothing to hand over, and the process ends here too.
    if (ui::onWayland() || clipboardKept) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

} // namespace mirelune::app
