#pragma once

#include "ui/mainwindow.h"

namespace mirelune::app {

// Ends the program as a close of the window does, favourites saved, when it is asked to end from
// outside: by SIGTERM (a session's logout, kill), SIGHUP (the terminal went away) or SIGINT
// (Ctrl+C). The session manager's request to save before a logout saves the favourites too; its
// order to end that follows is a close like any other. Call once, after a successful start-up.
void closeOnRequestsToEnd(ui::MainWindow& window);

} // namespace mirelune::app
