#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "data/failure.h"

// A fresh application folder for one test.
class TempFolder {
public:
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }
    bool exists(const QString& name) const { return QFile::exists(file(name)); }

    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile f(file(name));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            qFatal("cannot write test fixture");
    }

    QByteArray read(const QString& name) const
    {
        QFile f(file(name));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return f.readAll();
    }

private:
    QTemporaryDir dir_;
};

// The failure code an operation throws, 0 when it succeeds.
inline int failureCode(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const mirelune::Failure& failure) {
        return failure.code();
    }
    return 0;
}

// Favourites whose file is exactly `bytes` long (3 or more): lines of 64 bytes, the last of 3
// to 66.
inline QStringList favouritesOfSize(qsizetype bytes)
{
    QStringList rows;
    for (int i = 0; bytes > 66; bytes -= 64, ++i)
        rows.append(QStringLiteral("%1").arg(i, 62, 10, QLatin1Char('x')));
    rows.append(QString(bytes - 2, u'y'));
    return rows;
}

// Sets an environment variable (or unsets it, for nullopt) for one test.
class Env {
public:
    Env(const char* name, std::optional<QString> value) : name_(name), old_(qgetenv(name))
    {
        had_ = qEnvironmentVariableIsSet(name);
        if (value)
            qputenv(name, value->toLocal8Bit());
        else
            qunsetenv(name);
    }
    Env(const Env&) = delete;
    Env& operator=(const Env&) = delete;
    ~Env()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    QByteArray old_;
    bool had_ = false;
};

// A FIFO at the path for the guard's life. Should a test's code wait on it, a writer opens it
// after a few seconds and lets the wait end, so that the test fails instead of hanging.
class FifoGuard {
public:
    explicit FifoGuard(const QString& path) : path_(QFile::encodeName(path))
    {
        if (::mkfifo(path_.constData(), 0600) != 0)
            qFatal("cannot make a FIFO");
        writer_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            if (done_.wait_for(lock, std::chrono::seconds(5), [this] { return released_; }))
                return;
            // A reader blocked in open() or read() gets a writer and then the end of the file.
            for (int i = 0; i < 50 && !released_; ++i) {
                const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    ::close(fd);
                    break;
                }
                done_.wait_for(lock, std::chrono::milliseconds(100));
            }
        });
    }
    FifoGuard(const FifoGuard&) = delete;
    FifoGuard& operator=(const FifoGuard&) = delete;
    ~FifoGuard()
    {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        done_.notify_all();
        writer_.join();
    }

private:
    QByteArray path_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool released_ = false;
    std::thread writer_;
};

// A file of the size that takes no room on the disk: a hole after the bytes it starts with.
inline void writeSparse(const QString& path, const QByteArray& start, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(start) != start.size() ||
        !f.resize(size))
        qFatal("cannot make a sparse file");
}
