// mirelune-e2e-wlpointer WIDTH HEIGHT: a person's mouse (and, on KWin, keyboard) for the
// Wayland end-to-end tests. It makes one virtual device and keeps it for every command it reads
// from standard input, one a line, so the program sees a single device all along (a device made
// for each action loses presses): wlroots' virtual pointer where the compositor offers it, else
// KWin's fake input. WIDTH by HEIGHT is the output layout's size in its own coordinates.
//   move X Y              the pointer to (X, Y) of the layout
//   press BUTTON          BUTTON: left, right or middle
//   release BUTTON
//   click BUTTON COUNT    COUNT clicks, quick enough to make a double-click of two
//   keydown CODE          a key by its Linux input event code (KWin's fake input only)
//   keyup CODE
// Each command is answered with a line "ok" once the compositor has handled it, or "error ..."
// for a line it does not understand. It ends at the end of its input.

#include "fake-input-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace {

// Linux input event codes (linux/input-event-codes.h).
constexpr std::uint32_t kButtonLeft = 0x110;
constexpr std::uint32_t kButtonRight = 0x111;
constexpr std::uint32_t kButtonMiddle = 0x112;

// Between the press and the release of a click, and between two clicks.
constexpr auto kClickGap = std::chrono::milliseconds(40);

zwlr_virtual_pointer_manager_v1* manager = nullptr;
org_kde_kwin_fake_input* fakeInput = nullptr;

void global(void*, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t version)
{
    if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    // Keys came with version 4.
    else if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        fakeInput = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}

void globalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener registryListener = {global, globalRemove};

// Event times in milliseconds: the program tells a double-click by them.
std::uint32_t now()
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

bool buttonCode(const std::string& name, std::uint32_t& code)
{
    if (name == "left")
        code = kButtonLeft;
    else if (name == "right")
        code = kButtonRight;
    else if (name == "middle")
        code = kButtonMiddle;
    else
        return false;
    return true;
}

class Pointer {
public:
    Pointer(wl_display* display, std::uint32_t width, std::uint32_t height)
        : display_(display), width_(width), height_(height)
    {
        if (manager)
            pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, nullptr);
        else
            org_kde_kwin_fake_input_authenticate(fakeInput, "mirelune-e2e", "end-to-end tests");
    }

    void move(std::uint32_t x, std::uint32_t y)
    {
        if (!pointer_) {
            org_kde_kwin_fake_input_pointer_motion_absolute(fakeInput, wl_fixed_from_int(int(x)),
                                                            wl_fixed_from_int(int(y)));
            return;
        }
        zwlr_virtual_pointer_v1_motion_absolute(pointer_, now(), x, y, width_, height_);
        zwlr_virtual_pointer_v1_frame(pointer_);
    }

    void button(std::uint32_t code, bool pressed)
    {
        if (!pointer_) {
            org_kde_kwin_fake_input_button(fakeInput, code, pressed ? 1 : 0);
            return;
        }
        zwlr_virtual_pointer_v1_button(pointer_, now(), code, pressed ? 1 : 0);
        zwlr_virtual_pointer_v1_frame(pointer_);
    }

    // False where there is no keyboard to press it on.
    bool key(std::uint32_t code, bool pressed)
    {
        if (pointer_)
            return false;
        org_kde_kwin_fake_input_keyboard_key(fakeInput, code, pressed ? 1 : 0);
        return true;
    }

    void click(std::uint32_t code, int count)
    {
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                pause();
            button(code, true);
            pause();
            button(code, false);
        }
    }

    // Sends what is queued and waits until the compositor has handled it.
    bool sync() { return wl_display_roundtrip(display_) >= 0; }

private:
    // The events of a click are apart in time, as a person's are.
    void pause()
    {
        wl_display_flush(display_);
        std::this_thread::sleep_for(kClickGap);
    }

    wl_display* display_;
    zwlr_virtual_pointer_v1* pointer_ = nullptr;
    std::uint32_t width_;
    std::uint32_t height_;
};

// Does one command line; false when it is not one.
bool perform(Pointer& pointer, const std::string& line)
{
    std::istringstream words(line);
    std::string command;
    std::string name;
    std::uint32_t code = 0;
    words >> command;
    if (command == "move") {
        std::uint32_t x = 0;
        std::uint32_t y = 0;
        if (!(words >> x >> y))
            return false;
        pointer.move(x, y);
    } else if (command == "press" || command == "release") {
        if (!(words >> name) || !buttonCode(name, code))
            return false;
        pointer.button(code, command == "press");
    } else if (command == "click") {
        int count = 0;
        if (!(words >> name >> count) || !buttonCode(name, code) || count < 1)
            return false;
        pointer.click(code, count);
    } else if (command == "keydown" || command == "keyup") {
        if (!(words >> code) || !pointer.key(code, command == "keydown"))
            return false;
    } else {
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    const long width = argc == 3 ? std::strtol(argv[1], nullptr, 10) : 0;
    const long height = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 0;
    if (width <= 0 || height <= 0) {
        std::fputs("usage: mirelune-e2e-wlpointer WIDTH HEIGHT < commands\n", stderr);
        return 2;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fputs("cannot connect to the Wayland compositor\n", stderr);
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, nullptr);
    wl_display_roundtrip(display);
    if (!manager && !fakeInput) {
        std::fputs("the compositor has no virtual pointers (zwlr_virtual_pointer_manager_v1, "
                   "org_kde_kwin_fake_input)\n",
                   stderr);
        wl_display_disconnect(display);
        return 1;
    }
    Pointer pointer(display, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!perform(pointer, line)) {
            std::cout << "error: not a command: " << line << std::endl;
        } else if (pointer.sync()) {
            std::cout << "ok" << std::endl;
        } else {
            std::fputs("the connection to the compositor broke\n", stderr);
            return 1;
        }
    }
    wl_display_disconnect(display);
    return 0;
}
