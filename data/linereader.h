#pragma once

#include "files.h"

#include <QString>

namespace mirelune {

// Reads a catalogue's text file line by line: code page 932, or UTF-8 after a byte-order mark
// (see decodeCatalogueText). The whole file is read and converted once on
// open, which is both the simplest and the fastest way for files of this size.
class LineReader {
public:
    // Read-only, never creates the file; kFileNotFound when it is missing.
    void openTextFile(const QString& path, Owner owner = Owner::Anyone);
    bool atEndOfStream() const { return pos_ >= text_.size(); }
    // The next line without its terminator. CR LF, a lone LF and a lone CR each end a line;
    // the last line needs no terminator.
    QString readLine();
    // The same line as a view into the text read on open, valid until close.
    QStringView readLineView();
    // Where the next line starts in text(), for callers that come back to the lines later.
    qsizetype position() const { return pos_; }
    const QString& text() const { return text_; }
    void close();

    // The line of text that starts at pos, without its terminator; pos moves past the terminator.
    static QStringView nextLine(QStringView text, qsizetype& pos);

private:
    QString text_;
    qsizetype pos_ = 0;
};

} // namespace mirelune
