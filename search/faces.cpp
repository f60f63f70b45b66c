#include "faces.h"

#include "app/appfolder.h"
#include "data/failure.h"
#include "data/favourites.h"
#include "data/files.h"
#include "data/readings.h"
#include "data/words.h"

#include <QFile>
#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

namespace mirelune::search {

namespace {

void tell(const QString& what)
{
    std::fprintf(stderr, "mirelune-search: %s\n", qPrintable(what));
}

// What tells a file's content apart from the last look: which file it is, its size and its
// change times; or that it is not there.
QByteArray identity(const QString& path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path), &info) != 0)
        return QByteArray("missing");
    const long long fields[] = {
        (long long)info.st_dev,          (long long)info.st_ino,          (long long)info.st_size,
        (long long)info.st_mode,         (long long)info.st_uid,          info.st_mtim.tv_sec,
        info.st_mtim.tv_nsec,            info.st_ctim.tv_sec,             info.st_ctim.tv_nsec,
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

} // namespace

struct Faces::Loaded {
    CatalogueTable table;
    std::optional<SearchIndex> index;
    std::vector<Face> faces;       // the catalogue's, each text once, then favourites of none
    QHash<QString, int> byText;    // into faces
    std::vector<int> favourites;   // into faces, in the file's order, each once
    std::vector<QString> folded;   // the favourites of no category, folded, for their search
    int catalogueFaces = 0;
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
    auto loaded = std::make_unique<Loaded>();
    app::AppFolder folder;
    try {
        folder = app::findAppFolder(exeDir_);
    } catch (const Failure& failure) {
        tell(failure.reason());
        loaded_ = std::move(loaded);
        return;
    }
    QStringList names;
    try {
        names = loadCatalogue(folder.catalogue, loaded->table);
        loaded->index.emplace(loaded->table, names, kanjiReadings, words(folder.catalogue));
    } catch (const Failure& failure) {
        tell(failure.reason());
        loaded->table = CatalogueTable();
        names.clear();
    }
    const int categories = int(std::min<qsizetype>(names.size(), kCategoryCount));
    for (int c = 0; c < categories; ++c) {
        for (const QString& text : visibleEntries(loaded->table, c)) {
            if (text.isEmpty() || loaded->byText.contains(text))
                continue;
            loaded->byText.insert(text, int(loaded->faces.size()));
            loaded->faces.push_back({text, names[c]});
        }
    }
    loaded->catalogueFaces = int(loaded->faces.size());
    QStringList favourites;
    try {
        // Only the user's own file: in a folder others share, another user may have put one.
        favourites = readFavouritesFile(favouritesFile(folder.path), Owner::User).rows;
    } catch (const Failure& failure) {
        if (failure.code() != kFileNotFound)
            tell(failure.reason());
    }
    for (const QString& text : favourites) {
        auto found = loaded->byText.constFind(text);
        if (found == loaded->byText.cend()) {
            found = loaded->byText.insert(text, int(loaded->faces.size()));
            loaded->faces.push_back({text, QString()});
        }
        if (std::find(loaded->favourites.begin(), loaded->favourites.end(), *found) ==
            loaded->favourites.end())
            loaded->favourites.push_back(*found);
    }
    for (std::size_t i = std::size_t(loaded->catalogueFaces); i < loaded->faces.size(); ++i)
        loaded->folded.push_back(foldForSearch(loaded->faces[i].text));
    loaded_ = std::move(loaded);
}

bool Faces::withinLimits(const QStringList& terms)
{
    if (terms.size() > kMaxTerms)
        return false;
    qsizetype length = 0;
    for (const QString& term : terms)
        length += term.size();
    return length <= kMaxQueryLength;
}

QString Faces::idOf(int face) const
{
    return QString::number(generation_) + u'-' + QString::number(face);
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
    // Per face, how many of the words found it; a face is an answer when all did.
    std::vector<int> hits(l.faces.size());
    QStringList ranked; // what the first word finds, best first
    for (const QString& word : words) {
        if (l.index) {
            const QStringList found = l.index->find(word);
            for (const QString& text : found)
                ++hits[std::size_t(l.byText.value(text))];
            if (ranked.isEmpty())
                ranked = found;
        }
        const QString folded = foldForSearch(word);
        for (std::size_t i = 0; i < l.folded.size(); ++i)
            if (!folded.isEmpty() && l.folded[i].contains(folded))
                ++hits[std::size_t(l.catalogueFaces) + i];
    }
    const int all = int(words.size());
    QStringList ids;
    std::vector<char> given(l.faces.size());
    const auto give = [&](int face) {
        if (ids.size() < kMaxResults && hits[std::size_t(face)] == all && !given[std::size_t(face)]) {
            given[std::size_t(face)] = 1;
            ids.append(idOf(face));
        }
    };
    for (int face : l.favourites)
        give(face);
    // The rest in the order of the first word's search, which ranks them.
    for (const QString& text : ranked)
        give(l.byText.value(text));
    return ids;
}

std::optional<Face> Faces::face(const QString& id) const
{
    const qsizetype dash = id.indexOf(u'-');
    if (!loaded_ || dash < 0 || QStringView(id).first(dash) != QString::number(generation_))
        return std::nullopt;
    bool ok = false;
    const int face = QStringView(id).sliced(dash + 1).toInt(&ok);
    if (!ok || face < 0 || std::size_t(face) >= loaded_->faces.size() ||
        id != idOf(face)) // no sign, space or leading zero: only ids given out
        return std::nullopt;
    return loaded_->faces[std::size_t(face)];
}

} // namespace mirelune::search
