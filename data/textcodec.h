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
// Escapes become their bytes; a character code page 932 has no code for becomes the
// converter's substitute.
QByteArray toNarrow(QStringView text);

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

} // namespace mirelune
