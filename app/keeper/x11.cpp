// The keeper on X11: owns CLIPBOARD through an unmapped window of its own and answers the
// requests for the text as the window's toolkit answered them.

#include "keeper.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace mirelune::keeper {

namespace {

// "STRING" is Latin-1: anything beyond it becomes '?', as the toolkit made it.
std::string asLatin1(std::string_view utf8)
{
    auto continues = [&](std::size_t i) {
        return i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80;
    };
    std::string latin1;
    latin1.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i++]);
        if (lead < 0x80) {
            latin1 += char(lead);
        } else if ((lead == 0xC2 || lead == 0xC3) && continues(i)) {
            latin1 += char(((lead & 0x03) << 6) | (static_cast<unsigned char>(utf8[i++]) & 0x3F));
        } else {
            // Beyond Latin-1: one '?' for the whole character, its continuation bytes with it.
            latin1 += '?';
            while (continues(i))
                ++i;
        }
    }
    return latin1;
}

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <typename T> Reply<T> own(T* reply) { return Reply<T>(reply, &std::free); }

enum Atom {
    Clipboard,
    Targets,
    Multiple,
    Timestamp,
    AtomPair,
    Integer,
    Utf8String,
    Text,
    PlainUtf8,
    Plain,
    Manager,
    SaveTargets,
    Scratch,
    AtomCount
};

constexpr const char* kAtomNames[AtomCount] = {
    "CLIPBOARD",
    "TARGETS",
    "MULTIPLE",
    "TIMESTAMP",
    "ATOM_PAIR",
    "INTEGER",
    "UTF8_STRING",
    "TEXT",
    "text/plain;charset=utf-8",
    "text/plain",
    "CLIPBOARD_MANAGER",
    "SAVE_TARGETS",
    "_MIRELUNE_KEEPER", // a property of the keeper's own window
};

class Keeper {
public:
    Keeper(xcb_connection_t* connection, const std::string& text)
        : c_(connection), utf8_(text), latin1_(asLatin1(text))
    {
    }

    int run();

private:
    bool internAtoms();
    xcb_timestamp_t serverTime();
    xcb_window_t owner(xcb_atom_t selection);
    bool convert(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property);
    bool convertMultiple(xcb_window_t requestor, xcb_atom_t property);
    void answer(const xcb_selection_request_event_t& request);
    void put(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type, int format,
             std::size_t count, const void* data)
    {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, type,
                            std::uint8_t(format), std::uint32_t(count), data);
    }

    xcb_connection_t* c_;
    const std::string& utf8_;
    const std::string latin1_;
    xcb_atom_t atoms_[AtomCount] = {};
    xcb_window_t window_ = XCB_NONE;
    xcb_timestamp_t since_ = XCB_CURRENT_TIME;
};

bool Keeper::internAtoms()
{
    xcb_intern_atom_cookie_t cookies[AtomCount];
    for (int i = 0; i < AtomCount; ++i)
        cookies[i] =
            xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(kAtomNames[i])), kAtomNames[i]);
    bool all = true;
    for (int i = 0; i < AtomCount; ++i) {
        auto reply = own(xcb_intern_atom_reply(c_, cookies[i], nullptr));
        atoms_[i] = reply ? reply->atom : XCB_NONE;
        all = all && reply;
    }
    return all;
}

// A time of the server's own for taking the selection, as the conventions want rather than
// CurrentTime: the time of an empty change to a property of the keeper's window.
xcb_timestamp_t Keeper::serverTime()
{
    xcb_change_property(c_, XCB_PROP_MODE_APPEND, window_, atoms_[Scratch], XCB_ATOM_STRING, 8, 0,
                        nullptr);
    xcb_flush(c_);
    while (auto event = own(xcb_wait_for_event(c_))) {
        if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
            const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event.get());
            if (notify->window == window_)
                return notify->time;
        }
    }
    return XCB_CURRENT_TIME;
}

xcb_window_t Keeper::owner(xcb_atom_t selection)
{
    auto reply =
        own(xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection), nullptr));
    return reply ? reply->owner : XCB_NONE;
}

// Writes the text in the target's form to the requestor's property; false for a target that
// is not served.
bool Keeper::convert(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property)
{
    if (target == atoms_[Targets]) {
        const xcb_atom_t targets[] = {atoms_[Utf8String], atoms_[PlainUtf8], atoms_[Plain],
                                      XCB_ATOM_STRING,    atoms_[Text],      atoms_[Targets],
                                      atoms_[Multiple],   atoms_[Timestamp]};
        put(requestor, property, XCB_ATOM_ATOM, 32, std::size(targets), targets);
    } else if (target == atoms_[Timestamp]) {
        put(requestor, property, atoms_[Integer], 32, 1, &since_);
    } else if (target == atoms_[Utf8String] || target == atoms_[PlainUtf8] ||
               target == atoms_[Plain]) {
        put(requestor, property, target, 8, utf8_.size(), utf8_.data());
    } else if (target == XCB_ATOM_STRING || target == atoms_[Text]) {
        // TEXT in Latin-1, as the toolkit answered it.
        put(requestor, property, XCB_ATOM_STRING, 8, latin1_.size(), latin1_.data());
    } else {
        return false;
    }
    return true;
}

// MULTIPLE: the property holds (target, property) pairs; each is converted, and a pair whose
// target is not served gets None for its property.
bool Keeper::convertMultiple(xcb_window_t requestor, xcb_atom_t property)
{
    auto reply = own(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, requestor, property, atoms_[AtomPair], 0, 1 << 16), nullptr));
    if (!reply || reply->format != 32 || reply->type == XCB_NONE)
        return false;
    const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    std::vector<xcb_atom_t> pairs(values, values + xcb_get_property_value_length(reply.get()) / 4);
    pairs.resize(pairs.size() & ~std::size_t(1));
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
        if (pairs[i] == atoms_[Multiple] || pairs[i + 1] == XCB_NONE ||
            !convert(requestor, pairs[i], pairs[i + 1]))
            pairs[i + 1] = XCB_NONE;
    }
    put(requestor, property, atoms_[AtomPair], 32, pairs.size(), pairs.data());
    return true;
}

void Keeper::answer(const xcb_selection_request_event_t& request)
{
    // An obsolete requestor names no property: the target is the property then.
    const xcb_atom_t property = request.property != XCB_NONE ? request.property : request.target;
    // Only CLIPBOARD, and only for a time at which the keeper held it.
    const bool ours = request.selection == atoms_[Clipboard] && request.owner == window_ &&
                      (request.time == XCB_CURRENT_TIME || request.time >= since_);
    bool done = false;
    if (ours) {
        done = request.target == atoms_[Multiple] && request.property != XCB_NONE
                   ? convertMultiple(request.requestor, property)
                   : convert(request.requestor, request.target, property);
    }
    xcb_selection_notify_event_t notify = {};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = done ? property : XCB_NONE;
    xcb_send_event(c_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notify));
    xcb_flush(c_);
}

int Keeper::run()
{
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    if (!screen || !internAtoms())
        return 1;
    // The text goes in one property change; a longer one than the server takes in a request
    // would need the incremental transfer, and is declined.
    const std::size_t maxRequest = std::size_t(xcb_get_maximum_request_length(c_)) * 4;
    if (utf8_.size() + sizeof(xcb_change_property_request_t) > maxRequest)
        return 1;

    window_ = xcb_generate_id(c_);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK, &events);
    since_ = serverTime();
    if (since_ == XCB_CURRENT_TIME)
        return 1;
    xcb_set_selection_owner(c_, window_, atoms_[Clipboard], since_);
    if (owner(atoms_[Clipboard]) != window_)
        return 1;
    tellHeld();

    // A clipboard manager is asked to take the text over, as the toolkit asks it at a
    // program's end; once it has, the keeper ends and the manager keeps the clipboard. Until
    // then, and where it declines or never answers, the keeper serves it itself.
    if (owner(atoms_[Manager]) != XCB_NONE) {
        xcb_delete_property(c_, window_, atoms_[Scratch]);
        xcb_convert_selection(c_, window_, atoms_[Manager], atoms_[SaveTargets], atoms_[Scratch],
                              since_);
        xcb_flush(c_);
    }

    while (auto event = own(xcb_wait_for_event(c_))) {
        switch (event->response_type & 0x7F) {
        case XCB_SELECTION_REQUEST:
            answer(*reinterpret_cast<xcb_selection_request_event_t*>(event.get()));
            break;
        case XCB_SELECTION_CLEAR:
            if (reinterpret_cast<xcb_selection_clear_event_t*>(event.get())->selection ==
                atoms_[Clipboard])
                return 0;
            break;
        case XCB_SELECTION_NOTIFY: {
            const auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event.get());
            if (notify->selection == atoms_[Manager] && notify->property != XCB_NONE)
                return 0;
            break;
        }
        default:
            break; // errors for requestors that went away, property changes of its own
        }
    }
    return 0; // the display went away
}

} // namespace

int keepOnX11(const std::string& text)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    int status = 1;
    if (!xcb_connection_has_error(connection)) {
        status = Keeper(connection, text).run();
        // The server drops what is still unread of a connection that closes, and the last
        // answers may be among it: a requestor would wait for them forever. A round trip
        // first has the server carry out every answer sent.
        own(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    xcb_disconnect(connection);
    return status;
}

} // namespace mirelune::keeper
