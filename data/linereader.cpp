#include "linereader.h"

#include "failure.h"
#include "files.h"

#include <algorithm>

namespace mirelune {

void LineReader::openTextFile(const QString& path)
{
    text_ = fromNarrow(readFileBytes(path));
    pos_ = 0;
}

QString LineReader::readLine()
{
    if (atEndOfStream())
        throw Failure(kGeneralFailure, QStringLiteral("read past the end of the file"));
    // Scanned through a const view: indexing the QString itself checks for a detach at every
    // character, a fifth of the time it took to load the catalogue.
    const QStringView text(text_);
    const qsizetype start = pos_;
    const auto stop = std::find_if(text.begin() + start, text.end(),
                                   [](QChar c) { return c == u'\r' || c == u'\n'; });
    const qsizetype end = stop - text.begin();
    pos_ = end;
    if (end < text.size()) {
        pos_ = end + 1;
        if (text[end] == u'\r' && pos_ < text.size() && text[pos_] == u'\n')
            ++pos_;
    }
    return text.sliced(start, end - start).toString();
}

void LineReader::close()
{
    text_.clear();
    pos_ = 0;
}

} // namespace mirelune
