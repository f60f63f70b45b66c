#pragma once

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

// A broken invariant is a finding like a crash: report it and abort, so libFuzzer keeps the input.
inline void check(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// The application folder of this fuzzing process, reused by every input.
inline QString fuzzFolder()
{
    static const QTemporaryDir dir;
    check(dir.isValid(), "temporary folder");
    return dir.path();
}

inline QByteArray inputBytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// A text's lines the plainest way: CR LF, a lone CR and a lone LF each end one, and the last
// needs none. The targets hold the readers against it.
inline QStringList plainLines(const QString& text)
{
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n') {
            line.append(c);
            continue;
        }
        lines.append(line);
        line.clear();
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}
