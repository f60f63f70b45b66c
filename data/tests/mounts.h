#pragma once

// Small file systems for the tests that save onto a read-only folder or a full disk: mounted in
// a child process's own mount namespace, so they vanish with it and never reach the machine.

#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mounts {

// The mounts a test needs are not available here; the test is skipped with this reason.
struct CannotMount {
    std::string reason;
};

inline std::string lastError(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

inline void writeProcFile(const char* path, const std::string& text)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(text.c_str()) != qint64(text.size()))
        throw CannotMount{std::string(path) + ": " + file.errorString().toStdString()};
}

// Without the privilege for a mount namespace, a user namespace gives it, where the kernel
// allows.
inline void enterMountNamespace()
{
    if (unshare(CLONE_NEWNS) != 0) {
        const std::string uid = std::to_string(getuid()), gid = std::to_string(getgid());
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            throw CannotMount{lastError("unshare")};
        writeProcFile("/proc/self/setgroups", "deny");
        writeProcFile("/proc/self/uid_map", "0 " + uid + " 1");
        writeProcFile("/proc/self/gid_map", "0 " + gid + " 1");
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        throw CannotMount{lastError("making / private")};
}

// Read-only, even for root, which ignores file modes. A remount inside a user namespace must
// keep the flags the folder's own mount has.
inline void mountReadOnly(const QString& folder)
{
    const QByteArray path = folder.toLocal8Bit();
    struct statvfs fs;
    if (statvfs(path, &fs) != 0)
        throw CannotMount{lastError("statvfs")};
    unsigned long flags = MS_BIND | MS_REMOUNT | MS_RDONLY;
    for (auto [st, ms] : {std::pair{ST_NOSUID, MS_NOSUID},
                          {ST_NODEV, MS_NODEV},
                          {ST_NOEXEC, MS_NOEXEC},
                          {ST_NOATIME, MS_NOATIME},
                          {ST_NODIRATIME, MS_NODIRATIME},
                          {ST_RELATIME, MS_RELATIME}})
        if (fs.f_flag & st)
            flags |= ms;
    if (mount(path, path, nullptr, MS_BIND, nullptr) != 0)
        throw CannotMount{lastError("bind mount")};
    if (mount(nullptr, path, nullptr, flags, nullptr) != 0)
        throw CannotMount{lastError("read-only remount")};
}

inline void mountTinyTmpfs(const QString& folder, int kibibytes)
{
    const std::string options = "size=" + std::to_string(kibibytes) + "k";
    if (mount("tmpfs", folder.toLocal8Bit(), "tmpfs", 0, options.c_str()) != 0)
        throw CannotMount{lastError("tmpfs mount")};
}

// Fills the disk that holds the folder up to its last byte with a file of that name, then
// gives back `spare` bytes (whole blocks) of it.
inline void fillDisk(const QString& file, qint64 spare = 0)
{
    const QByteArray path = file.toLocal8Bit();
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error(lastError("filler"));
    static const char block[4096] = {};
    qint64 size = 0;
    for (size_t chunk = sizeof block; chunk > 0;) {
        const ssize_t n = write(fd, block, chunk);
        if (n > 0)
            size += n;
        else if (errno == ENOSPC)
            chunk /= 2;
        else
            throw std::runtime_error(lastError("filling the disk"));
    }
    if (spare > 0 && ftruncate(fd, std::max<qint64>(size - spare, 0)) != 0)
        throw std::runtime_error(lastError("giving back space"));
    close(fd);
}

// Runs the body in a child process with its own mount namespace and hands back what it
// returned. Empty when the mounts cannot be made here, with the reason in skipReason.
inline std::optional<QByteArray> inOwnMounts(const std::function<QByteArray()>& body,
                                             std::string& skipReason)
{
    int channel[2];
    if (pipe(channel) != 0)
        throw std::runtime_error(lastError("pipe"));
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        QByteArray message;
        QDataStream out(&message, QIODevice::WriteOnly);
        try {
            enterMountNamespace();
            out << QByteArray("outcome") << body();
        } catch (const CannotMount& cannot) {
            out << QByteArray("skip") << QString::fromStdString(cannot.reason);
        } catch (const std::exception& error) {
            out << QByteArray("error") << QString::fromUtf8(error.what());
        }
        for (qsizetype done = 0; done < message.size();) {
            const ssize_t n = write(channel[1], message.constData() + done, message.size() - done);
            if (n <= 0)
                _exit(2);
            done += n;
        }
        _exit(0); // no test-framework teardown in the child
    }
    close(channel[1]);
    QByteArray message;
    char buffer[65536];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, n);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

    QDataStream in(message);
    QByteArray kind;
    in >> kind;
    if (kind == "skip") {
        QString reason;
        in >> reason;
        skipReason = "cannot mount here (" + reason.toStdString() +
                     "); these tests need root or unprivileged user namespaces";
        return std::nullopt;
    }
    QByteArray outcome;
    if (kind == "error") {
        QString error;
        in >> error;
        ADD_FAILURE() << "in the child: " << error.toStdString();
    } else {
        EXPECT_EQ(kind, "outcome");
        in >> outcome;
    }
    return outcome;
}

} // namespace mounts
