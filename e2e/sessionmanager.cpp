// mirelune-e2e-session: the least of an X session manager (XSMP over ICE), for one client.
// Prints "SESSION_MANAGER <address>" once it listens. When a line "logout" arrives on stdin, it
// asks the registered client to save for a shutdown, prints "saved" when the client is done,
// tells it to die, prints "died", and exits once the client has closed its connection.

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/select.h>
#include <unistd.h>
#include <vector>

namespace {

// Set by registerClient; while it is null a logout line is ignored and a broken connection does
// not end the program.
SmsConn client = nullptr;
// Callbacks only set this and closed; the loop in main reads them after message processing has
// returned.
bool saved = false;
bool closed = false;

// Flushes each line, since stdout into a pipe is block-buffered and a reader waiting for the line
// would hang.
void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// ICE frees the host name itself.
Bool acceptAnyHost(char*) { return True; }

// Runs from inside IceProcessMessages. previousId is null for a client with no earlier session,
// which free accepts; returning 0 instead would reject that id.
Status registerClient(SmsConn conn, SmPointer, char* previousId)
{
    std::free(previousId);
    client = conn;
    SmsRegisterClientReply(conn, SmsGenerateClientID(conn));
    say("registered");
    return 1;
}

// With one client there is no queue for the user's attention, so the request is granted at once.
// Without this answer a client that wants to ask something would never finish saving.
void interactRequest(SmsConn conn, SmPointer, int) { SmsInteract(conn); }
void interactDone(SmsConn, SmPointer, Bool) {}
void saveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
// Phase 2 normally waits for the other clients to finish phase 1; here there are none.
void saveYourselfPhase2Request(SmsConn conn, SmPointer) { SmsSaveYourselfPhase2(conn); }
void saveYourselfDone(SmsConn, SmPointer, Bool) { saved = true; }

// SmsCleanUp frees conn, so nothing may use it afterwards.
void closeConnection(SmsConn conn, SmPointer, int count, char** reasons)
{
    SmFreeReasons(count, reasons);
    SmsCleanUp(conn);
    closed = true;
}

// The callback owns both the array and each property in it, so both levels are freed and nothing
// is stored.
void setProperties(SmsConn, SmPointer, int count, SmProp** properties)
{
    for (int i = 0; i < count; ++i)
        SmFreeProperty(properties[i]);
    std::free(properties);
}

void deleteProperties(SmsConn, SmPointer, int count, char** names)
{
    for (int i = 0; i < count; ++i)
        std::free(names[i]);
    std::free(names);
}

// Reports zero properties, as setProperties keeps none.
void getProperties(SmsConn conn, SmPointer) { SmsReturnProperties(conn, 0, nullptr); }

// SMlib calls this when a client opens XSMP on an accepted connection. The mask has to name each
// callback filled in below; returning 1 accepts the client.
Status newClient(SmsConn, SmPointer, unsigned long* mask, SmsCallbacks* callbacks, char**)
{
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask |
            SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask |
            SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
    callbacks->register_client.callback = registerClient;
    callbacks->interact_request.callback = interactRequest;
    callbacks->interact_done.callback = interactDone;
    callbacks->save_yourself_request.callback = saveYourselfRequest;
    callbacks->save_yourself_phase2_request.callback = saveYourselfPhase2Request;
    callbacks->save_yourself_done.callback = saveYourselfDone;
    callbacks->close_connection.callback = closeConnection;
    callbacks->set_properties.callback = setProperties;
    callbacks->delete_properties.callback = deleteProperties;
    callbacks->get_properties.callback = getProperties;
    return 1;
}

} // namespace

int main()
{
    char error[256] = "";
    // XSMP must be registered with ICE before a client can connect and ask for it.
    if (!SmsInitialize("mirelune-e2e", "1", newClient, nullptr, acceptAnyHost, sizeof error,
                       error)) {
        std::fprintf(stderr, "SmsInitialize: %s\n", error);
        return 2;
    }
    int count = 0;
    IceListenObj* listeners = nullptr;
    if (!IceListenForConnections(&count, &listeners, sizeof error, error)) {
        std::fprintf(stderr, "IceListenForConnections: %s\n", error);
        return 2;
    }
    // Lets the ICE connection itself be set up without an authentication cookie; the same function
    // given to SmsInitialize covers the XSMP step.
    for (int i = 0; i < count; ++i)
        IceSetHostBasedAuthProc(listeners[i], acceptAnyHost);
    char* address = IceComposeNetworkIdList(count, listeners);
    say(std::string("SESSION_MANAGER ") + address);
    std::free(address);

    std::vector<IceConn> connections;
    bool loggingOut = false, died = false;
    while (!closed) {
        // select overwrites the set, so it is rebuilt on each pass.
        fd_set readable;
        FD_ZERO(&readable);
        int top = STDIN_FILENO;
        FD_SET(STDIN_FILENO, &readable);
        for (int i = 0; i < count; ++i) {
            const int fd = IceGetListenConnectionNumber(listeners[i]);
            FD_SET(fd, &readable);
            top = fd > top ? fd : top;
        }
        for (IceConn conn : connections) {
            FD_SET(IceConnectionNumber(conn), &readable);
            top = IceConnectionNumber(conn) > top ? IceConnectionNumber(conn) : top;
        }
        if (select(top + 1, &readable, nullptr, nullptr, nullptr) < 0)
            return 2;
        for (int i = 0; i < count; ++i) {
            if (!FD_ISSET(IceGetListenConnectionNumber(listeners[i]), &readable))
                continue;
            IceAcceptStatus status;
            // The handshake is not finished here: later IceProcessMessages calls complete it. The
            // new descriptor was not in the set, so its first turn comes on the next pass.
            if (IceConn conn = IceAcceptConnection(listeners[i], &status))
                connections.push_back(conn);
        }
        for (std::size_t i = 0; i < connections.size(); ++i) {
            if (!FD_ISSET(IceConnectionNumber(connections[i]), &readable))
                continue;
            if (IceProcessMessages(connections[i], nullptr, nullptr) == IceProcessMessagesIOError) {
                // The peer is gone, so the close must not wait to negotiate with it.
                IceSetShutdownNegotiation(connections[i], False);
                IceCloseConnection(connections[i]);
                connections.erase(connections.begin() + long(i));
                if (client)
                    closed = true; // the client went away without closing first
                // The erase shifted the later connections down by one; they are left to the next
                // pass, where select reports their unread data again.
                break;
            }
        }
        if (FD_ISSET(STDIN_FILENO, &readable)) {
            char line[64];
            if (!std::fgets(line, sizeof line, stdin))
                return 2;
            // The newline is part of the match, and a repeated logout does nothing.
            if (std::strcmp(line, "logout\n") == 0 && client && !loggingOut) {
                loggingOut = true;
                // Saves both global and local state, for a shutdown, with any interaction allowed
                // and no hurry.
                SmsSaveYourself(client, SmSaveBoth, True, SmInteractStyleAny, False);
            }
        }
        // died keeps SmsDie to a single call, since saved stays true while the loop waits for the
        // client to close.
        if (saved && !died) {
            say("saved");
            died = true;
            SmsDie(client);
            say("died");
        }
    }
    say("closed");
    IceFreeListenObjs(count, listeners);
    return 0;
}
