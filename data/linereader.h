#pragma once

#include <QString>

namespace mirelune {

// Reads a code page 932 text file line by line. The whole file is read and converted once on
// open, which is both the simplest and the fastest way for files of this size.
class LineReader {
public:
    // Read-only, never creates the file; kFileNotFound when it is missing.
    void openTextFile(const QString& path);
    bool atEndOfStream() const { return pos_ >= text_.size(); }
    // The next line without its terminator. CR LF, a lone LF and a lone CR each end a line;
    // the last line needs no terminator.
    QString readLine();
    void close();

private:
    QString text_;
    qsizetype pos_ = 0;
};

} // namespace mirelune
