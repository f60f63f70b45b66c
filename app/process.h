#pragma once

// The process around the window: its name on the desktop, where it was started from, and how
// it ends.

#include <QString>

namespace mirelune::app {

// The desktop entry's id (org.mirelune.Mirelune.desktop): the Wayland app id, so that docks and
// task switchers find the entry's name and icon.
inline const QString kDesktopId = QStringLiteral("org.mirelune.Mirelune");

// The folder that holds the running executable, whatever the working directory.
QString appPath();

// Qt looks for its plugins in the executable's folder too, and a portable copy may stand in a
// folder others write to, where a plugin someone put there would be loaded into the program:
// only Qt's own plugin folders and QT_PLUGIN_PATH are searched. Before the QApplication is made.
void searchNoPluginsBesideTheProgram();

// Names the application after its desktop entry; before the first window is shown.
void setUpApplication();

// The program's end with status, once everything of its own is saved and released: main returns
// what this returns. On Wayland, and on X11 once the clipboard went to the keeper, it ends the
// process here, before the toolkit's teardown (see process.cpp); nothing of the program's may
// wait for destructors after it.
int finish(int status, bool clipboardKept = false);

} // namespace mirelune::app
