#include "readings.h"

#include "files.h"
#include "textcodec.h"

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

// What KAKASI is given to read: kanji and the kana that tell how they read (笑う, 笑顔).
bool isReadable(QChar c)
{
    const char16_t u = c.unicode();
    return isKanji(c) || (u >= 0x3041 && u <= 0x30FF);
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

QString readAsKana(const QString& text, QByteArray narrow)
{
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
    // Only runs of kanji and kana go to KAKASI, and only what the code page holds: what else the
    // text has stays as it is. Braces and bars would read as KAKASI's choices, a broken byte
    // of the catalogue (a lead byte with no trail byte) would have it read past the text's
    // end, and a character beyond the code page would come back as a code of none.
    Choices choices;
    const auto read = [&choices](const QString& run, const QByteArray& narrow) {
        if (std::any_of(run.begin(), run.end(), isKanji))
            parse(readAsKana(run, narrow), choices);
        else
            choices.parts.push_back({run});
    };
    for (qsizetype from = 0; from < text.size();) {
        qsizetype to = from;
        while (to < text.size() && isReadable(text[to]))
            ++to;
        if (to == from) {
            choices.parts.push_back({text.sliced(from, 1)});
            ++from;
            continue;
        }
        const QString run = text.sliced(from, to - from);
        if (QByteArray narrow; toNarrowIfFits(run, narrow)) {
            read(run, narrow);
        } else {
            // A rare kanji beyond the code page: read around it.
            qsizetype start = 0;
            for (qsizetype i = 0; i <= run.size(); ++i) {
                if (i < run.size() && fitsCodePage(QStringView(run).sliced(i, 1)))
                    continue;
                if (i > start)
                    read(run.sliced(start, i - start),
                         toNarrow(QStringView(run).sliced(start, i - start)));
                if (i < run.size())
                    choices.parts.push_back({run.sliced(i, 1)});
                start = i + 1;
            }
        }
        from = to;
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
