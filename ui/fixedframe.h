#pragma once

class QWidget;

namespace mirelune::ui {

// A window of one fixed size is never maximised. Window managers offer no maximise for a window
// whose least and largest sizes are equal (and Qt leaves it out of _MOTIF_WM_HINTS on X11), but
// on GNOME under Wayland the title bar is Qt's own, which in this version of Qt draws a maximise
// button whatever the window's sizes, and mutter maximises the window when it is pressed: a
// maximised or full-screen state the desktop hands the window is given back at once.
void keepFixedFrame(QWidget& window);

} // namespace mirelune::ui
