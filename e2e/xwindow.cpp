// mirelune-e2e-xwindow: what the end-to-end tests need from X that xdotool does not give.
//   close WINDOW   asks the window to close the way a window manager's close button does: a
//                  WM_PROTOCOLS client message carrying WM_DELETE_WINDOW (the window stays;
//                  the program decides). Fails when the window does not take that message.
//   title WINDOW   prints the window's WM_NAME and _NET_WM_NAME, one per line, each as
//                  "NAME ENCODING HEX": the text in UTF-8, in hex ("-" for none or empty).
//   owner SELECTION  prints the window that owns the selection (CLIPBOARD, CLIPBOARD_MANAGER),
//                  0 for none.
//   startup-info   prints every startup notification message sent to the screen from now on,
//                  one a line, after a first line "ready" once it listens; runs until killed.
//   paste SELECTION  asks for the selection's text (UTF8_STRING) and prints "asked" once the
//                  server has passed the request on to the owner, then the answer in hex ("-"
//                  for a refusal). Fails when no answer comes within 10 s.
//   keys TEXT      gives each character of TEXT that no key types a free key of its own, so
//                  that xdotool types TEXT without remapping a key between two characters.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <sys/select.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <clocale>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

namespace {

int closeWindow(Display* display, Window window)
{
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Atom* offered = nullptr;
    int count = 0;
    bool takesDelete = false;
    if (XGetWMProtocols(display, window, &offered, &count)) {
        for (int i = 0; i < count; ++i)
            takesDelete = takesDelete || offered[i] == deleteWindow;
        XFree(offered);
    }
    if (!takesDelete) {
        std::fprintf(stderr, "window 0x%lx does not take WM_DELETE_WINDOW\n", window);
        return 1;
    }
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    if (!XSendEvent(display, window, False, NoEventMask, &event))
        return 1;
    XSync(display, False);
    return 0;
}

// The property as UTF-8, whatever its encoding (STRING, COMPOUND_TEXT, UTF8_STRING).
void printProperty(Display* display, Window window, const char* name)
{
    const Atom property = XInternAtom(display, name, False);
    XTextProperty text;
    if (!XGetTextProperty(display, window, &text, property) || text.encoding == None) {
        std::printf("%s - -\n", name);
        return;
    }
    char* encoding = XGetAtomName(display, text.encoding);
    std::printf("%s %s ", name, encoding);
    XFree(encoding);
    char** list = nullptr;
    int count = 0;
    bool printed = false;
    if (text.nitems == 0) {
        // An empty property: an empty text.
    } else if (Xutf8TextPropertyToTextList(display, &text, &list, &count) >= Success && count > 0) {
        for (const char* c = list[0]; *c; ++c, printed = true)
            std::printf("%02x", static_cast<unsigned char>(*c));
        XFreeStringList(list);
    }
    std::printf(printed ? "\n" : "-\n");
    XFree(text.value);
}

int pasteSelection(Display* display, const char* selection)
{
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom property = XInternAtom(display, "_MIRELUNE_E2E_PASTE", False);
    XConvertSelection(display, XInternAtom(display, selection, False),
                      XInternAtom(display, "UTF8_STRING", False), property, window, CurrentTime);
    // Once the server has carried the request out, the owner has it (or its connection does).
    XSync(display, False);
    std::puts("asked");
    std::fflush(stdout);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != SelectionNotify)
                continue;
            if (event.xselection.property == None) {
                std::puts("-");
                return 0;
            }
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, window, property, 0, LONG_MAX / 4, True,
                                   AnyPropertyType, &type, &format, &count, &after,
                                   &data) != Success)
                return 1;
            for (unsigned long i = 0; i < count * (format / 8); ++i)
                std::printf("%02x", data[i]);
            std::puts("");
            XFree(data);
            return 0;
        }
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        timeval wait = {static_cast<time_t>(left.count() / 1000000),
                        static_cast<suseconds_t>(left.count() % 1000000)};
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(ConnectionNumber(display), &readable);
        select(ConnectionNumber(display) + 1, &readable, nullptr, nullptr, &wait);
    }
    std::fputs("no answer\n", stderr);
    return 1;
}

// xdotool types a character that no key has by binding it to a spare key just before its
// press and unbinding it after. A program that is behind reads the keyboard map only when it
// comes to the change, by then another character's or none, and the key types something else
// or nothing. Bound beforehand, and left so, the map a program reads is always this one.
int bindKeys(Display* display, const char* text)
{
    int first = 0, last = 0;
    XDisplayKeycodes(display, &first, &last);
    int perKeycode = 0;
    KeySym* map = XGetKeyboardMapping(display, KeyCode(first), last - first + 1, &perKeycode);
    std::vector<int> free;
    for (int code = first; code <= last; ++code) {
        bool empty = true;
        for (int level = 0; level < perKeycode; ++level)
            empty = empty && map[(code - first) * perKeycode + level] == NoSymbol;
        if (empty)
            free.push_back(code);
    }
    XFree(map);
    std::vector<KeySym> bound; // this map's own cache knows nothing of them yet
    std::mbstate_t state{};
    const char* end = text + std::strlen(text);
    for (const char* c = text; c < end;) {
        wchar_t character = 0;
        const std::size_t length = std::mbrtowc(&character, c, std::size_t(end - c), &state);
        if (length == 0 || length > std::size_t(end - c))
            return 1;
        c += length;
        const auto point = static_cast<unsigned long>(character);
        const KeySym keysym = point < 0x100 ? point : 0x1000000 | point;
        if (XKeysymToKeycode(display, keysym) != 0 ||
            std::find(bound.begin(), bound.end(), keysym) != bound.end())
            continue;
        if (free.empty()) {
            std::fputs("no free key left\n", stderr);
            return 1;
        }
        KeySym both[] = {keysym, keysym}; // with Shift and without
        XChangeKeyboardMapping(display, free.back(), 2, both, 1);
        free.pop_back();
        bound.push_back(keysym);
    }
    XSync(display, False);
    return 0;
}

int usage()
{
    std::fputs("usage: mirelune-e2e-xwindow close WINDOW\n"
               "       mirelune-e2e-xwindow title WINDOW\n"
               "       mirelune-e2e-xwindow owner SELECTION\n"
               "       mirelune-e2e-xwindow startup-info\n"
               "       mirelune-e2e-xwindow paste SELECTION\n"
               "       mirelune-e2e-xwindow keys TEXT\n",
               stderr);
    return 2;
}

// The messages come in 20-byte pieces, the first as _NET_STARTUP_INFO_BEGIN, the rest as
// _NET_STARTUP_INFO, each sender's pieces in order; a zero byte ends a message.
int printStartupInfo(Display* display)
{
    const Atom begin = XInternAtom(display, "_NET_STARTUP_INFO_BEGIN", False);
    const Atom more = XInternAtom(display, "_NET_STARTUP_INFO", False);
    XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
    XSync(display, False);
    std::puts("ready");
    std::fflush(stdout);
    std::map<Window, std::string> partial;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != ClientMessage || event.xclient.format != 8 ||
            (event.xclient.message_type != begin && event.xclient.message_type != more))
            continue;
        std::string& message = partial[event.xclient.window];
        if (event.xclient.message_type == begin)
            message.clear();
        const char* data = event.xclient.data.b;
        const void* zero = std::memchr(data, 0, 20);
        message.append(data, zero ? static_cast<const char*>(zero) - data : 20);
        if (zero) {
            std::printf("%s\n", message.c_str());
            std::fflush(stdout);
            message.clear();
        }
    }
}

} // namespace

int main(int argc, char* argv[])
{
    std::setlocale(LC_ALL, "C.UTF-8");
    if (argc == 2 && std::strcmp(argv[1], "startup-info") == 0) {
        Display* display = XOpenDisplay(nullptr);
        if (!display) {
            std::fputs("cannot open the display\n", stderr);
            return 1;
        }
        return printStartupInfo(display);
    }
    if (argc != 3)
        return usage();
    const bool owner = std::strcmp(argv[1], "owner") == 0;
    const bool paste = std::strcmp(argv[1], "paste") == 0;
    const bool keys = std::strcmp(argv[1], "keys") == 0;
    const bool named = owner || paste || keys; // a selection or a text, no window
    char* end = nullptr;
    const Window window = named ? 0 : std::strtoul(argv[2], &end, 0);
    if (!named && (*end != '\0' || window == 0))
        return usage();
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fputs("cannot open the display\n", stderr);
        return 1;
    }
    int status = 2;
    if (owner) {
        std::printf("%lu\n", XGetSelectionOwner(display, XInternAtom(display, argv[2], False)));
        status = 0;
    } else if (paste) {
        status = pasteSelection(display, argv[2]);
    } else if (keys) {
        status = bindKeys(display, argv[2]);
    } else if (std::strcmp(argv[1], "close") == 0) {
        status = closeWindow(display, window);
    } else if (std::strcmp(argv[1], "title") == 0) {
        printProperty(display, window, "WM_NAME");
        printProperty(display, window, "_NET_WM_NAME");
        status = 0;
    } else {
        usage();
    }
    XCloseDisplay(display);
    return status;
}
