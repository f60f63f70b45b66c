// libwayland-client is opened at run time rather than linked, as the keeper does
// (app/waylandlibrary.h); under Qt's Wayland platform it is already loaded. The protocol's
// tables and request wrappers are wayland-scanner's, made at build time (see CMakeLists.txt).
#include "activationtoken.h"

#include "app/waylandlibrary.h"
#include "ui/toolkit.h"

#include <QDeadlineTimer>
#include <poll.h>
#include <string_view>

namespace mirelune::app {

namespace {

WaylandLibrary wl;

} // namespace

} // namespace mirelune::app

// The wrappers in the generated header call libwayland's functions by name. These macros turn the
// calls into ones through the pointers in wl, so they must stand after wl's declaration and before
// the include.
#define wl_proxy_marshal_flags mirelune::app::wl.marshalFlags
#define wl_proxy_add_listener mirelune::app::wl.addListener
#define wl_proxy_get_version mirelune::app::wl.getVersion
#define wl_proxy_destroy mirelune::app::wl.destroy
#include "xdg-activation-v1-client-protocol.h"
#include <wayland-client-protocol.h>

namespace mirelune::app {

namespace {

// The listeners get this by address and fill it in. It lives on askForToken's stack, so each proxy
// that carries the address is destroyed before that function returns.
struct State {
    xdg_activation_v1* activation = nullptr;
    bool synced = false;
    bool done = false;
    QByteArray token;
};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    auto& state = *static_cast<State*>(data);
    if (!state.activation && std::string_view(interface) == xdg_activation_v1_interface.name)
        state.activation = static_cast<xdg_activation_v1*>(
            wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener = {onGlobal, onGlobalRemove};

void onSynced(void* data, wl_callback*, uint32_t) { static_cast<State*>(data)->synced = true; }
const wl_callback_listener callbackListener = {onSynced};

void onToken(void* data, xdg_activation_token_v1*, const char* token)
{
    auto& state = *static_cast<State*>(data);
    // Assigning makes a copy, which is needed because libwayland's string lasts only as long as
    // the event.
    state.token = token;
    state.done = true;
}
const xdg_activation_token_v1_listener tokenListener = {onToken};

// Reads and dispatches the compositor's events until flag is set; false on an error or at the
// deadline.
bool waitFor(wl_display* display, const bool& flag, const QDeadlineTimer& deadline)
{
    while (!flag) {
        if (!wl.prepareWait(display))
            return false;
        pollfd ready = {wl.fd(display), POLLIN, 0};
        // Past the deadline the remaining time is 0, so poll only looks and the wait ends. A
        // signal that interrupts poll ends it too. A prepared read must be either carried out or
        // cancelled, hence the cancel here.
        if (poll(&ready, 1, int(deadline.remainingTime())) <= 0) {
            wl.cancelRead(display);
            return false;
        }
        if (wl.readEvents(display) < 0 || wl.dispatchPending(display) < 0)
            return false;
    }
    return true;
}

QByteArray askForToken(wl_display* display, const QByteArray& appId, const QDeadlineTimer& deadline)
{
    State state;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &state);
    wl_callback* sync = wl_display_sync(display);
    wl_callback_add_listener(sync, &callbackListener, &state);
    // The compositor answers the sync after it has announced its globals, so synced with
    // activation still null means it lacks the protocol. Both waits draw on the one deadline.
    if (waitFor(display, state.synced, deadline) && state.activation) {
        xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(state.activation);
        xdg_activation_token_v1_add_listener(token, &tokenListener, &state);
        xdg_activation_token_v1_set_app_id(token, appId.constData());
        xdg_activation_token_v1_commit(token);
        // The result can be ignored: after a failed wait the token is still empty, which is what
        // the caller gets, and the clean-up below is due either way.
        waitFor(display, state.done, deadline);
        xdg_activation_token_v1_destroy(token);
    }
    if (state.activation)
        xdg_activation_v1_destroy(state.activation);
    wl_callback_destroy(sync);
    wl_registry_destroy(registry);
    wl.flush(display);
    return state.token;
}

} // namespace

QByteArray requestActivationToken(const QByteArray& appId, int timeoutMs)
{
    if (!ui::onWayland())
        return {};
    // Tried once per process; a failure is remembered too, and later calls then return empty at
    // once.
    static const bool loaded = wl.open();
    if (!loaded)
        return {};
    // The toolkit found its compositor through the same variables.
    wl_display* display = wl.connect(nullptr);
    if (!display)
        return {};
    // The deadline starts here, so the time taken to connect does not count towards timeoutMs.
    const QByteArray token = askForToken(display, appId, QDeadlineTimer(timeoutMs));
    wl.disconnect(display);
    return token;
}

} // namespace mirelune::app
