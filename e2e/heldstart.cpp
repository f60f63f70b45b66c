// mirelune-e2e-heldstart: stands in for a program under the program's own name, so that a test
// can line up what happens around that program's start. It stops itself at once; once
// continued, it runs the program beside it whose name is its own with ".held" after it, with
// the same arguments, descriptors and process id.

#include <csignal>
#include <string>
#include <unistd.h>

int main(int, char* argv[])
{
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self);
    if (length <= 0 || std::size_t(length) == sizeof self)
        return 127;
    const std::string held = std::string(self, std::size_t(length)) + ".held";
    raise(SIGSTOP);
    execv(held.c_str(), argv);
    return 127;
}
