// The keeper on Wayland: a selection source of the wlr data-control protocol, which a client
// may set without a window or the keyboard focus. Where the compositor offers no such
// protocol (GNOME keeps the clipboard itself), nothing is kept.
//
// libwayland-client is opened at run time rather than linked (app/waylandlibrary.h). The
// protocols' tables and request wrappers are wayland-scanner's, made at build time (see
// CMakeLists.txt); the wrappers' calls into the library are sent, by name, to the functions
// looked up there.

#include "keeper.h"

#include "app/waylandlibrary.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace mirelune::keeper {

namespace {

WaylandLibrary wl;

} // namespace

} // namespace mirelune::keeper

#define wl_proxy_marshal_flags mirelune::keeper::wl.marshalFlags
#define wl_proxy_add_listener mirelune::keeper::wl.addListener
#define wl_proxy_get_version mirelune::keeper::wl.getVersion
#define wl_proxy_destroy mirelune::keeper::wl.destroy
#define wl_proxy_set_user_data mirelune::keeper::wl.setUserData
#define wl_proxy_get_user_data mirelune::keeper::wl.getUserData
#include "wlr-data-control-unstable-v1-client-protocol.h"
#include <wayland-client-protocol.h>

namespace mirelune::keeper {

namespace {

using Clock = std::chrono::steady_clock;

// How long a paste that takes nothing is waited for: it is closed then, with what it has.
constexpr auto kStalled = std::chrono::seconds(1);
// Pastes served at once; one more is closed at once, empty.
constexpr std::size_t kMostReaders = 64;

// The text types offered, as the window's toolkit offered a plain text.
constexpr const char* kTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING",
                                  "TEXT"};

// One paste under way: the end of its pipe, and how far into the text it has got.
struct Reader {
    int fd;
    std::size_t sent;
    Clock::time_point lastTook;
    bool done = false;
};

struct State {
    const std::string* text = nullptr;
    zwlr_data_control_manager_v1* manager = nullptr;
    wl_seat* seat = nullptr;
    bool over = false; // the selection went to another, or the seat went away
    std::vector<Reader> readers;
};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    auto& state = *static_cast<State*>(data);
    const std::string_view offered(interface);
    if (!state.manager && offered == zwlr_data_control_manager_v1_interface.name)
        state.manager = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
    else if (!state.seat && offered == wl_seat_interface.name)
        state.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener = {onGlobal, onGlobalRemove};

// Every type offered is the text in UTF-8. The paste is served beside the others, as its reader
// takes it.
void onSend(void* data, zwlr_data_control_source_v1*, const char*, int32_t fd)
{
    auto& state = *static_cast<State*>(data);
    if (state.readers.size() == kMostReaders) {
        close(fd);
        return;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    state.readers.push_back({fd, 0, Clock::now()});
}
void onCancelled(void* data, zwlr_data_control_source_v1*)
{
    static_cast<State*>(data)->over = true;
}
const zwlr_data_control_source_v1_listener sourceListener = {onSend, onCancelled};

void onDataOffer(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {}
void onSelection(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {}
void onFinished(void* data, zwlr_data_control_device_v1*)
{
    static_cast<State*>(data)->over = true;
}
const zwlr_data_control_device_v1_listener deviceListener = {onDataOffer, onSelection, onFinished,
                                                             onSelection};

// One write of what the reader's pipe has room for; a reader served whole, or gone, is done.
void serve(Reader& reader, std::string_view text)
{
    const ssize_t put = write(reader.fd, text.data() + reader.sent, text.size() - reader.sent);
    if (put > 0) {
        reader.sent += std::size_t(put);
        reader.lastTook = Clock::now();
    }
    reader.done = reader.sent == text.size() || (put < 0 && errno != EAGAIN && errno != EINTR);
}

// The longest poll may wait: until the first reader that takes nothing meanwhile is stalled.
int pollTimeout(const std::vector<Reader>& readers)
{
    if (readers.empty())
        return -1;
    Clock::time_point first = readers.front().lastTook;
    for (const Reader& reader : readers)
        first = std::min(first, reader.lastTook);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(first + kStalled - Clock::now());
    return int(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// Serves the selection and the pastes side by side until the selection is another's (or the
// display is gone) and every paste under way is done or stalled.
void serveAll(wl_display* display, State& state)
{
    bool listening = true;
    std::vector<pollfd> waits;
    for (;;) {
        listening = listening && wl.prepareWait(display);
        if (listening && state.over) {
            wl.cancelRead(display);
            listening = false;
        }
        if (!listening && state.readers.empty())
            return;
        waits.clear();
        const std::size_t first = listening ? 1 : 0;
        if (listening)
            waits.push_back({wl.fd(display), POLLIN, 0});
        for (const Reader& reader : state.readers)
            waits.push_back({reader.fd, POLLOUT, 0});
        const std::size_t polled = state.readers.size();
        const int ready = poll(waits.data(), waits.size(), pollTimeout(state.readers));
        if (listening) {
            // New pastes join the readers here, after those just polled.
            if (ready > 0 && waits[0].revents != 0)
                listening = wl.readEvents(display) >= 0 && wl.dispatchPending(display) >= 0;
            else
                wl.cancelRead(display);
        }
        for (std::size_t i = 0; ready > 0 && i < polled; ++i) {
            if (waits[first + i].revents != 0)
                serve(state.readers[i], *state.text);
        }
        const Clock::time_point now = Clock::now();
        std::erase_if(state.readers, [now](const Reader& reader) {
            const bool gone = reader.done || now - reader.lastTook >= kStalled;
            if (gone)
                close(reader.fd);
            return gone;
        });
    }
}

int keep(wl_display* display, State& state)
{
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &state);
    if (wl.roundtrip(display) < 0 || !state.manager || !state.seat)
        return 1;

    zwlr_data_control_device_v1* device =
        zwlr_data_control_manager_v1_get_data_device(state.manager, state.seat);
    zwlr_data_control_device_v1_add_listener(device, &deviceListener, &state);
    zwlr_data_control_source_v1* source =
        zwlr_data_control_manager_v1_create_data_source(state.manager);
    zwlr_data_control_source_v1_add_listener(source, &sourceListener, &state);
    for (const char* type : kTypes)
        zwlr_data_control_source_v1_offer(source, type);
    zwlr_data_control_device_v1_set_selection(device, source);
    if (wl.roundtrip(display) < 0 || state.over)
        return 1;
    tellHeld();
    serveAll(display, state);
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
    State state;
    state.text = &text;
    const int status = keep(display, state);
    wl.disconnect(display);
    return status;
}

} // namespace mirelune::keeper
