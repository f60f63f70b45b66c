#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace mirelune {

// How a text file was written, so that saving it writes it back alike. The default is the
// format's own: code page 932, CR LF, which is also what a new file gets.
struct TextFormat {
    enum class Encoding { CodePage932, Utf8 };
    Encoding encoding = Encoding::CodePage932;
    bool byteOrderMark = false;
    bool crLf = true; // false: each line ends in a lone LF

    QStringView lineEnd() const { return crLf ? QStringView(u"\r\n") : QStringView(u"\n"); }
    bool operator==(const TextFormat&) const = default;
};

// Bytes that are no character of the file's encoding each stand in the text as one escape,
// U+DC80 to U+DCFF for the bytes 0x80 to 0xFF: no decoder ever gives a lone low surrogate, so
// an escape is never mistaken for a character, and the encoders below write it back as the
// byte it was.

// Whether the character at i of the text is such an escape.
bool isEscapeAt(QStringView text, qsizetype i);

// Code page 932 (Windows mapping: 0x5C is a backslash, 0x7E a tilde), whatever the locale.
// kGeneralFailure when the conversion itself fails.
QString fromNarrow(QByteArrayView bytes);
// Where fromNarrow has its bytes decoded, when not by ICU's converter in this process: the
// desktop's search service asks a process of its own, so that the converter's tables stay out of
// its memory. The decoder must give what fromNarrow would; null for ICU again.
using NarrowDecoder = QString (*)(QByteArrayView bytes);
void setNarrowDecoder(NarrowDecoder decoder);
// Escapes become their bytes; a character code page 932 has no code for becomes the
// converter's substitute.
QByteArray toNarrow(QStringView text);

// A catalogue's decoded text: UTF-8 when it starts with a UTF-8 byte-order mark, which is no
// part of the text, code page 932 otherwise. No catalogue in code page 932 can start with the
// mark (its first line is a header, and the mark's bytes are no asterisks), so each of them reads
// as it always did. A byte after the mark that is no UTF-8 stays an escape, as a broken byte of a
// code page 932 catalogue does, and the rest of the catalogue reads as written.
QString decodeCatalogueText(QByteArrayView bytes);
// Whether code page 932 has a code for every character of the text; an escape counts as held.
bool fitsCodePage(QStringView text);
// The text as toNarrow gives it, and whether it fits the code page, in one conversion.
bool toNarrowIfFits(QStringView text, QByteArray& bytes);

// A file's text and the format it was in: UTF-8 when it starts with a UTF-8 byte-order mark,
// or is valid UTF-8 with anything beyond ASCII in it; code page 932 otherwise. Lines of a UTF-8
// file end as its first line ends (a lone CR counts as CR LF); one with no line end at all gets
// LF, CR LF when it has a byte-order mark. Code page 932 is always CR LF.
QString decodeText(QByteArrayView bytes, TextFormat& format);
// The text in the format, escapes as their bytes, except in a UTF-8 file without a byte-order
// mark, which stays valid UTF-8: there an escape (from a catalogue entry with a broken byte) is
// U+FFFD. A UTF-8 text that starts with U+FEFF gets a byte-order mark before it, so that it
// reads back as the character it is. kGeneralFailure for a character the encoding has no code
// for.
QByteArray encodeText(QStringView text, const TextFormat& format);
// encodeText, except that a code page 932 text with a character the code page has no code for
// is saved as UTF-8 with a byte-order mark, its line ends kept, and format says so afterwards.
// The mark keeps any broken byte of the old file as the byte it was, and tells the file from
// code page 932 by its first three bytes.
QByteArray encodeTextFitting(QStringView text, TextFormat& format);

} // namespace mirelune
