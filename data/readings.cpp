#include "readings.h"

#include "files.h"

#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <dlfcn.h>
#include <optional>
#include <utility>

// A C library whose header does not say so. Only its function types are used: the library
// itself is loaded at the first reading.
extern "C" {
#include <libkakasi.h>
}

namespace mirelune {

namespace {

bool isKanji(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF) ||
           (u >= 0xF900 && u <= 0xFAFF) || u == u'々';
}

// The functions of the KAKASI library, loaded when the first text is read rather than with the
// program: every start-up would map it and resolve its symbols, and most never search. The
// name is the one of the library version whose header we are built with.
struct Kakasi {
    decltype(&kakasi_getopt_argv) start;
    decltype(&kakasi_do) read;
    decltype(&kakasi_free) free;
};

// Null when the library is not installed.
const Kakasi* kakasi()
{
    static const std::optional<Kakasi> library = []() -> std::optional<Kakasi> {
        void* handle = dlopen("libkakasi.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return std::nullopt;
        const auto function = [handle](const char* name) { return dlsym(handle, name); };
        const Kakasi loaded{
            reinterpret_cast<decltype(&kakasi_getopt_argv)>(function("kakasi_getopt_argv")),
            reinterpret_cast<decltype(&kakasi_do)>(function("kakasi_do")),
            reinterpret_cast<decltype(&kakasi_free)>(function("kakasi_free"))};
        if (!loaded.start || !loaded.read || !loaded.free)
            return std::nullopt;
        return loaded;
    }();
    return library ? &*library : nullptr;
}

// KAKASI ends the program when its dictionary is missing, so it is started only once both
// files are there, wherever the library will look: each has two variables, either of which it
// may read, and a default. Readings as hiragana (-JH), every reading of a word as {a|b} (-p),
// text in and out in Shift_JIS, which our code page extends.
bool kakasiReady()
{
    static const bool ready = [] {
        struct Dictionary {
            const char* variables[2];
            const char* fallback;
        };
        const Dictionary dictionaries[] = {
            {{"KANWADICTPATH", "KANWADICT"}, "/usr/share/kakasi/kanwadict"},
            {{"ITAIJIDICTPATH", "ITAIJIDICT"}, "/usr/share/kakasi/itaijidict"}};
        for (const Dictionary& d : dictionaries) {
            QStringList paths;
            for (const char* variable : d.variables) {
                if (qEnvironmentVariableIsSet(variable))
                    paths.append(qEnvironmentVariable(variable));
            }
            if (paths.isEmpty())
                paths.append(QString::fromLatin1(d.fallback));
            if (!std::all_of(paths.begin(), paths.end(), [](const QString& path) {
                    const QFileInfo file(path);
                    return file.isFile() && file.isReadable();
                }))
                return false;
        }
        const Kakasi* library = kakasi();
        if (!library)
            return false;
        char name[] = "kakasi", kanji[] = "-JH", all[] = "-p", in[] = "-isjis", out[] = "-osjis";
        char* argv[] = {name, kanji, all, in, out};
        return library->start(5, argv) == 0;
    }();
    return ready;
}

QString readAsKana(const QString& text)
{
    QByteArray narrow = toNarrow(text);
    char* read = kakasi()->read(narrow.data());
    if (!read)
        return text;
    const QString result = fromNarrow(read);
    kakasi()->free(read);
    return result;
}

// KAKASI's answer for a piece without braces or bars: literal text and {a|b|...} choices.
struct Choices {
    std::vector<QStringList> parts; // one string for literal text, several for a choice
    qsizetype most = 1;
};

void parse(const QString& answer, Choices& choices)
{
    qsizetype pos = 0;
    while (pos < answer.size()) {
        const qsizetype open = answer.indexOf(u'{', pos);
        const qsizetype close = open < 0 ? -1 : answer.indexOf(u'}', open);
        if (close < 0) {
            choices.parts.push_back({answer.sliced(pos)});
            return;
        }
        choices.parts.push_back({answer.sliced(pos, open - pos)});
        choices.parts.push_back(answer.sliced(open + 1, close - open - 1).split(u'|'));
        choices.most = std::max(choices.most, choices.parts.back().size());
        pos = close + 1;
    }
}

} // namespace

bool hasKanji(QStringView text) { return std::any_of(text.begin(), text.end(), isKanji); }

QStringList kanjiReadings(const QString& text)
{
    if (!hasKanji(text) || !kakasiReady())
        return {};
    // Braces and bars of the text itself would read as KAKASI's choices, and a broken byte
    // of the catalogue (a lead byte with no trail byte) would have it read past the text's end:
    // they stay literal, and the pieces between them are read one by one.
    Choices choices;
    qsizetype from = 0;
    for (qsizetype pos = 0; pos <= text.size(); ++pos) {
        if (pos < text.size() && !QStringView(u"{|}").contains(text[pos]) && !isEscapeAt(text, pos))
            continue;
        const QString piece = text.sliced(from, pos - from);
        if (std::any_of(piece.begin(), piece.end(), isKanji))
            parse(readAsKana(piece), choices);
        else
            choices.parts.push_back({piece});
        if (pos < text.size())
            choices.parts.push_back({text.sliced(pos, 1)});
        from = pos + 1;
    }
    QStringList spellings;
    for (qsizetype k = 0; k < choices.most; ++k) {
        QString spelling;
        for (const QStringList& part : choices.parts)
            spelling += part[std::min(k, part.size() - 1)];
        spellings.append(spelling);
    }
    return spellings;
}

} // namespace mirelune
