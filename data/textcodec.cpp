#include "textcodec.h"

#include "failure.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <array>
#include <atomic>
#include <vector>

namespace mirelune {

namespace {

constexpr const char* kCodePage = "CP932";
constexpr QByteArrayView kByteOrderMark("\xEF\xBB\xBF");
constexpr QByteArrayView kReplacementUtf8("\xEF\xBF\xBD");
constexpr char16_t kEscapeBase = 0xDC00;
constexpr char16_t kNone = 0xFFFF; // a code with no character: 0xFFFF is none of code page 932

using Flag = QStringConverter::Flag;

[[noreturn]] void failConversion(const char* what)
{
    throw Failure(kGeneralFailure, QString::fromLatin1(what));
}

QChar escape(uchar byte) { return QChar(char16_t(kEscapeBase + byte)); }

// The fast converters: one call for the whole text, which is all a well-formed file needs.
// Qt gives an empty result for a text past its size limit; a decoder may give one with an
// error for a broken sequence alone, which the caller reads again byte by byte.
QString decodeWhole(QStringDecoder& decoder, QByteArrayView bytes)
{
    QString text = decoder(bytes);
    if (!decoder.isValid() || (text.isEmpty() && !bytes.isEmpty() && !decoder.hasError()))
        failConversion("the text conversion failed");
    return text;
}

// Every character, even a substitute, takes a byte at least.
QByteArray encodeWhole(QStringEncoder& encoder, QStringView text)
{
    QByteArray bytes = encoder(text);
    if (!encoder.isValid() || (bytes.isEmpty() && !text.isEmpty()))
        failConversion("the text conversion failed");
    return bytes;
}

bool isLeadByte(uchar b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool isTrailByte(uchar b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// Code page 932 as the fast decoder reads it, one character at a time: each byte alone, and each
// lead and trail byte pair. Made once, the first time a file has a broken sequence. A file that
// has one keeps every byte as it was: a character with two codes, which the encoder writes under
// one of them, stands here only under that one; its other code is read as escapes. Were it saved
// under the code the encoder gives it, a broken byte before it could pair with the new code's
// lead byte, and the rows would read back otherwise.
struct CodePageTable {
    std::array<char16_t, 256> single{};
    std::vector<char16_t> pairs = std::vector<char16_t>(256 * 256, kNone);

    // Some 20,000 conversions, a few tens of milliseconds. A converter of its own for each:
    // resetting one does not clear its error.
    CodePageTable()
    {
        auto decodeOne = [](QByteArrayView bytes) {
            QStringDecoder decoder(kCodePage, Flag::Stateless);
            const QString text = decoder(bytes);
            if (decoder.hasError() || text.size() != 1)
                return kNone;
            QStringEncoder encoder(kCodePage, Flag::Stateless);
            const QByteArray back = encoder(text);
            return encoder.hasError() || back != bytes ? kNone : text[0].unicode();
        };
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            single[b] = decodeOne(QByteArrayView(&byte, 1));
            if (!isLeadByte(uchar(b)))
                continue;
            for (int t = 0x40; t <= 0xFC; ++t) {
                const char pair[] = {byte, char(t)};
                if (isTrailByte(uchar(t)))
                    pairs[b * 256 + t] = decodeOne(QByteArrayView(pair, 2));
            }
        }
    }
};

// Never more characters than bytes: written straight into the text, which is cut to size at the
// end, rather than appended one by one.
QString decodeCodePageEscaping(QByteArrayView bytes)
{
    static const CodePageTable table;
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < bytes.size();) {
        const uchar b = uchar(bytes[i]);
        if (i + 1 < bytes.size() && isLeadByte(b)) {
            const char16_t c = table.pairs[b * 256 + uchar(bytes[i + 1])];
            if (c != kNone) {
                *out++ = c;
                i += 2;
                continue;
            }
        }
        *out++ = table.single[b] != kNone ? table.single[b] : escape(b).unicode();
        ++i;
    }
    text.truncate(out - reinterpret_cast<const char16_t*>(text.constData()));
    return text;
}

// The length of the well-formed UTF-8 sequence at the start of bytes, 0 when there is none:
// no overlong form, no surrogate, nothing past U+10FFFF, as Qt's decoder has it.
qsizetype utf8SequenceLength(QByteArrayView bytes)
{
    const uchar b = uchar(bytes[0]);
    if (b < 0x80)
        return 1;
    qsizetype length = 0;
    uchar low = 0x80, high = 0xBF; // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF)
        length = 2;
    else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        low = b == 0xE0 ? 0xA0 : 0x80;
        high = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        low = b == 0xF0 ? 0x90 : 0x80;
        high = b == 0xF4 ? 0x8F : 0xBF;
    }
    if (length == 0 || bytes.size() < length)
        return 0;
    for (qsizetype i = 1; i < length; ++i) {
        const uchar c = uchar(bytes[i]);
        if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF))
            return 0;
    }
    return length;
}

QString decodeUtf8Escaping(QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        const qsizetype length = utf8SequenceLength(bytes.sliced(i));
        if (length == 0) {
            text += escape(uchar(bytes[i++]));
            continue;
        }
        static constexpr uchar kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
        char32_t code = uchar(bytes[i]) & kLeadMask[length];
        for (qsizetype k = 1; k < length; ++k)
            code = code << 6 | (uchar(bytes[i + k]) & 0x3F);
        text += QStringView(QChar::fromUcs4(code));
        i += length;
    }
    return text;
}

// UTF-8 after any byte-order mark, and whether it had a broken sequence. A second mark is a
// character of the text and stays one.
QString decodeUtf8(QByteArrayView bytes, bool& broken)
{
    QStringDecoder decoder(QStringConverter::Utf8, Flag::Stateless | Flag::ConvertInitialBom);
    QString text = decodeWhole(decoder, bytes);
    broken = decoder.hasError();
    return text;
}

// The text with each escape written as escapedAs gives it and the rest by the encoder; false
// when the encoder has no code for a character, with the encoder's substitute in its place.
template <typename Escaped>
bool encodeEscaping(QStringView text, QStringEncoder& encoder, Escaped escapedAs, QByteArray& out)
{
    bool complete = true;
    for (qsizetype from = 0, i = 0; from < text.size(); from = ++i) {
        while (i < text.size() && !isEscapeAt(text, i))
            ++i;
        if (i > from) {
            out += encodeWhole(encoder, text.sliced(from, i - from));
            complete = complete && !encoder.hasError();
        }
        if (i < text.size())
            out += escapedAs(uchar(text[i].unicode() - kEscapeBase));
    }
    return complete;
}

bool encodeCodePage(QStringView text, QByteArray& out)
{
    QStringEncoder encoder(kCodePage, Flag::Stateless);
    // An escape-free text, the usual one, is encoded at once.
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return c.isLowSurrogate(); })) {
        out = encodeWhole(encoder, text);
        return !encoder.hasError();
    }
    return encodeEscaping(
        text, encoder, [](uchar b) { return QByteArray(1, char(b)); }, out);
}

// Whether the bytes are UTF-8 with something beyond ASCII in them. A code page 932 file is
// told at its first character beyond ASCII, without converting the rest.
bool isUtf8BeyondAscii(QByteArrayView bytes)
{
    bool beyondAscii = false;
    for (qsizetype i = 0; i < bytes.size();) {
        if (uchar(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const qsizetype length = utf8SequenceLength(bytes.sliced(i));
        if (length == 0)
            return false;
        beyondAscii = true;
        i += length;
    }
    return beyondAscii;
}

// How a UTF-8 file ends its lines: as its first line ends.
bool endsLinesInCrLf(QStringView text, bool byteOrderMark)
{
    const auto end =
        std::find_if(text.begin(), text.end(), [](QChar c) { return c == u'\r' || c == u'\n'; });
    return end == text.end() ? byteOrderMark : *end == u'\r';
}

} // namespace

// A lone low surrogate for a byte of 0x80 or more; the low half of a pair is not.
bool isEscapeAt(QStringView text, qsizetype i)
{
    const char16_t c = text[i].unicode();
    return c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF &&
           (i == 0 || !text[i - 1].isHighSurrogate());
}

namespace {
std::atomic<NarrowDecoder> narrowDecoder = nullptr;
} // namespace

void setNarrowDecoder(NarrowDecoder decoder) { narrowDecoder = decoder; }

QString fromNarrow(QByteArrayView bytes)
{
    if (const NarrowDecoder decoder = narrowDecoder)
        return decoder(bytes);
    QStringDecoder decoder(kCodePage, Flag::Stateless);
    QString text = decodeWhole(decoder, bytes);
    if (!decoder.hasError())
        return text;
    text = QString(); // freed before the second reading, which needs as much again
    return decodeCodePageEscaping(bytes);
}

QByteArray toNarrow(QStringView text)
{
    QByteArray bytes;
    encodeCodePage(text, bytes);
    return bytes;
}

QString decodeCatalogueText(QByteArrayView bytes)
{
    if (!bytes.startsWith(kByteOrderMark))
        return fromNarrow(bytes);
    const QByteArrayView rest = bytes.sliced(kByteOrderMark.size());
    bool broken = false;
    QString text = decodeUtf8(rest, broken);
    if (!broken)
        return text;
    text = QString();
    return decodeUtf8Escaping(rest);
}

bool fitsCodePage(QStringView text)
{
    QByteArray bytes;
    return encodeCodePage(text, bytes);
}

bool toNarrowIfFits(QStringView text, QByteArray& bytes) { return encodeCodePage(text, bytes); }

QString decodeText(QByteArrayView bytes, TextFormat& format)
{
    format = {};
    bool broken = false;
    QString text;
    if (bytes.startsWith(kByteOrderMark)) {
        text = decodeCatalogueText(bytes); // an escape for each byte of a broken sequence
        format.byteOrderMark = true;
    } else if (isUtf8BeyondAscii(bytes)) {
        text = decodeUtf8(bytes, broken);
        if (broken) // Qt and the check above disagree: the format's own encoding, then
            return fromNarrow(bytes);
    } else {
        return fromNarrow(bytes);
    }
    format.encoding = TextFormat::Encoding::Utf8;
    format.crLf = endsLinesInCrLf(text, format.byteOrderMark);
    return text;
}

namespace {

// encodeText without the failure: false when a character has no code in the encoding.
bool encodeFully(QStringView text, const TextFormat& format, QByteArray& bytes)
{
    if (format.encoding == TextFormat::Encoding::CodePage932)
        return encodeCodePage(text, bytes);
    QStringEncoder encoder(QStringConverter::Utf8, Flag::Stateless);
    // A first row that starts with U+FEFF (the empty lines before it are gone) would read
    // as a byte-order mark: a mark before it keeps it a character.
    if (format.byteOrderMark || text.startsWith(u'\uFEFF'))
        bytes = kByteOrderMark.toByteArray();
    return encodeEscaping(
        text, encoder,
        [&](uchar b) {
            return format.byteOrderMark ? QByteArray(1, char(b)) : kReplacementUtf8.toByteArray();
        },
        bytes);
}

} // namespace

QByteArray encodeText(QStringView text, const TextFormat& format)
{
    QByteArray bytes;
    if (!encodeFully(text, format, bytes))
        failConversion("a character the file's encoding has no code for");
    return bytes;
}

QByteArray encodeTextFitting(QStringView text, TextFormat& format)
{
    QByteArray bytes;
    if (encodeFully(text, format, bytes))
        return bytes;
    if (format.encoding != TextFormat::Encoding::CodePage932)
        failConversion("a character the file's encoding has no code for");
    TextFormat utf8 = format;
    utf8.encoding = TextFormat::Encoding::Utf8;
    utf8.byteOrderMark = true;
    bytes = encodeText(text, utf8);
    format = utf8;
    return bytes;
}

} // namespace mirelune
