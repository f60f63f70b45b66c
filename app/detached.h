#pragma once

// Programs of ours started apart from the process that asks for them, with QtCore alone: the
// clipboard keeper, and the window started by the desktop's search.

#include <QString>

#include <functional>

namespace mirelune::app {

// Runs the program open on program (from openProgram: what runs is what was checked) with the
// arguments and environment, detached: a session of its own, its parent already gone (so never
// a zombie of ours), the root as its working directory, its output to /dev/null and no
// descriptor of ours but input as its standard input and told as its descriptor 3 (-1: none).
// False when it could not be started.
bool startDetached(int program, char* const argv[], char* const envp[], int input = -1,
                   int told = -1);

// Starts the keeper at keeperPath for the display ("x11" or "wayland") with the text; true once
// it holds the clipboard. False, quickly, for a text too long, no keeper there, one that is not
// the user's or root's to run, or one that cannot hold the clipboard; it is never waited for
// beyond its taking the clipboard. With owned (whether the window's own copy is still on the
// clipboard), the events of the process (a paste asked of the window at its end) are handled
// while it waits, and after its hold until the display has taken the window's copy back.
bool keepText(const QString& keeperPath, const char* display, const QString& text,
              const std::function<bool()>& owned = {});

} // namespace mirelune::app
