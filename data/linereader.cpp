#include "linereader.h"

#include "failure.h"
#include "files.h"

#include <algorithm>

namespace mirelune {

void LineReader::openTextFile(const QString& path, Owner owner)
{
    text_ = decodeCatalogueText(readFileBytes(path, owner));
    pos_ = 0;
}

QString LineReader::readLine() { return readLineView().toString(); }

QStringView LineReader::readLineView()
{
    if (atEndOfStream())
        throw Failure(kGeneralFailure, QStringLiteral("read past the end of the file"));
    return nextLine(text_, pos_);
}

QStringView LineReader::nextLine(QStringView text, qsizetype& pos)
{
    // Scanned through a const view: indexing the QString itself checks for a detach at every
    // character, a fifth of the time it took to load the catalogue.
    const qsizetype start = pos;
    const auto stop = std::find_if(text.begin() + start, text.end(),
                                   [](QChar c) { return c == u'\r' || c == u'\n'; });
    const qsizetype end = stop - text.begin();
    pos = end;
    if (end < text.size()) {
        pos = end + 1;
        if (text[end] == u'\r' && pos < text.size() && text[pos] == u'\n')
            ++pos;
    }
    return text.sliced(start, end - start);
}

void LineReader::close()
{
    text_.clear();
    pos_ = 0;
}

} // namespace mirelune
