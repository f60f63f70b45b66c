#pragma once

#include "data/catalogue.h"
#include "data/search.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace mirelune::search {

// The longest question the desktop's search is answered for: no face, category or word comes
// near it, and a longer one (a paste gone wrong, a flood) costs nothing to turn down.
inline constexpr int kMaxQueryLength = 256;
inline constexpr int kMaxTerms = 16;
// The most faces one answer names; the desktops show a handful.
inline constexpr int kMaxResults = 100;

struct Face {
    QString text;
    QString category; // the first category that holds it; empty for a favourite of none
};

// The faces the desktop's search offers: the catalogue the window would read, its words and
// the user's favourites, all read and never written (the catalogue decoded in memory), and
// read again when one of them has changed since the last search.
class Faces {
public:
    // exeDir: where the files are looked for, as the window beside it would (see appfolder.h).
    explicit Faces(QString exeDir);
    ~Faces();

    // Reads the files again where one changed (by its change time, size or identity) since the
    // last look. What cannot be read is left out, and why goes to the standard error, once for
    // each time the files change.
    void refresh();

    // Gives back the heap that reading the files or a search left free (the conversions, the
    // folding, the lists of hits): once a search is answered, rather than before it, or not
    // while the service waits. Tens of microseconds; the first, after the reading, a little more.
    void giveBack();

    // The ids of the faces that every term finds, the user's favourites first (in their own
    // order), then in the search's; none for too long or too many terms. Ids stay valid until
    // the files are read again.
    QStringList find(const QStringList& terms) const;
    // The face of an id as find gives them out, while the files are not read again; none for
    // any other id.
    std::optional<Face> face(const QString& id) const;

    // Whether terms are within what a search is answered for.
    static bool withinLimits(const QStringList& terms);

private:
    struct Loaded;
    void load();

    const QString exeDir_;
    std::vector<QByteArray> seen_; // the files' identities and change times, as last read
    std::unique_ptr<Loaded> loaded_;
    unsigned generation_ = 0;
};

} // namespace mirelune::search
