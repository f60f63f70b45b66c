// The inner figures of the picker, each beside its floor: the least the same work can cost.
//   decode+load  decode data.hed, load the table, remove the decoded copy, as the start-up does;
//                floor: read data.hed once, complement it and convert it from code page 932 once
//   pick         MainWindow::Combo1_Click on a category of 200 entries (clear and fill);
//                floor: one addItems of the same 200 strings into an empty, plain QListWidget;
//                for reference, both again with the layout and paint that follow included
//   save         writeFavourites of 10,000 rows; floor: write the same bytes to a file once,
//                flush included
//   read         readFavouritesFile of 10,000 rows, in code page 932 and in UTF-8, as the
//                start-up reads them (the encoding told, the rows split); floor: read the same
//                file and convert it once from the encoding known
//   claim        FolderClaim::take on an unclaimed folder, as every first start does, in the
//                user's runtime folder; no floor, it has to stay well under a millisecond
//   search       SearchIndex::find for one keystroke over the full catalogue (101 x 200), the
//                query taken in turn from a few; floor: QString::contains of the same query in
//                each of the same 20,200 texts, unfolded; and the same for a query that every
//                text holds
//   words        the same keystrokes, and words people type (kana, kanji, inflected, romaji),
//                with words for every category (bench/fixture.h); floor as for search
//   index        making the search index, kanji readings included, as the first Ctrl+F does,
//                without and with the words (read from their file); floor: reading the same
//                texts out of the table
// Floor and figure repetitions are interleaved at random (noise weighs on both alike); the
// summary compares their medians and prints "TABLE|" lines for bench/run.sh.

#include "app/folderclaim.h"
#include "bench/fixture.h"
#include "data/catalogue.h"
#include "data/favourites.h"
#include "data/files.h"
#include "data/readings.h"
#include "data/search.h"
#include "data/words.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unistd.h>

using namespace mirelune;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSavedFavourites = 10000;
constexpr int kPickedCategories[2] = {10, 11};

QTemporaryDir* folder = nullptr;

double seconds(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double>(end - start).count();
}

void BM_DecodeLoadFloor(benchmark::State& state)
{
    const QString catalogue = catalogueFile(folder->path());
    for (auto _ : state) {
        QByteArray bytes = readFileBytes(catalogue);
        complementBytes(bytes);
        QString text = fromNarrow(bytes);
        benchmark::DoNotOptimize(text.data());
    }
}

// The same catalogue in UTF-8, as the catalogue tool writes one whose faces code page 932
// cannot hold: after a byte-order mark.
QString utf8Folder() { return folder->filePath(QStringLiteral("utf8")); }

void BM_DecodeLoadUtf8Floor(benchmark::State& state)
{
    const QString catalogue = catalogueFile(utf8Folder());
    for (auto _ : state) {
        QByteArray bytes = readFileBytes(catalogue);
        complementBytes(bytes);
        QString text = QString::fromUtf8(QByteArrayView(bytes).sliced(3));
        benchmark::DoNotOptimize(text.data());
    }
}

void decodeLoad(benchmark::State& state, const QString& from)
{
    const QString catalogue = catalogueFile(from);
    const QString decoded = decodedFile(from);
    std::optional<CatalogueTable> table;
    for (auto _ : state) {
        // The window owns its table from the start and keeps it to the end: making and freeing
        // it is no part of the load.
        state.PauseTiming();
        table.emplace();
        state.ResumeTiming();
        decodeCatalogue(catalogue, decoded);
        QStringList names = loadTable(decoded, *table);
        removeDecodedFile(decoded);
        benchmark::DoNotOptimize(names.data());
    }
}

void BM_DecodeLoad(benchmark::State& state) { decodeLoad(state, folder->path()); }
void BM_DecodeLoadUtf8(benchmark::State& state) { decodeLoad(state, utf8Folder()); }

// laidOut: the time taken includes laying the rows out and painting the list, as the event
// loop does right after the fill.
void pickFloor(benchmark::State& state, bool laidOut)
{
    const QStringList entries[2] = {bench::categoryEntries(kPickedCategories[0]),
                                    bench::categoryEntries(kPickedCategories[1])};
    QListWidget list;
    list.resize(166, 184);
    list.show();
    int which = 0;
    for (auto _ : state) {
        list.clear();
        QCoreApplication::processEvents();
        const Clock::time_point start = Clock::now();
        list.addItems(entries[which]);
        if (laidOut)
            QCoreApplication::processEvents();
        state.SetIterationTime(seconds(start, Clock::now()));
        which ^= 1;
    }
}

void pick(benchmark::State& state, bool laidOut)
{
    ui::MainWindow window(folder->path());
    if (!window.main_Load()) {
        state.SkipWithError("the window did not start");
        return;
    }
    ui::showCentred(window);
    int which = 0;
    for (auto _ : state) {
        // The list shows the other category, laid out, as when the user picks again.
        window.Combo1->setCurrentIndex(kPickedCategories[which]);
        QCoreApplication::processEvents();
        const Clock::time_point start = Clock::now();
        window.Combo1_Click();
        if (laidOut)
            QCoreApplication::processEvents();
        state.SetIterationTime(seconds(start, Clock::now()));
        which ^= 1;
    }
    if (window.List1->listCount() != bench::kEntriesPerCategory)
        state.SkipWithError("the item list does not hold the category");
}

void BM_PickFloor(benchmark::State& state) { pickFloor(state, false); }
void BM_Pick(benchmark::State& state) { pick(state, false); }
void BM_PickShownFloor(benchmark::State& state) { pickFloor(state, true); }
void BM_PickShown(benchmark::State& state) { pick(state, true); }

// Keystrokes a user might make: a face's part, half-width kana, a category's name in hiragana
// (which finds twelve whole categories), a number.
const QString kQueries[] = {QStringLiteral(u"ω"), QStringLiteral(u"∀ﾟ"), QStringLiteral(u"ｵﾊﾖｳ"),
                            QStringLiteral(u"かてごり1"), QStringLiteral(u"42-7")};
// What people type for a meaning: a word, its start, inflected forms, romaji and one kana.
const QString kWordQueries[] = {
    QStringLiteral(u"ω"),         QStringLiteral(u"∀ﾟ"),       QStringLiteral(u"ｵﾊﾖｳ"),
    QStringLiteral(u"かてごり1"), QStringLiteral(u"42-7"),     QStringLiteral(u"えがお"),
    QStringLiteral(u"えが"),      QStringLiteral(u"ないてる"), QStringLiteral(u"泣いた"),
    QStringLiteral(u"かなしみ"),  QStringLiteral(u"neko"),     QStringLiteral(u"arigatou"),
    QStringLiteral(u"か"),
};

// The full catalogue's table, loaded as the start-up loads it, and its category names.
struct Loaded {
    CatalogueTable table;
    QStringList names;
};

const Loaded& loaded()
{
    static const Loaded catalogue = [] {
        Loaded l;
        decodeCatalogue(catalogueFile(folder->path()), decodedFile(folder->path()));
        l.names = loadTable(decodedFile(folder->path()), l.table);
        removeDecodedFile(decodedFile(folder->path()));
        return l;
    }();
    return catalogue;
}

QStringList allEntries()
{
    QStringList texts;
    for (int c = 0; c < kCategoryCount; ++c)
        texts += visibleEntries(loaded().table, c);
    return texts;
}

// Every one of the full catalogue's texts has a space: the most a keystroke can find.
const QString kEverything[] = {QStringLiteral(u" ")};

void searchFloor(benchmark::State& state, std::span<const QString> queries)
{
    const QStringList texts = allEntries();
    std::size_t query = 0;
    for (auto _ : state) {
        QStringList found;
        for (const QString& text : texts) {
            if (text.contains(queries[query]))
                found.append(text);
        }
        benchmark::DoNotOptimize(found.data());
        query = (query + 1) % queries.size();
    }
}

void search(benchmark::State& state, std::span<const QString> queries, const WordList& words = {})
{
    const SearchIndex index(loaded().table, loaded().names, kanjiReadings, words);
    std::size_t query = 0;
    for (auto _ : state) {
        QStringList found = index.find(queries[query]);
        benchmark::DoNotOptimize(found.data());
        query = (query + 1) % queries.size();
    }
    if (index.find(QStringLiteral(u"かてごり1")).size() != 12 * bench::kEntriesPerCategory ||
        index.find(kEverything[0]).size() != kCategoryCount * bench::kEntriesPerCategory)
        state.SkipWithError("the search does not find what the catalogue holds");
}

void BM_SearchFloor(benchmark::State& state) { searchFloor(state, kQueries); }
void BM_Search(benchmark::State& state) { search(state, kQueries); }
void BM_SearchEverythingFloor(benchmark::State& state) { searchFloor(state, kEverything); }
void BM_SearchEverything(benchmark::State& state) { search(state, kEverything); }
void BM_SearchWordsFloor(benchmark::State& state) { searchFloor(state, kWordQueries); }
void BM_SearchWords(benchmark::State& state)
{
    search(state, kWordQueries, parseWords(bench::wordsText()));
}

void BM_SearchIndexFloor(benchmark::State& state)
{
    for (auto _ : state) {
        QStringList texts = allEntries();
        benchmark::DoNotOptimize(texts.data());
    }
}

void BM_SearchIndex(benchmark::State& state)
{
    for (auto _ : state) {
        const SearchIndex index(loaded().table, loaded().names, kanjiReadings);
        benchmark::DoNotOptimize(&index);
    }
}

void BM_SearchIndexWords(benchmark::State& state)
{
    const QString words = wordsFile(catalogueFile(folder->path()));
    for (auto _ : state) {
        const SearchIndex index(loaded().table, loaded().names, kanjiReadings, wordsOrNone(words));
        benchmark::DoNotOptimize(&index);
    }
}

QByteArray savedBytes(const QStringList& rows)
{
    QString text;
    for (const QString& row : rows)
        text += row + QStringLiteral("\r\n");
    return toNarrow(text);
}

// The same bytes written to a file once, flushed, and synced to disk as well when told.
void writeOnce(benchmark::State& state, const QString& name, bool sync)
{
    const QByteArray bytes = savedBytes(bench::favouriteRows(kSavedFavourites));
    const QString path = folder->filePath(name);
    for (auto _ : state) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(bytes) != bytes.size() || !file.flush() ||
            (sync && fdatasync(file.handle()) != 0)) {
            state.SkipWithError("cannot write the floor file");
            break;
        }
    }
}

void BM_SaveFloor(benchmark::State& state) { writeOnce(state, QStringLiteral("floor.txt"), false); }

// Not a target: the save syncs its temporary file to disk before it replaces the old one (that
// is what keeps the old favourites through a crash), which the plain floor does not.
void BM_SaveFloorSynced(benchmark::State& state)
{
    writeOnce(state, QStringLiteral("floor-synced.txt"), true);
}

void BM_Save(benchmark::State& state)
{
    const QStringList rows = bench::favouriteRows(kSavedFavourites);
    const QString path = favouritesFile(folder->path());
    for (auto _ : state)
        writeFavourites(path, rows);
    if (readFileBytes(path) != savedBytes(rows))
        state.SkipWithError("the saved file differs from the floor's bytes");
}

// 10,000 favourites in the file, in code page 932 with CR LF or in UTF-8 with LF.
QString favouritesInFile(bool utf8)
{
    const QStringList rows = bench::favouriteRows(kSavedFavourites);
    const QString path = folder->filePath(utf8 ? "read-utf8.txt" : "read-932.txt");
    if (!QFile::exists(path))
        writeFileBytes(path, utf8 ? (rows.join(u'\n') + u'\n').toUtf8() : savedBytes(rows));
    return path;
}

// The least a read can do: the bytes read once and converted once, from the encoding known.
void readFloor(benchmark::State& state, bool utf8)
{
    const QString path = favouritesInFile(utf8);
    for (auto _ : state) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("cannot read the favourites");
            break;
        }
        QStringDecoder decoder =
            utf8 ? QStringDecoder(QStringConverter::Utf8) : QStringDecoder("CP932");
        const QString text = decoder(file.readAll());
        benchmark::DoNotOptimize(text.constData());
    }
}

// The read at start-up, which also tells the encoding and splits the rows.
void read(benchmark::State& state, bool utf8)
{
    const QString path = favouritesInFile(utf8);
    for (auto _ : state) {
        const FavouritesFile file = readFavouritesFile(path);
        benchmark::DoNotOptimize(file.rows.constData());
    }
    if (readFavourites(path) != bench::favouriteRows(kSavedFavourites))
        state.SkipWithError("the rows read are not the rows saved");
}

void BM_ReadCodePageFloor(benchmark::State& state) { readFloor(state, false); }
void BM_ReadCodePage(benchmark::State& state) { read(state, false); }
void BM_ReadUtf8Floor(benchmark::State& state) { readFloor(state, true); }
void BM_ReadUtf8(benchmark::State& state) { read(state, true); }

void BM_Claim(benchmark::State& state)
{
    for (auto _ : state) {
        app::FolderClaim claim;
        const Clock::time_point start = Clock::now();
        const bool taken = claim.take(folder->path());
        state.SetIterationTime(seconds(start, Clock::now()));
        if (!taken) {
            state.SkipWithError("the folder was claimed already");
            break;
        }
    }
}

BENCHMARK(BM_DecodeLoadFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeLoadUtf8Floor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeLoadUtf8)->Unit(benchmark::kMicrosecond);
// A fixed number of iterations: each one also lays the list out, untimed, which would otherwise
// stretch a run to many minutes before the timed part adds up to the minimum time.
constexpr int kPickIterations = 2000;
BENCHMARK(BM_PickFloor)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(kPickIterations);
BENCHMARK(BM_Pick)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(kPickIterations);
BENCHMARK(BM_PickShownFloor)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_PickShown)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_SaveFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveFloorSynced)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Save)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadCodePageFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadCodePage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadUtf8Floor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadUtf8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Claim)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_SearchFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Search)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchEverythingFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchEverything)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchWordsFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchWords)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchIndexFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchIndex)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchIndexWords)->Unit(benchmark::kMicrosecond);

struct Figure {
    const char* name;
    const char* floor;
    const char* figure;
    double target;  // the most the ratio may be; 0: none
    double limitUs; // the most the median may take; 0: none (neither: shown for reference)
};

const Figure kFigures[] = {
    {"decode+load of the full catalogue", "BM_DecodeLoadFloor", "BM_DecodeLoad", 3.0, 0},
    {"decode+load of the full catalogue in UTF-8", "BM_DecodeLoadUtf8Floor", "BM_DecodeLoadUtf8",
     3.0, 0},
    {"pick a category of 200 entries", "BM_PickFloor", "BM_Pick", 1.2, 0},
    {"pick a category of 200 entries, laid out and painted", "BM_PickShownFloor", "BM_PickShown", 0,
     0},
    {"save 10,000 favourites", "BM_SaveFloor", "BM_Save", 2.0, 0},
    {"save 10,000 favourites, floor synced to disk too", "BM_SaveFloorSynced", "BM_Save", 0, 0},
    {"read 10,000 favourites, code page 932", "BM_ReadCodePageFloor", "BM_ReadCodePage", 0, 0},
    {"read 10,000 favourites, UTF-8", "BM_ReadUtf8Floor", "BM_ReadUtf8", 0, 0},
    {"search one keystroke, full catalogue", "BM_SearchFloor", "BM_Search", 0, 2000},
    {"search one keystroke that finds all 20,200", "BM_SearchEverythingFloor",
     "BM_SearchEverything", 0, 2000},
    {"search one keystroke, full catalogue with words", "BM_SearchWordsFloor", "BM_SearchWords", 0,
     2000},
    {"make the search index (first Ctrl+F)", "BM_SearchIndexFloor", "BM_SearchIndex", 0, 0},
    {"make the search index with words (first Ctrl+F)", "BM_SearchIndexFloor",
     "BM_SearchIndexWords", 0, 0},
};

// Shows what the console reporter shows, and keeps each benchmark's median.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" &&
                !run.error_occurred)
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
    }

    std::map<std::string, double> medians; // microseconds
};

std::string formatTime(double us)
{
    char text[32];
    if (us >= 1000)
        std::snprintf(text, sizeof text, "%.2f ms", us / 1000);
    else
        std::snprintf(text, sizeof text, "%.1f µs", us);
    return text;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // Repetitions interleaved at random unless told otherwise on the command line.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=15";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string aggregates = "--benchmark_display_aggregates_only=true";
    args.insert(args.begin() + 1, {repetitions.data(), interleave.data(), aggregates.data()});
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 2;

    QTemporaryDir dir;
    if (!dir.isValid())
        return 2;
    folder = &dir;
    bench::writeFixture(dir.path(), 1000);
    QDir(dir.path()).mkdir(QStringLiteral("utf8"));
    QByteArray utf8 =
        "\xEF\xBB\xBF" + bench::catalogueLines().join(QStringLiteral("\r\n")).toUtf8();
    complementBytes(utf8);
    writeFileBytes(catalogueFile(utf8Folder()), utf8);

    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n");
    for (const Figure& figure : kFigures) {
        const auto floor = reporter.medians.find(figure.floor);
        const auto measured = reporter.medians.find(figure.figure);
        if (floor == reporter.medians.end() || measured == reporter.medians.end())
            continue;
        const double ratio = measured->second / floor->second;
        const std::string median = formatTime(measured->second);
        const std::string floorMedian = formatTime(floor->second);
        char target[64] = "(reference)";
        if (figure.target > 0)
            std::snprintf(target, sizeof target, "≤ %.1f×: %s", figure.target,
                          ratio <= figure.target ? "met" : "missed");
        else if (figure.limitUs > 0)
            std::snprintf(target, sizeof target, "≤ %s: %s", formatTime(figure.limitUs).c_str(),
                          measured->second <= figure.limitUs ? "met" : "missed");
        std::printf("%s: %s, floor %s, ratio %.2f, target %s\n", figure.name, median.c_str(),
                    floorMedian.c_str(), ratio, target);
        std::printf("TABLE|%s|%s|%s|%.2f×|%s\n", figure.name, median.c_str(), floorMedian.c_str(),
                    ratio, target);
    }
    if (const auto claim = reporter.medians.find("BM_Claim"); claim != reporter.medians.end()) {
        const std::string median = formatTime(claim->second);
        const char* met = claim->second < 1000 ? "met" : "missed";
        std::printf("claim the folder at start-up: %s, target < 1 ms: %s\n", median.c_str(), met);
        std::printf("TABLE|claim the folder at start-up|%s|—|—|< 1 ms: %s\n", median.c_str(), met);
    }
    return 0;
}
