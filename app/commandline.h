#pragma once

// The program's options, answered before anything else: no display, no window and no file is
// needed to ask for the help or the version.

#include <QStringList>
#include <optional>

namespace mirelune::app {

// The status to end with at once (--help and --version: 0; an unknown option or any argument,
// told on the standard error: 2), or nothing when the window is to open. Qt's own options
// (-display, -platform, -session, ...) are left for the application to take.
// searchWords, when given, gets the words of --search (empty without it).
std::optional<int> answerCommandLine(const QStringList& arguments, QString* searchWords = nullptr);

// The arguments as the system gave them, before any QCoreApplication exists.
QStringList commandLineArguments(int argc, char* argv[]);

} // namespace mirelune::app
