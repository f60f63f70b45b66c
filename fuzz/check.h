#pragma once

#include <QByteArray>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

// A broken invariant is a finding like a crash: report it and abort, so libFuzzer keeps the input.
inline void check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// The application folder of this fuzzing process, reused by every input.
inline QString fuzzFolder() {
    static const QTemporaryDir dir;
    check(dir.isValid(), "temporary folder");
    return dir.path();
}

inline QByteArray inputBytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}
