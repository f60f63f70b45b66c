#pragma once

// libwayland-client's functions, looked up at run time: the program and its keeper open the
// library rather than link it, so that the package names no dependency on it and neither needs
// it on X11. The generated request wrappers (wayland-scanner's) are sent to these by defining
// their names to them before the generated header is included.

#include <cerrno>
#include <dlfcn.h>
#include <type_traits>
#include <wayland-client-core.h>

namespace mirelune {

struct WaylandLibrary {
    decltype(&wl_display_connect) connect;
    decltype(&wl_display_disconnect) disconnect;
    decltype(&wl_display_roundtrip) roundtrip;
    decltype(&wl_display_get_fd) fd;
    decltype(&wl_display_prepare_read) prepareRead;
    decltype(&wl_display_read_events) readEvents;
    decltype(&wl_display_cancel_read) cancelRead;
    decltype(&wl_display_dispatch_pending) dispatchPending;
    decltype(&wl_display_flush) flush;
    // What the generated wrappers call.
    decltype(&wl_proxy_marshal_flags) marshalFlags;
    decltype(&wl_proxy_add_listener) addListener;
    decltype(&wl_proxy_get_version) getVersion;
    decltype(&wl_proxy_destroy) destroy;
    decltype(&wl_proxy_set_user_data) setUserData;
    decltype(&wl_proxy_get_user_data) getUserData;

    bool open()
    {
        void* handle = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return false;
        bool all = true;
        auto get = [&](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handle, name));
            all = all && slot;
        };
        get(connect, "wl_display_connect");
        get(disconnect, "wl_display_disconnect");
        get(roundtrip, "wl_display_roundtrip");
        get(fd, "wl_display_get_fd");
        get(prepareRead, "wl_display_prepare_read");
        get(readEvents, "wl_display_read_events");
        get(cancelRead, "wl_display_cancel_read");
        get(dispatchPending, "wl_display_dispatch_pending");
        get(flush, "wl_display_flush");
        get(marshalFlags, "wl_proxy_marshal_flags");
        get(addListener, "wl_proxy_add_listener");
        get(getVersion, "wl_proxy_get_version");
        get(destroy, "wl_proxy_destroy");
        get(setUserData, "wl_proxy_set_user_data");
        get(getUserData, "wl_proxy_get_user_data");
        return all;
    }

    // Readies the display for a wait on its descriptor, the protocol's way: what has come is
    // dispatched and what was asked is sent. False once the display is gone.
    bool prepareWait(wl_display* display) const
    {
        while (prepareRead(display) != 0) {
            if (dispatchPending(display) < 0)
                return false;
        }
        // A socket with no room takes the rest after the wait.
        if (flush(display) < 0 && errno != EAGAIN) {
            cancelRead(display);
            return false;
        }
        return true;
    }
};

} // namespace mirelune
