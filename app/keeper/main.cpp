#include "keeper.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace mirelune::keeper {

namespace {

bool told = false;

// The whole of the standard input, or false when it is longer than kMaxText or unreadable.
bool readText(std::string& text)
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (text.size() + std::size_t(got) > kMaxText)
            return false;
        text.append(buffer, std::size_t(got));
    }
}

} // namespace

void tellHeld()
{
    if (told)
        return;
    told = true;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(3, &byte, 1);
    close(3);
}

} // namespace mirelune::keeper

int main(int argc, char* argv[])
{
    using namespace mirelune::keeper;
    // A reader that goes away mid-text must not end the keeper.
    std::signal(SIGPIPE, SIG_IGN);
    // Descriptor 3 stays the window's, or stands empty when there is none (the keeper run by
    // hand), so that no connection opened later takes its number.
    if (fcntl(3, F_GETFD) < 0) {
        const int empty = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (empty >= 0 && empty != 3) {
            dup2(empty, 3);
            close(empty);
        }
    }
    std::string text;
    if (argc != 2 || !readText(text))
        return 1;
    if (std::strcmp(argv[1], "x11") == 0)
        return keepOnX11(text);
    if (std::strcmp(argv[1], "wayland") == 0)
        return keepOnWayland(text);
    return 1;
}
