#pragma once

#include <QString>

namespace mirelune::app {

// Where the program's files are.
struct AppFolder {
    QString path;      // the application folder: favorites.txt and the decoded file "data"
    QString catalogue; // the data.hed that is read
};

// Two layouts, told apart by where the executable is.
// - Installed: the executable really in <prefix>/lib/mirelune beside <prefix>/share/mirelune,
//   which holds the shipped catalogue, found from the executable, so any prefix works. The
//   application folder is the user's own $XDG_DATA_HOME/mirelune (~/.local/share/mirelune when
//   that is unset or not absolute), created 0700 with its missing parents; a data.hed put there
//   wins over the shipped one.
// - Portable: anywhere else, or with a data.hed beside the executable. The executable's folder
//   is the application folder, even when its data.hed is missing.
// kGeneralFailure when the folder cannot be created; Failure::distrusted when the user's folder
// is not a folder of the user's own that only they may write to (a link is followed only where
// the kernel would follow it in a shared folder).
AppFolder openAppFolder(const QString& exeDir);

// The same folder for a reader that writes nothing: a user's folder that is not there yet is
// named all the same, with the shipped catalogue, and left unmade.
AppFolder findAppFolder(const QString& exeDir);

} // namespace mirelune::app
