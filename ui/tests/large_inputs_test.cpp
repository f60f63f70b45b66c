// Large and strange catalogues through the start-up: each loads or fails as a catalogue of its
// shape must, and none of them touches the favourites file. Time and peak memory are printed,
// not asserted.
#include "window.h"

#include <QElapsedTimer>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <random>
#include <string>

using namespace mirelune::ui;

namespace {

constexpr qsizetype kMiB = 1024 * 1024;
const QByteArray kMarkBytes(mirelune::kHeaderMarkLength, '*');

// A size in KiB from /proc/self/status: VmRSS now, or VmHWM, the high-water mark since the
// last reset (clear_refs 5 sets it back to the current size).
long statusKiB(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}
void resetResidentPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Whole copies of the piece, at least size bytes.
QByteArray repeated(const QByteArray& piece, qsizetype size)
{
    QByteArray bytes;
    bytes.reserve(size + piece.size());
    while (bytes.size() < size)
        bytes += piece;
    return bytes;
}

const QByteArray kKaomoji = mirelune::toNarrow(QStringLiteral(u"(´∀｀)ﾉ ｷﾀ━(ﾟ∀ﾟ)━! "));
// An entry of such a length that the full table below comes to about 50 MB.
const QByteArray kLongEntry =
    repeated(kKaomoji, 50 * 1000 * 1000 / (mirelune::kCategoryCount * 200));

QByteArray fullTable()
{
    QByteArray bytes;
    bytes.reserve(51 * 1000 * 1000);
    for (int c = 0; c < mirelune::kCategoryCount; ++c) {
        bytes += kMarkBytes + QByteArray::number(c) + "\r\n";
        for (int slot = 1; slot < mirelune::kSlotCount; ++slot)
            bytes += kLongEntry + "\r\n";
    }
    return bytes;
}

QByteArray randomBytes(qsizetype size)
{
    std::mt19937 random(6);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& b : bytes)
        b = char(random());
    return bytes;
}

QByteArray headers(int count, bool withEntries)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += kMarkBytes + QByteArray::number(i) + (withEntries ? "\r\nentry\r\n" : "\r\n");
    return bytes;
}

} // namespace

TEST_F(WindowTest, LargeAndStrangeCataloguesLoadOrFailAndNeverTouchTheFavourites)
{
    // Read at start-up but never written by it: CR, LF and NUL bytes stay exactly as they are.
    const char favouriteBytes[] = "A\r\n\\(^o^)/\x81\x60\rB\nC\0D\r\n";
    const QByteArray favourites(favouriteBytes, sizeof favouriteBytes - 1);
    const qsizetype tenMiB = 10 * kMiB;

    struct Case {
        const char* name;
        std::function<QByteArray()> decoded; // the catalogue's lines, before encoding
        int categories;                      // -1: the start-up fails
        int firstCategoryRows = 0;
        qsizetype firstRowLength = 0;
    };
    const Case cases[] = {
        {"50 MB, a full table of long entries", fullTable, mirelune::kCategoryCount, 200,
         mirelune::fromNarrow(kLongEntry).size()},
        {"50 MB of random bytes", [] { return randomBytes(50 * 1000 * 1000); }, -1},
        {"one 10 MiB line, a header", [&] { return kMarkBytes + repeated(kKaomoji, tenMiB); }, 1, 1,
         0},
        {"one 10 MiB line, no header", [&] { return repeated(kKaomoji, tenMiB); }, -1},
        {"a 10 MiB entry", [&] { return kMarkBytes + "N\r\n" + QByteArray(tenMiB, 'x') + "\r\nB"; },
         1, 2, tenMiB},
        {"NUL bytes in a name and in entries",
         [] { return kMarkBytes + QByteArray("N\0\r\nA\0B\r\n\0", 11); }, 1, 2, 3},
        {"a NUL inside the header mark",
         [] { return kMarkBytes.left(20) + QByteArray(1, '\0') + kMarkBytes.left(19) + "N\r\nA"; },
         -1},
        {"invalid code page 932 sequences",
         [] {
             // A lead byte before a line end, lone bytes no character starts with, an unmapped
             // pair and a lead byte at the very end: six entries, as there are six lines.
             return kMarkBytes +
                    "N\r\nA\x81\r\n\x81\nB\r\n\x80\xA0\xFD\xFE\xFF\r\n\x85\x40\r\nC\x81";
         },
         1, 6, 2},
        {"lone CR and lone LF line ends",
         [] { return kMarkBytes + "N\rA\nB\rC\n" + kMarkBytes + "M\nD"; }, 2, 3, 1},
        {"10,000 headers", [] { return headers(10000, false); }, 10000, 1, 0},
        {"10,000 headers with an entry each", [] { return headers(10000, true); }, -1},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        messages.clear();
        QFile::remove(folder.file("data"));
        {
            QByteArray bytes = c.decoded();
            mirelune::complementBytes(bytes);
            folder.write("data.hed", bytes);
        }
        folder.write("favorites.txt", favourites);

        malloc_trim(0); // what earlier cases freed no longer counts as resident
        const long startKiB = statusKiB("VmRSS");
        resetResidentPeak();
        QElapsedTimer timer;
        timer.start();
        const bool loaded = start();
        QStringList firstRows;
        if (loaded && window->Combo1->count() > 0) {
            window->Combo1->setCurrentIndex(0);
            window->Combo1_Click();
            firstRows = rows(window->List1);
        }
        const qint64 ms = timer.elapsed();
        const long peakKiB = statusKiB("VmHWM");
        std::printf("%-40s %-6s in %5lld ms, peak resident %5ld MiB (%+ld MiB over the start)\n",
                    c.name, loaded ? "loads" : "fails", static_cast<long long>(ms), peakKiB / 1024,
                    (peakKiB - startKiB) / 1024);

        EXPECT_EQ(folder.read("favorites.txt"), favourites);
        if (c.categories < 0) {
            EXPECT_FALSE(loaded);
            EXPECT_EQ(messages, std::vector<Message>({{"", kOkOnly, "エラー"}}));
            continue;
        }
        ASSERT_TRUE(loaded);
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(window->Combo1->count(), c.categories);
        EXPECT_EQ(rows(window->List2), QStringList({"A", QStringLiteral(u"\\(^o^)/～"), "B",
                                                    QString::fromLatin1("C\0D", 3)}));
        ASSERT_EQ(firstRows.size(), c.firstCategoryRows);
        EXPECT_EQ(firstRows.first().size(), c.firstRowLength);
        EXPECT_FALSE(folder.exists("data"));
    }
}
