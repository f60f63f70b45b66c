#pragma once

namespace mirelune {

// The system calls by which a save makes its new file durable and puts it in place of the old
// one. The save makes them through this table, so that tests can put in their own to make one
// fail and to see the order they come in.
struct SaveCalls {
    int (*fdatasync)(int fd);
    int (*close)(int fd);
    int (*renameat)(int fromFolder, const char* from, int toFolder, const char* to);
};

// The table in use; the system's own calls unless a test changed it.
SaveCalls& saveCalls();

} // namespace mirelune
