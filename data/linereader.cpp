#include "linereader.h"

#include "failure.h"
#include "files.h"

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
    const qsizetype start = pos_;
    qsizetype end = start;
    while (end < text_.size() && text_[end] != u'\r' && text_[end] != u'\n')
        ++end;
    pos_ = end;
    if (end < text_.size()) {
        pos_ = end + 1;
        if (text_[end] == u'\r' && pos_ < text_.size() && text_[pos_] == u'\n')
            ++pos_;
    }
    return text_.mid(start, end - start);
}

void LineReader::close()
{
    text_.clear();
    pos_ = 0;
}

} // namespace mirelune
