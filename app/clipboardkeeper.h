#pragma once

// The copy outlives the window: at the end, a text the program put on the clipboard, and that
// the clipboard still holds, goes to a keeper of its own (mirelune-keeper beside the
// executable), a process apart that serves it until another program takes the clipboard. On
// X11 the keeper also hands it on to a clipboard manager where one runs.

namespace mirelune::app {

// Starts the keeper with the text the clipboard still holds of the program's; true once the
// keeper holds the clipboard, and the toolkit then has nothing to hand over at its teardown.
// False, quickly, when there is nothing to keep, no keeper beside the executable, or the
// keeper cannot hold the clipboard (a Wayland compositor without data-control). The keeper is
// never waited for beyond its taking the clipboard. Call once, at the end, while the
// application and its connection to the display are still there.
bool handClipboardToKeeper();

// Hands every copy made while the window lacks the keyboard on Wayland to a keeper as well:
// the compositor refuses the window's own, and the keeper's data-control selection needs no
// keyboard. A later copy of the window's, or another program's, ends that keeper. Call once,
// once the application exists.
void keepCopiesMadeWithoutKeyboard();

} // namespace mirelune::app
