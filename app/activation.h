#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <optional>

class QWidget;

namespace mirelune::app {

// What the launcher gave this start to bring a window forward with: XDG_ACTIVATION_TOKEN, else
// DESKTOP_STARTUP_ID (which GLib's launchers fill with an xdg-activation token on Wayland and a
// startup id on X11). Read it before the QApplication exists: Qt's platforms take these
// variables out of the environment as they start.
QByteArray launchToken();

// The launch's X server time, the n of a startup id's "_TIME<n>"; none when the id carries no
// time (or one that is not a 32-bit number).
std::optional<quint32> startupTime(const QByteArray& id);

// The startup notification message that ends the launch with this id (a busy pointer, a
// launching entry in a task bar), split into the 20-byte pieces an X client message carries, the
// last one padded with the message's closing zeros.
QByteArrayList startupRemovePieces(const QByteArray& id);

// Brings the window to the front for a later start that handed over its launch token: on
// Wayland the token goes with the activation request; on X11 the request carries the launch's
// time, so that the window manager's focus-stealing prevention weighs it against the user's
// last action as of the launch, and the launch's startup notification is ended. Where the
// desktop still keeps the window back, it asks for the user's attention instead.
void activate(QWidget& window, const QByteArray& token);

// Ends the launch's startup notification on X11 (nothing elsewhere): for a start that maps no
// window of its own, so that no busy pointer waits for one.
void endStartupNotification(const QByteArray& token);

} // namespace mirelune::app
