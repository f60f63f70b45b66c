#include "process.h"

#include "ui/toolkit.h"

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

namespace mirelune::app {

QString appPath() { return QCoreApplication::applicationDirPath(); }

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
