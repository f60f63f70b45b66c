// The keeper on Wayland: a selection source of the wlr data-control protocol, which a client
// may set without a window or the keyboard focus. Where the compositor offers no such
// protocol (GNOME keeps the clipboard itself), nothing is kept.
//
// libwayland-client is opened at run time rather than linked: the program runs on X11 without
// it, and the keeper adds no package to what the program depends on. The protocol's few
// requests and events are written out here as the library's interface tables.

#include "keeper.h"

#include <wayland-client-core.h>

#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace mirelune::keeper {

namespace {

// The library's functions and the interfaces of its own that the protocol refers to.
struct Library {
    decltype(&wl_display_connect) connect;
    decltype(&wl_display_disconnect) disconnect;
    decltype(&wl_display_roundtrip) roundtrip;
    decltype(&wl_display_dispatch) dispatch;
    decltype(&wl_proxy_marshal_flags) marshal;
    decltype(&wl_proxy_add_listener) addListener;
    decltype(&wl_proxy_get_version) version;
    const wl_interface* registryInterface;
    const wl_interface* seatInterface;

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
               get(roundtrip, "wl_display_roundtrip") && get(dispatch, "wl_display_dispatch") &&
               get(marshal, "wl_proxy_marshal_flags") &&
               get(addListener, "wl_proxy_add_listener") && get(version, "wl_proxy_get_version") &&
               get(registryInterface, "wl_registry_interface") &&
               get(seatInterface, "wl_seat_interface");
    }
};

Library wl;

// zwlr_data_control_*_v1, version 1: the requests and events used, in the protocol's order.
extern const wl_interface managerInterface, deviceInterface, sourceInterface, offerInterface;

const wl_interface* managerTypes[] = {&sourceInterface, &deviceInterface, nullptr};
const wl_message managerRequests[] = {
    {"create_data_source", "n", managerTypes},
    {"get_data_device", "no", managerTypes + 1},
    {"destroy", "", nullptr},
};
const wl_interface* sourceTypes[] = {&sourceInterface};
const wl_interface* offerTypes[] = {&offerInterface};
const wl_message deviceRequests[] = {{"set_selection", "?o", sourceTypes},
                                     {"destroy", "", nullptr}};
const wl_message deviceEvents[] = {
    {"data_offer", "n", offerTypes}, {"selection", "?o", offerTypes}, {"finished", "", nullptr}};
const wl_interface* noTypes[] = {nullptr, nullptr};
const wl_message sourceRequests[] = {{"offer", "s", noTypes}, {"destroy", "", nullptr}};
const wl_message sourceEvents[] = {{"send", "sh", noTypes}, {"cancelled", "", nullptr}};
const wl_message offerRequests[] = {{"receive", "sh", noTypes}, {"destroy", "", nullptr}};
const wl_message offerEvents[] = {{"offer", "s", noTypes}};

const wl_interface managerInterface = {
    "zwlr_data_control_manager_v1", 1, 3, managerRequests, 0, nullptr};
const wl_interface deviceInterface = {
    "zwlr_data_control_device_v1", 1, 2, deviceRequests, 3, deviceEvents};
const wl_interface sourceInterface = {
    "zwlr_data_control_source_v1", 1, 2, sourceRequests, 2, sourceEvents};
const wl_interface offerInterface = {
    "zwlr_data_control_offer_v1", 1, 2, offerRequests, 1, offerEvents};

// The text types offered, as the window's toolkit offered a plain text.
constexpr const char* kTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING",
                                  "TEXT"};

struct State {
    const std::string* text;
    wl_proxy* manager = nullptr;
    wl_proxy* seat = nullptr;
    bool over = false; // the selection went to another, or the seat went away
};

wl_proxy* bind(wl_proxy* registry, uint32_t name, const wl_interface* interface)
{
    return wl.marshal(registry, 0, interface, 1, 0, name, interface->name, 1u, nullptr);
}

void onGlobal(void* data, wl_proxy* registry, uint32_t name, const char* interface, uint32_t)
{
    auto& state = *static_cast<State*>(data);
    if (!state.manager && std::string_view(interface) == managerInterface.name)
        state.manager = bind(registry, name, &managerInterface);
    else if (!state.seat && std::string_view(interface) == wl.seatInterface->name)
        state.seat = bind(registry, name, wl.seatInterface);
}
void onGlobalRemove(void*, wl_proxy*, uint32_t) {}
const struct {
    decltype(&onGlobal) global;
    decltype(&onGlobalRemove) globalRemove;
} registryListener = {onGlobal, onGlobalRemove};

// Writes the whole of bytes to a reader, giving up on one that stops reading for a second.
void writeAll(int fd, std::string_view bytes)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    while (!bytes.empty()) {
        const ssize_t put = write(fd, bytes.data(), bytes.size());
        if (put > 0) {
            bytes.remove_prefix(std::size_t(put));
            continue;
        }
        pollfd ready = {fd, POLLOUT, 0};
        if (put < 0 && errno != EAGAIN && errno != EINTR)
            return;
        if (put < 0 && errno == EAGAIN && poll(&ready, 1, 1000) <= 0)
            return;
    }
}

// Both types offered are the text in UTF-8.
void onSend(void* data, wl_proxy*, const char*, int32_t fd)
{
    writeAll(fd, *static_cast<State*>(data)->text);
    close(fd);
}
void onCancelled(void* data, wl_proxy*) { static_cast<State*>(data)->over = true; }
const struct {
    decltype(&onSend) send;
    decltype(&onCancelled) cancelled;
} sourceListener = {onSend, onCancelled};

void onDataOffer(void*, wl_proxy*, wl_proxy*) {}
void onSelection(void*, wl_proxy*, wl_proxy*) {}
void onFinished(void* data, wl_proxy*) { static_cast<State*>(data)->over = true; }
const struct {
    decltype(&onDataOffer) dataOffer;
    decltype(&onSelection) selection;
    decltype(&onFinished) finished;
} deviceListener = {onDataOffer, onSelection, onFinished};

using Listener = void (**)(void);
template <typename T> Listener listener(const T& table)
{
    return reinterpret_cast<Listener>(const_cast<T*>(&table));
}

int keep(wl_display* display, State& state)
{
    auto* displayProxy = reinterpret_cast<wl_proxy*>(display);
    // wl_display.get_registry
    wl_proxy* registry =
        wl.marshal(displayProxy, 1, wl.registryInterface, wl.version(displayProxy), 0, nullptr);
    wl.addListener(registry, listener(registryListener), &state);
    if (wl.roundtrip(display) < 0 || !state.manager || !state.seat)
        return 1;

    wl_proxy* device = wl.marshal(state.manager, 1, &deviceInterface, 1, 0, nullptr, state.seat);
    wl.addListener(device, listener(deviceListener), &state);
    wl_proxy* source = wl.marshal(state.manager, 0, &sourceInterface, 1, 0, nullptr);
    wl.addListener(source, listener(sourceListener), &state);
    for (const char* type : kTypes)
        wl.marshal(source, 0, nullptr, 1, 0, type);
    wl.marshal(device, 0, nullptr, 1, 0, source); // set_selection
    if (wl.roundtrip(display) < 0 || state.over)
        return 1;
    tellHeld();
    while (!state.over && wl.dispatch(display) >= 0) {
    }
    return 0; // taken by another, or the display went away
}

} // namespace

int keepOnWayland(const std::string& text)
{
    if (!wl.open())
        return 1;
    wl_display* display = wl.connect(nullptr);
    if (!display)
        return 1;
    State state{&text};
    const int status = keep(display, state);
    wl.disconnect(display);
    return status;
}

} // namespace mirelune::keeper
