#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <optional>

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
