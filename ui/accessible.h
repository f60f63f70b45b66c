#pragma once

// What a screen reader is told of the window beyond what Qt tells by itself: the window is a
// frame, a list parked out of sight is not showing, each row of a list says what it is, and the
// drop-down keeps its name, its value being what it shows.

namespace mirelune::ui {

// Once, before the first window is made; later calls do nothing.
void installAccessibility();

} // namespace mirelune::ui
