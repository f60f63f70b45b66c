#include "activation.h"

#include "app/activationtoken.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace mirelune::app {

namespace {

// How long the window manager is given to honour the request before the window asks for
// attention instead.
constexpr int kActivationGraceMs = 500;

// The connection to the X server when the program runs on one.
xcb_connection_t* xConnection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* connection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, false, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

void sendToRoot(xcb_connection_t* connection, xcb_client_message_event_t& event, uint32_t mask)
{
    event.response_type = XCB_CLIENT_MESSAGE;
    xcb_send_event(connection, false, rootWindow(connection), mask,
                   reinterpret_cast<const char*>(&event));
}

// The startup notification protocol: the message goes to the root window in pieces, the first
// as _NET_STARTUP_INFO_BEGIN and the rest as _NET_STARTUP_INFO, each naming a window of the
// sender's own.
void sendRemove(xcb_connection_t* connection, xcb_window_t own, const QByteArray& id)
{
    const xcb_atom_t begin = atom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom(connection, "_NET_STARTUP_INFO");
    bool first = true;
    for (const QByteArray& piece : startupRemovePieces(id)) {
        xcb_client_message_event_t event{};
        event.format = 8;
        event.window = own;
        event.type = first ? begin : more;
        std::memcpy(event.data.data8, piece.constData(), sizeof event.data.data8);
        sendToRoot(connection, event, XCB_EVENT_MASK_PROPERTY_CHANGE);
        first = false;
    }
}

// _NET_ACTIVE_WINDOW from an application (source 1) with the time of the user's action.
void requestActive(xcb_connection_t* connection, xcb_window_t window, quint32 time)
{
    xcb_client_message_event_t event{};
    event.format = 32;
    event.window = window;
    event.type = atom(connection, "_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 1;
    event.data.data32[1] = time;
    sendToRoot(connection, event,
               XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
}

QByteArray compositorsToken()
{
    return requestActivationToken(QGuiApplication::desktopFileName().toUtf8());
}

} // namespace

QByteArray launchToken()
{
    const QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN");
    return token.isEmpty() ? qgetenv("DESKTOP_STARTUP_ID") : token;
}

std::optional<quint32> startupTime(const QByteArray& id)
{
    const qsizetype at = id.lastIndexOf("_TIME");
    if (at < 0)
        return std::nullopt;
    const QByteArray digits = id.mid(at + 5);
    // Digits only: Qt's conversion would also take a sign and surrounding spaces.
    const auto isDigit = [](char c) { return QChar::fromLatin1(c).isDigit(); };
    bool ok = false;
    const qulonglong time = digits.toULongLong(&ok);
    if (!ok || !isDigit(digits.front()) || !isDigit(digits.back()) || time > 0xffffffffULL)
        return std::nullopt;
    return quint32(time);
}

QByteArrayList startupRemovePieces(const QByteArray& id)
{
    // The value is quoted, with a backslash before each quote and backslash inside.
    QByteArray message = "remove: ID=\"";
    for (const char c : id) {
        if (c == '"' || c == '\\')
            message += '\\';
        message += c;
    }
    message += '"';
    message += '\0';
    constexpr qsizetype kPiece = 20;
    message.append((kPiece - message.size() % kPiece) % kPiece, '\0');
    QByteArrayList pieces;
    for (qsizetype at = 0; at < message.size(); at += kPiece)
        pieces.append(message.mid(at, kPiece));
    return pieces;
}

void endStartupNotification(const QByteArray& token)
{
    xcb_connection_t* connection = xConnection();
    if (!connection || token.isEmpty())
        return;
    // The message names a window of the sender's: one that is never shown will do.
    const xcb_window_t own = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, own, rootWindow(connection), -1, -1, 1, 1,
                      0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    sendRemove(connection, own, token);
    xcb_destroy_window(connection, own);
    xcb_flush(connection);
}

void activate(QWidget& window, const QByteArray& token)
{
    if (!window.isVisible())
        return;
    xcb_connection_t* connection = xConnection();
    // Qt's Wayland client hands this token to the compositor with the next activation
    // (xdg-activation), then drops it. A start given none (from a terminal, or a key bound in
    // GNOME's settings) goes with one of the compositor's own, which it weighs as it likes;
    // with none at all, Qt asks for nothing.
    if (!connection) {
        const QByteArray given = token.isEmpty() ? compositorsToken() : token;
        if (!given.isEmpty())
            qputenv("XDG_ACTIVATION_TOKEN", given);
    }
    if (window.isMinimized())
        window.showNormal();
    window.raise();
    // On X11 the launch's time stands for the user's request. Qt's own request carries the time
    // of the last event the window saw instead: too old after any use of another window, or
    // newer than the launch when the window manager has just changed one of the window's
    // properties (KWin marks it as asking for attention at the raise), which would let a launch
    // made before the user's last action elsewhere take the focus all the same.
    const std::optional<quint32> time = connection ? startupTime(token) : std::nullopt;
    if (time)
        requestActive(connection, xcb_window_t(window.winId()), *time);
    else
        window.activateWindow();
    if (connection) {
        if (!token.isEmpty())
            sendRemove(connection, xcb_window_t(window.winId()), token);
        xcb_flush(connection);
    }
    QTimer::singleShot(kActivationGraceMs, &window, [&window, connection] {
        if (window.isActiveWindow())
            return;
        QApplication::alert(&window);
        // Qt's Wayland client of this version asks for no attention; a compositor that refuses
        // an activation request marks the window as asking for it instead (xdg-activation).
        // KWin and GNOME do so for a token of their own that they will not activate for;
        // sway ignores one it did not make, and KWin marks the window for that too.
        if (!connection) {
            const QByteArray own = compositorsToken();
            qputenv("XDG_ACTIVATION_TOKEN", own.isEmpty() ? "mirelune-asks-for-attention" : own);
            window.activateWindow();
        }
    });
}

} // namespace mirelune::app
