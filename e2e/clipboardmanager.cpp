// mirelune-e2e-clipboardmanager: a clipboard manager of the kind the desktops run, for the
// tests of the clipboard at the program's end. It owns CLIPBOARD_MANAGER; asked to save the
// clipboard (SAVE_TARGETS), it answers only once a line arrives on its input, as a manager that
// is slow to answer would. On "go" it then fetches the targets and the UTF-8 text through
// MULTIPLE, tells the owner it has them, and takes CLIPBOARD itself as soon as the owner is
// gone, serving the text from then on; on any other line it declines.
//
// Its output, one line each: "ready WINDOW" once it owns CLIPBOARD_MANAGER, "asked" at the
// request to save, "saved HEX" with the text it saved or "declined", "owner" once it owns
// CLIPBOARD.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

Display* display;
Window window;
Atom clipboard, manager, saveTargets, targets, multiple, atomPair, utf8, pairsProperty,
    textProperty;

void reply(const XSelectionRequestEvent& request, Atom property)
{
    XEvent notify = {};
    notify.xselection.type = SelectionNotify;
    notify.xselection.requestor = request.requestor;
    notify.xselection.selection = request.selection;
    notify.xselection.target = request.target;
    notify.xselection.property = property;
    notify.xselection.time = request.time;
    XSendEvent(display, request.requestor, False, NoEventMask, &notify);
    XFlush(display);
}

std::string readProperty(Atom property)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string value;
    if (XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
        value.assign(reinterpret_cast<char*>(data), count * (format == 32 ? sizeof(long) : 1));
        XFree(data);
    }
    return value;
}

} // namespace

int main()
{
    display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    auto atom = [](const char* name) { return XInternAtom(display, name, False); };
    clipboard = atom("CLIPBOARD");
    manager = atom("CLIPBOARD_MANAGER");
    saveTargets = atom("SAVE_TARGETS");
    targets = atom("TARGETS");
    multiple = atom("MULTIPLE");
    atomPair = atom("ATOM_PAIR");
    utf8 = atom("UTF8_STRING");
    pairsProperty = atom("E2E_PAIRS");
    textProperty = atom("E2E_TEXT");
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, manager, window, CurrentTime);
    if (XGetSelectionOwner(display, manager) != window)
        return 1;
    std::printf("ready %lu\n", window);
    std::fflush(stdout);

    XSelectionRequestEvent asked = {};
    bool waiting = false; // asked, and not yet told to answer
    std::string saved;
    bool owner = false, told = false, go = false;
    // Once both asked and told: fetches the text, or declines.
    auto answer = [&] {
        if (go) {
            XConvertSelection(display, clipboard, targets, targets, window, CurrentTime);
        } else {
            reply(asked, None);
            waiting = false;
            std::printf("declined\n");
            std::fflush(stdout);
        }
    };
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        if (!XPending(display)) {
            // Watches for the owner to go, once the text is saved.
            if (poll(fds, told || owner ? 1 : 2, saved.empty() || owner ? -1 : 50) < 0)
                return 1;
            if (fds[1].revents && !told) {
                char line[64];
                if (read(STDIN_FILENO, line, sizeof line) <= 0)
                    return 0;
                told = true;
                go = std::string(line, 2) == "go";
                if (waiting)
                    answer();
                XFlush(display);
            }
            if (!saved.empty() && !owner && XGetSelectionOwner(display, clipboard) == None) {
                XSetSelectionOwner(display, clipboard, window, CurrentTime);
                owner = XGetSelectionOwner(display, clipboard) == window;
                std::printf(owner ? "owner\n" : "not owner\n");
                std::fflush(stdout);
            }
            if (!XPending(display))
                continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionRequest) {
            const XSelectionRequestEvent& request = event.xselectionrequest;
            if (request.selection == manager && request.target == saveTargets) {
                asked = request;
                waiting = true;
                std::printf("asked\n");
                std::fflush(stdout);
                if (told)
                    answer();
            } else if (request.selection == clipboard && owner && request.target == utf8) {
                XChangeProperty(
                    display, request.requestor, request.property, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(saved.data()), int(saved.size()));
                reply(request, request.property);
            } else {
                reply(request, None);
            }
        } else if (event.type == SelectionNotify && event.xselection.property != None) {
            if (event.xselection.target == targets) {
                // The text in UTF-8, asked for through MULTIPLE as the desktops' managers ask.
                readProperty(targets);
                const long pairs[] = {long(utf8), long(textProperty)};
                XChangeProperty(display, window, pairsProperty, atomPair, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(pairs), 2);
                XConvertSelection(display, clipboard, multiple, pairsProperty, window, CurrentTime);
            } else if (event.xselection.target == multiple) {
                saved = readProperty(textProperty);
                std::printf("saved ");
                for (unsigned char c : saved)
                    std::printf("%02x", c);
                std::printf("\n");
                std::fflush(stdout);
                reply(asked, asked.property);
                waiting = false;
            }
        }
    }
}
