#include "faces.h"

#include "app/appfolder.h"
#include "data/failure.h"
#include "data/favourites.h"
#include "data/files.h"
#include "data/readings.h"
#include "data/words.h"
#include "search/readingchild.h"

#include <QFile>
#include <QSet>
#include <algorithm>
#include <cstdio>
#include <future>
#include <iterator>
#include <malloc.h>
#include <sys/stat.h>

namespace mirelune::search {

namespace {

void tell(const QString& what) { std::fprintf(stderr, "mirelune-search: %s\n", qPrintable(what)); }

// What tells a file's content apart from the last look: which file it is, its size and its
// change times; or that it is not there.
QByteArray identity(const QString& path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path), &info) != 0)
        return QByteArray("missing");
    const long long fields[] = {
        (long long)info.st_dev,  (long long)info.st_ino, (long long)info.st_size,
        (long long)info.st_mode, (long long)info.st_uid, info.st_mtim.tv_sec,
        info.st_mtim.tv_nsec,    info.st_ctim.tv_sec,    info.st_ctim.tv_nsec,
    };
    return QByteArray(reinterpret_cast<const char*>(fields), sizeof fields);
}

// The catalogue's words, or none: a catalogue without them is searched by its texts alone.
WordList words(const QString& catalogue)
{
    try {
        return readWords(wordsFile(catalogue));
    } catch (const Failure& failure) {
        if (failure.code() != kFileNotFound)
            tell(QStringLiteral("the search goes without words: ") + failure.reason());
        return {};
    }
}

using ReadingsOf = QHash<QString, QStringList>;

// The readings of texts, asked of the child on a thread of its own, so that it reads while the
// files are read and folded here.
std::future<ReadingsOf> askReadings(QStringList texts)
{
    return std::async(std::launch::async | std::launch::deferred, childReadings, std::move(texts));
}

// The texts of the index that have readings: of its names, entries and words, those with kanji.
// Gathered here, since the table is not for two threads; views of the catalogue's text, as the
// index's own are, rather than twenty thousand strings made for them. On the way, each
// category's first slot with a text (firstSlots).
QStringList textsOf(const CatalogueTable& table, const QStringList& names, const WordList& words,
                    std::vector<int>& firstSlots)
{
    QStringList texts;
    const auto add = [&texts](const QStringList& some) {
        std::copy_if(some.begin(), some.end(), std::back_inserter(texts),
                     [](const QString& text) { return hasKanji(text); });
    };
    add(names);
    QStringList sources; // the table's text, which outlives the question
    for (int c = 0; c < int(std::min<qsizetype>(names.size(), kCategoryCount)); ++c) {
        const QStringList shown = visibleEntries(table, c, sources);
        firstSlots.push_back(shown.front().isEmpty() ? 2 : 1);
        add(shown);
    }
    for (const WordSection& section : words)
        add(section.words);
    return texts;
}

// Stands for the N-th favourite of no category among what a word found: a noncharacter, which
// no text of the files holds as it is read.
QString ownKey(qsizetype n) { return QChar(0xFFFF) + QString::number(n); }

} // namespace

// The files as last read. A face's id names its place, so nothing but the index holds the
// twenty thousand texts of a full catalogue: the table they came from is not kept, only where
// each category's texts begin in it.
struct Faces::Loaded {
    QStringList names;
    std::optional<SearchIndex> index;
    std::vector<int> firstSlots;    // per category: the slot of its first text in the index
    QStringList favourites;         // in the file's order, each once
    QHash<QString, int> catalogued; // the favourites the catalogue holds: their position
    std::vector<int> own;           // the positions of the others
    QStringList ownFolded;          // and those, folded

    std::span<const QString> entries(int category) const
    {
        return index ? index->entries(category) : std::span<const QString>();
    }
    // The first slot of the text in the category, 0 when it is not there.
    int slotOf(int category, const QString& text) const
    {
        const std::span<const QString> texts = entries(category);
        const auto found = std::find(texts.begin(), texts.end(), text);
        return found == texts.end()
                   ? 0
                   : firstSlots[std::size_t(category)] + int(found - texts.begin());
    }
    // The text in a slot of the category, empty where there is none.
    QString textAt(int category, int slot) const
    {
        const std::span<const QString> texts = entries(category);
        if (texts.empty())
            return QString();
        const qsizetype n = slot - firstSlots[std::size_t(category)];
        if (n < 0 || n >= qsizetype(texts.size()))
            return QString();
        // A copy of its own: the index's texts are views of the catalogue's text.
        const QString& text = texts[std::size_t(n)];
        return QString(text.constData(), text.size());
    }
};

Faces::Faces(QString exeDir) : exeDir_(std::move(exeDir)) {}

Faces::~Faces() = default;

void Faces::refresh()
{
    // Where the files are may change too: a user's own folder or catalogue made since.
    std::vector<QByteArray> now;
    try {
        const app::AppFolder folder = app::findAppFolder(exeDir_);
        now = {folder.path.toUtf8(),
               folder.catalogue.toUtf8(),
               identity(folder.path),
               identity(folder.catalogue),
               identity(wordsFile(folder.catalogue)),
               identity(favouritesFile(folder.path))};
    } catch (const Failure& failure) {
        now = {failure.reason().toUtf8()};
    }
    if (loaded_ && now == seen_)
        return;
    seen_ = std::move(now);
    load();
}

void Faces::load()
{
    ++generation_;
    loaded_.reset();
    auto loaded = std::make_unique<Loaded>();
    app::AppFolder folder;
    try {
        folder = app::findAppFolder(exeDir_);
    } catch (const Failure& failure) {
        tell(failure.reason());
        loaded_ = std::move(loaded);
        return;
    }
    CatalogueTable table;
    try {
        loaded->names = loadCatalogue(folder.catalogue, table);
        const WordList wordList = words(folder.catalogue);
        std::future<ReadingsOf> asked =
            askReadings(textsOf(table, loaded->names, wordList, loaded->firstSlots));
        // The index folds every text before it asks for the first reading.
        std::optional<ReadingsOf> readings;
        loaded->index.emplace(
            table, loaded->names,
            [&](const QString& text) {
                if (!readings)
                    readings = asked.get();
                return readings->value(text);
            },
            wordList, SearchIndex::Texts::Viewed);
    } catch (const Failure& failure) {
        tell(failure.reason());
        loaded->names.clear();
        loaded->index.reset();
        loaded->firstSlots.clear();
    }
    QStringList favourites;
    try {
        // As the window reads it: only the user's own file, through links the save follows.
        favourites = readFavouritesFile(favouritesFile(folder.path)).rows;
    } catch (const Failure& failure) {
        if (failure.code() != kFileNotFound)
            tell(failure.reason());
    }
    if (!favourites.isEmpty()) {
        // Which of them the user can see in the window's categories: the catalogue's texts
        // looked up among the favourites, rather than twenty thousand of them put in a set.
        QHash<QString, bool> catalogue; // each favourite once: whether the catalogue shows it
        for (const QString& text : favourites)
            catalogue.insert(text, false);
        for (int c = 0; c < int(loaded->firstSlots.size()); ++c)
            for (const QString& text : loaded->entries(c))
                if (const auto f = catalogue.find(text); f != catalogue.end())
                    *f = true;
        for (const QString& text : favourites) {
            const auto f = catalogue.constFind(text);
            if (f == catalogue.cend())
                continue; // a second copy: the first is taken
            const int position = int(loaded->favourites.size());
            loaded->favourites.append(text);
            if (*f) {
                loaded->catalogued.insert(text, position);
            } else {
                loaded->own.push_back(position);
                loaded->ownFolded.append(foldForSearch(text));
            }
            catalogue.erase(f);
        }
    }
    loaded_ = std::move(loaded);
}

void Faces::giveBack() { malloc_trim(0); }

bool Faces::withinLimits(const QStringList& terms)
{
    if (terms.size() > kMaxTerms)
        return false;
    qsizetype length = 0;
    for (const QString& term : terms)
        length += term.size();
    return length <= kMaxQueryLength;
}

QStringList Faces::find(const QStringList& terms) const
{
    if (!loaded_ || !withinLimits(terms))
        return {};
    QStringList words;
    for (const QString& term : terms)
        if (!term.trimmed().isEmpty() && !words.contains(term.trimmed()))
            words.append(term.trimmed());
    if (words.isEmpty())
        return {};
    const Loaded& l = *loaded_;
    // What the first word finds, best first, and where; a face is an answer when every other
    // word finds it too.
    std::vector<SearchHit> ranked;
    std::vector<QSet<QString>> others;
    for (const QString& word : words) {
        std::vector<SearchHit> hits = l.index ? l.index->search(word) : std::vector<SearchHit>{};
        const QString folded = foldForSearch(word);
        if (ranked.empty() && others.empty()) {
            ranked = std::move(hits);
            others.emplace_back(); // the first word's own favourites of no category
        } else {
            QSet<QString> texts;
            for (const SearchHit& hit : hits)
                texts.insert(hit.entry);
            others.push_back(std::move(texts));
        }
        for (qsizetype i = 0; i < l.ownFolded.size(); ++i)
            if (!folded.isEmpty() && l.ownFolded[i].contains(folded))
                others.back().insert(ownKey(i));
    }
    const auto foundByAll = [&](const QString& text, qsizetype from) {
        return std::all_of(others.begin() + from, others.end(),
                           [&](const QSet<QString>& found) { return found.contains(text); });
    };
    // The user's favourites first, in their own order, then the rest in the search's. A hit is
    // its index in ranked; a favourite of no category -1 - its index in own.
    std::vector<std::pair<int, int>> favourites; // position, hit
    std::vector<int> rest;
    for (int hit = 0; hit < int(ranked.size()); ++hit) {
        const QString& text = ranked[std::size_t(hit)].entry;
        if (!foundByAll(text, 1))
            continue;
        if (const auto f = l.catalogued.constFind(text); f != l.catalogued.cend())
            favourites.push_back({*f, hit});
        else if (rest.size() < std::size_t(kMaxResults))
            rest.push_back(hit);
    }
    for (int i = 0; i < int(l.own.size()); ++i)
        if (foundByAll(ownKey(i), 0))
            favourites.push_back({l.own[std::size_t(i)], -1 - i});
    std::sort(favourites.begin(), favourites.end());
    const QString generation = QString::number(generation_) + u'-';
    QStringList ids;
    const auto give = [&](int hit) {
        if (ids.size() >= kMaxResults)
            return;
        if (hit < 0) {
            ids.append(generation + u'f' + QString::number(-1 - hit));
            return;
        }
        const SearchHit& found = ranked[std::size_t(hit)];
        ids.append(generation + QString::number(found.category) + u'-' +
                   QString::number(l.slotOf(found.category, found.entry)));
    };
    for (const auto& favourite : favourites)
        give(favourite.second);
    for (int hit : rest)
        give(hit);
    return ids;
}

std::optional<Face> Faces::face(const QString& id) const
{
    // generation-category-slot, or generation-fN for the N-th favourite of no category; only
    // the forms find gives out, so no sign, space or leading zero.
    const QStringList parts = id.split(u'-');
    if (!loaded_ || parts.size() < 2 || parts[0] != QString::number(generation_))
        return std::nullopt;
    const auto number = [](const QString& text, int& value) {
        bool ok = false;
        value = text.toInt(&ok);
        return ok && value >= 0 && text == QString::number(value);
    };
    const Loaded& l = *loaded_;
    int first = 0, second = 0;
    if (parts.size() == 2 && parts[1].startsWith(u'f') && number(parts[1].mid(1), first)) {
        if (std::size_t(first) >= l.own.size())
            return std::nullopt;
        return Face{l.favourites[l.own[std::size_t(first)]], QString()};
    }
    if (parts.size() != 3 || !number(parts[1], first) || !number(parts[2], second) ||
        first >= std::min<qsizetype>(l.names.size(), kCategoryCount) || second < 1 ||
        second >= kSlotCount)
        return std::nullopt;
    const QString text = l.textAt(first, second);
    if (text.isEmpty() || l.slotOf(first, text) != second)
        return std::nullopt; // past the entries the window shows
    return Face{text, l.names[first]};
}

} // namespace mirelune::search
