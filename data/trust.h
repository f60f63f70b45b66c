#pragma once

#include <QString>

namespace mirelune {

// What the program keeps or makes in a folder others may share is used only when the opened
// file shows it is the user's: owned by them, writable by nobody else, and of the kind expected
// (a regular file, or a folder). Checked on the open file, never on a name that can change
// meanwhile. Failure::distrusted otherwise.
//
// Opens path with flags and checks it so. A file is never opened through a symbolic link (the
// program makes its own files itself); a folder is, by the kernel's rule for a link someone may
// have put in a shared folder: only a link the user owns, or one in a folder that nobody but
// that folder's owner may write to (the user's own link to a synced folder, say). -1 with errno
// set when it cannot be opened; ENOENT when nothing is there.
int openOwn(const QString& path, int flags, bool folder = false);

// Opens a program to run from beside the executable, in a folder others may share: a regular
// file of the user's or of root's (an installed one), that nobody else may write to, never
// through a link, and open with O_CLOEXEC for fexecve, so that what runs is what was checked.
// The descriptor is an O_PATH one: looking at the name never waits, whatever is there.
// Failure::distrusted otherwise; -1 with errno set when it cannot be opened.
int openProgram(const QString& path);

} // namespace mirelune
