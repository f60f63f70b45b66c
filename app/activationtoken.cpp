// libwayland-client is opened at run time rather than linked, as the keeper does: the program
// runs on X11 without it, and adds no package to what it depends on. Under Qt's Wayland
// platform the library is already loaded. The protocol's few requests and its one event are
// written out here as the library's interface tables.
#include "activationtoken.h"

#include "ui/toolkit.h"

#include <QDeadlineTimer>
#include <dlfcn.h>
#include <poll.h>
#include <string_view>
#include <type_traits>
#include <wayland-client-core.h>

namespace mirelune::app {

namespace {

struct Library {
    decltype(&wl_display_connect) connect;
    decltype(&wl_display_disconnect) disconnect;
    decltype(&wl_display_flush) flush;
    decltype(&wl_display_get_fd) fd;
    decltype(&wl_display_prepare_read) prepareRead;
    decltype(&wl_display_cancel_read) cancelRead;
    decltype(&wl_display_read_events) readEvents;
    decltype(&wl_display_dispatch_pending) dispatchPending;
    decltype(&wl_proxy_marshal_flags) marshal;
    decltype(&wl_proxy_add_listener) addListener;
    decltype(&wl_proxy_destroy) destroy;
    const wl_interface* registryInterface;
    const wl_interface* callbackInterface;

    bool open()
    {
        void* handle = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return false;
        auto get = [handle](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handle, name));
            return slot != nullptr;
        };
        return get(connect, "wl_display_connect") && get(disconnect, "wl_display_disconnect") &&
               get(flush, "wl_display_flush") && get(fd, "wl_display_get_fd") &&
               get(prepareRead, "wl_display_prepare_read") &&
               get(cancelRead, "wl_display_cancel_read") &&
               get(readEvents, "wl_display_read_events") &&
               get(dispatchPending, "wl_display_dispatch_pending") &&
               get(marshal, "wl_proxy_marshal_flags") &&
               get(addListener, "wl_proxy_add_listener") && get(destroy, "wl_proxy_destroy") &&
               get(registryInterface, "wl_registry_interface") &&
               get(callbackInterface, "wl_callback_interface");
    }
};

// xdg_activation_v1 and xdg_activation_token_v1, version 1, in the protocol's order. The
// surface and seat the protocol names are never sent from here: their types stay unnamed.
extern const wl_interface activationInterface, tokenInterface;
const wl_interface* noTypes[] = {nullptr, nullptr};
const wl_interface* tokenTypes[] = {&tokenInterface};
const wl_message activationRequests[] = {{"destroy", "", nullptr},
                                         {"get_activation_token", "n", tokenTypes},
                                         {"activate", "so", noTypes}};
const wl_message tokenRequests[] = {{"set_serial", "uo", noTypes},
                                    {"set_app_id", "s", noTypes},
                                    {"set_surface", "o", noTypes},
                                    {"commit", "", nullptr},
                                    {"destroy", "", nullptr}};
const wl_message tokenEvents[] = {{"done", "s", noTypes}};
const wl_interface activationInterface = {"xdg_activation_v1", 1, 3,
                                          activationRequests,  0, nullptr};
const wl_interface tokenInterface = {
    "xdg_activation_token_v1", 1, 5, tokenRequests, 1, tokenEvents};
enum { kActivationDestroy = 0, kGetToken = 1 };
enum { kSetAppId = 1, kCommit = 3, kTokenDestroy = 4 };

struct State {
    Library& wl;
    wl_proxy* activation = nullptr;
    bool synced = false;
    bool done = false;
    QByteArray token;
};

void onGlobal(void* data, wl_proxy* registry, uint32_t name, const char* interface, uint32_t)
{
    auto& state = *static_cast<State*>(data);
    if (!state.activation && std::string_view(interface) == activationInterface.name)
        state.activation = state.wl.marshal(registry, 0, &activationInterface, 1, 0, name,
                                            activationInterface.name, 1u, nullptr);
}
void onGlobalRemove(void*, wl_proxy*, uint32_t) {}
const struct {
    decltype(&onGlobal) global;
    decltype(&onGlobalRemove) globalRemove;
} registryListener = {onGlobal, onGlobalRemove};

void onSynced(void* data, wl_proxy*, uint32_t) { static_cast<State*>(data)->synced = true; }
const struct {
    decltype(&onSynced) done;
} callbackListener = {onSynced};

void onToken(void* data, wl_proxy*, const char* token)
{
    auto& state = *static_cast<State*>(data);
    state.token = token;
    state.done = true;
}
const struct {
    decltype(&onToken) done;
} tokenListener = {onToken};

using Listener = void (**)(void);
template <typename T> Listener listener(const T& table)
{
    return reinterpret_cast<Listener>(const_cast<T*>(&table));
}

// Reads and dispatches the compositor's events until flag is set; false on an error or at the
// deadline.
bool waitFor(Library& wl, wl_display* display, const bool& flag, const QDeadlineTimer& deadline)
{
    while (!flag) {
        while (wl.prepareRead(display) != 0)
            if (wl.dispatchPending(display) < 0)
                return false;
        wl.flush(display);
        pollfd ready = {wl.fd(display), POLLIN, 0};
        if (poll(&ready, 1, int(deadline.remainingTime())) <= 0) {
            wl.cancelRead(display);
            return false;
        }
        if (wl.readEvents(display) < 0 || wl.dispatchPending(display) < 0)
            return false;
    }
    return true;
}

QByteArray askForToken(Library& wl, wl_display* display, const QByteArray& appId,
                       const QDeadlineTimer& deadline)
{
    State state{wl, nullptr, false, false, {}};
    auto* displayProxy = reinterpret_cast<wl_proxy*>(display);
    wl_proxy* registry = wl.marshal(displayProxy, 1, wl.registryInterface, 1, 0, nullptr);
    wl.addListener(registry, listener(registryListener), &state);
    wl_proxy* sync = wl.marshal(displayProxy, 0, wl.callbackInterface, 1, 0, nullptr);
    wl.addListener(sync, listener(callbackListener), &state);
    if (waitFor(wl, display, state.synced, deadline) && state.activation) {
        wl_proxy* token = wl.marshal(state.activation, kGetToken, &tokenInterface, 1, 0, nullptr);
        wl.addListener(token, listener(tokenListener), &state);
        wl.marshal(token, kSetAppId, nullptr, 1, 0, appId.constData());
        wl.marshal(token, kCommit, nullptr, 1, 0);
        waitFor(wl, display, state.done, deadline);
        wl.marshal(token, kTokenDestroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    }
    if (state.activation)
        wl.marshal(state.activation, kActivationDestroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    wl.destroy(sync);
    wl.destroy(registry);
    wl.flush(display);
    return state.token;
}

} // namespace

QByteArray requestActivationToken(const QByteArray& appId, int timeoutMs)
{
    if (!ui::onWayland())
        return {};
    static Library wl;
    static const bool loaded = wl.open();
    if (!loaded)
        return {};
    // The toolkit found its compositor through the same variables.
    wl_display* display = wl.connect(nullptr);
    if (!display)
        return {};
    const QByteArray token = askForToken(wl, display, appId, QDeadlineTimer(timeoutMs));
    wl.disconnect(display);
    return token;
}

} // namespace mirelune::app
