#pragma once

#include <QString>

namespace mirelune::app {

// Where the program's files are.
struct AppFolder {
    QString path;      // the application folder: favorites.txt and the decoded file "data"
    QString catalogue; // the data.hed that is read
};

// Two layouts, told apart by where data.hed is.
// - Portable: data.hed beside the executable. The executable's folder is the application folder.
// - Installed: the executable in <prefix>/lib/mirelune, the shipped catalogue in
//   <prefix>/share/mirelune, found from the executable, so any prefix works. The application
//   folder is the user's own $XDG_DATA_HOME/mirelune (~/.local/share/mirelune when that is unset
//   or not absolute), created 0700 with its missing parents; a data.hed put there wins over the
//   shipped one.
// kGeneralFailure when the folder cannot be created.
AppFolder openAppFolder(const QString& exeDir);

} // namespace mirelune::app
