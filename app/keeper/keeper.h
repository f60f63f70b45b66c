#pragma once

// The clipboard keeper: a process of its own that holds the text the window had put on the
// clipboard after the window's process has ended, and ends as soon as another program takes
// the clipboard or the display goes away.
//
// It is started by the closing window with the text on its standard input, which it reads
// whole before anything else, and the kind of display as its one argument ("x11" or
// "wayland"). Once the clipboard is its own it writes one byte to descriptor 3 and closes it;
// a keeper that cannot hold the clipboard closes it without a byte, so the window knows
// whether to hand the clipboard over itself.

#include <cstddef>
#include <string>

namespace mirelune::keeper {

// The longest text kept; a longer one is declined.
inline constexpr std::size_t kMaxText = 16u << 20;

// Tells the window the clipboard is held; every later call does nothing.
void tellHeld();

// Each holds the clipboard until it is lost and returns the process's status: 0 once the
// clipboard went to another owner (or the display went away) after it was held, 1 when it
// could not be held at all.
int keepOnX11(const std::string& text);
int keepOnWayland(const std::string& text);

} // namespace mirelune::keeper
