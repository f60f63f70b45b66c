#pragma once

#include <QByteArray>

namespace mirelune::app {

// An xdg-activation token of the compositor's own making for the application id, asked for on
// a connection of its own (the toolkit's is out of reach); empty off Wayland, from a compositor
// without the protocol, or when it does not answer within timeoutMs. Where the launcher handed
// on none, such a token is the one sway honours (it rejects any it did not make) and the one
// GNOME marks the window for; each compositor still weighs it against the user's last action.
QByteArray requestActivationToken(const QByteArray& appId, int timeoutMs = 1000);

} // namespace mirelune::app
