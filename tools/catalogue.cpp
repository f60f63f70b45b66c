// mirelune-catalogue: makes, reads back and checks catalogue files.
//   encode [--encoding=E] SOURCE DEST   UTF-8 source text -> catalogue file, only when the
//                                       check passes
//   decode CATALOGUE DEST               catalogue file -> UTF-8 text
//   check [--encoding=E] SOURCE [WORDS] reports every problem as FILE:LINE: message, of the
//                                       source and of the word file for it (see data/words.h)
// E is auto (code page 932 when every character fits, UTF-8 with a byte-order mark otherwise),
// cp932 or utf-8.

#include "data/catalogue.h"
#include "data/failure.h"
#include "data/files.h"
#include "data/textcodec.h"
#include "data/words.h"

#include <QCoreApplication>
#include <QSet>
#include <QStringDecoder>
#include <QTextStream>
#include <cstdio>

using namespace mirelune;

namespace {

enum class Encoding { Auto, CodePage932, Utf8 };

// A source file as read and checked: its lines, and every problem as FILE:LINE: message.
struct Source {
    QStringList lines;
    QStringList problems;
    int categories = 0;
    int entries = 0;
    bool fitsCodePage = true; // every line has a code in code page 932
};

// Half a header's mark: no entry plausibly starts with so many asterisks.
constexpr qsizetype kLookalikeMarkLength = kHeaderMarkLength / 2;

qsizetype leadingAsterisks(const QString& line)
{
    return std::find_if(line.begin(), line.end(), [](QChar c) { return c != u'*'; }) - line.begin();
}

bool hasControl(const QString& line)
{
    return std::any_of(line.begin(), line.end(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
}

// Unlike QString::fromUtf8, keeps a byte-order mark at the start as U+FEFF, so that bytes
// which are not UTF-8 text are the only ones that fail to come back from toUtf8().
QString decodeUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(bytes);
}

// The number of the first line holding a byte that is not UTF-8, 0 when there is none. A line
// feed is never part of a multi-byte sequence, so each line can be tried on its own.
int firstLineNotUtf8(QByteArrayView raw)
{
    int number = 1;
    for (qsizetype from = 0; from <= raw.size(); ++number) {
        qsizetype end = raw.indexOf('\n', from);
        if (end < 0)
            end = raw.size();
        const QByteArrayView line = raw.sliced(from, end - from);
        if (decodeUtf8(line).toUtf8() != line)
            return number;
        from = end + 1;
    }
    return 0;
}

// U+XXXX, at least four hexadecimal digits.
QString codePointName(QStringView character)
{
    const char32_t code = character.size() == 2 ? QChar::surrogateToUcs4(character[0], character[1])
                                                : character[0].unicode();
    return QStringLiteral("U+") + QString::number(uint(code), 16).toUpper().rightJustified(4, u'0');
}

// Each character of text that code page 932 has no code for, with its column in the line
// (counted in characters from 1; text starts at column from).
template <typename Report>
void reportBeyondCodePage(QStringView text, qsizetype from, Report report)
{
    for (qsizetype i = 0, column = from; i < text.size(); ++column) {
        const qsizetype length =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2
                                                                                             : 1;
        const QStringView character = text.sliced(i, length);
        if (!fitsCodePage(character))
            report(column, character);
        i += length;
    }
}

Source readSource(const QString& path, Encoding encoding)
{
    const QByteArray bytes = readFileBytes(path);
    QByteArrayView raw = bytes;
    // Windows editors start UTF-8 files with a byte-order mark; it is no part of the text.
    if (raw.startsWith("\xEF\xBB\xBF"))
        raw = raw.sliced(3);
    QString text = decodeUtf8(raw);
    Source source;
    auto report = [&](int line, const QString& message) {
        source.problems.append(QStringLiteral("%1:%2: %3").arg(path).arg(line).arg(message));
    };
    if (const int line = firstLineNotUtf8(raw); line != 0)
        report(line, QStringLiteral("not valid UTF-8"));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    source.lines = text.split(u'\n');
    QStringList& lines = source.lines;
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();

    // What an entry and a category's name must both be: shown as written, and written in the
    // catalogue's encoding. UTF-8 holds every character of a source that is UTF-8 itself.
    auto checkText = [&](int line, const QString& text, qsizetype column) {
        if (hasControl(text))
            report(line, QStringLiteral("tab or control character"));
        if (fitsCodePage(text))
            return;
        source.fitsCodePage = false;
        if (encoding != Encoding::CodePage932)
            return;
        reportBeyondCodePage(text, column, [&](qsizetype at, QStringView character) {
            report(line, QStringLiteral("column %1: %2 (%3) has no code in code page 932")
                             .arg(at)
                             .arg(codePointName(character), character));
        });
    };

    QHash<QString, int> seen;
    int& categories = source.categories;
    int inCategory = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const int number = i + 1;
        // A run of asterisks near a header's length is a header mistyped: with 39 it would be an
        // entry of the category before, with 41 a category named "*...".
        if (const qsizetype stars = leadingAsterisks(line);
            stars >= kLookalikeMarkLength && stars != kHeaderMarkLength)
            report(number, QStringLiteral("starts with %1 asterisks; a category's header starts "
                                          "with exactly %2")
                               .arg(stars)
                               .arg(kHeaderMarkLength));
        if (isHeaderLine(line)) {
            if (++categories > kCategoryCount)
                report(number, QStringLiteral("more than %1 categories").arg(kCategoryCount));
            const QString name = line.sliced(kHeaderMarkLength);
            if (name.isEmpty())
                report(number, QStringLiteral("category without a name"));
            else if (name.trimmed() != name)
                report(number, QStringLiteral("space around the category's name"));
            checkText(number, name, kHeaderMarkLength + 1);
            if (categories > 1 && inCategory == 0)
                report(number - 1, QStringLiteral("category without entries"));
            inCategory = 0;
            continue;
        }
        ++source.entries;
        ++inCategory;
        if (categories == 0)
            report(number, QStringLiteral("entry before the first category"));
        if (inCategory == kSlotCount)
            report(number,
                   QStringLiteral("more than %1 entries in a category").arg(kSlotCount - 1));
        if (line.isEmpty()) {
            report(number, QStringLiteral("empty line"));
            continue;
        }
        if (line.trimmed() != line)
            report(number, QStringLiteral("leading or trailing space"));
        checkText(number, line, 1);
        if (const int first = seen.value(line); first != 0)
            report(number, QStringLiteral("duplicate of line %1").arg(first));
        else
            seen.insert(line, number);
    }
    if (categories == 0)
        report(1, QStringLiteral("no category"));
    else if (inCategory == 0)
        report(lines.size(), QStringLiteral("category without entries"));
    return source;
}

// What the tool says of a word file, all in one place.
QString wordProblemText(const WordIssue& issue)
{
    switch (issue.problem) {
    case WordProblem::NotUtf8:
        return QStringLiteral("not valid UTF-8");
    case WordProblem::BeforeCategory:
        return QStringLiteral("words before the first [category]");
    case WordProblem::NoCategoryName:
        return QStringLiteral("[] without a category's name");
    case WordProblem::EmptyWord:
        return QStringLiteral("empty word (two commas together, or one at the start of a line)");
    case WordProblem::DuplicateWord:
        return QStringLiteral("duplicate word '%1'").arg(issue.subject);
    case WordProblem::RepeatedSection:
        return QStringLiteral("words for '%1' given twice").arg(issue.subject);
    case WordProblem::UnknownCategory:
        return QStringLiteral("no category '%1' in the catalogue").arg(issue.subject);
    case WordProblem::UnknownEntry:
        return QStringLiteral("no entry '%1' in its category").arg(issue.subject);
    case WordProblem::NoWords:
        return QStringLiteral("no words for '%1'").arg(issue.subject);
    case WordProblem::Empty:
        return QStringLiteral("empty word file");
    }
    return {};
}

// A word file as checked: every problem as FILE:LINE: message, and what it holds.
struct Words {
    QStringList problems;
    int categories = 0;
    int entries = 0;
    int words = 0;
};

Words checkWords(const QString& path, const Source& source)
{
    QHash<QString, QSet<QString>> catalogue; // category -> its entries
    QSet<QString>* entries = nullptr;
    for (const QString& line : source.lines) {
        if (isHeaderLine(line))
            entries = &catalogue[line.sliced(kHeaderMarkLength)];
        else if (entries)
            entries->insert(line);
    }
    const QByteArray bytes = readFileBytes(path);
    std::vector<WordIssue> issues;
    if (bytes.trimmed().isEmpty())
        issues.push_back({1, WordProblem::Empty, {}});
    if (const int line = firstLineNotUtf8(bytes); line != 0)
        issues.push_back({line, WordProblem::NotUtf8, {}});
    Words checked;
    for (const WordSection& section : parseWords(decodeUtf8(bytes), &issues)) {
        ++(section.entry.isEmpty() ? checked.categories : checked.entries);
        checked.words += int(section.words.size());
        const auto category = catalogue.constFind(section.category);
        if (category == catalogue.cend())
            issues.push_back({section.line, WordProblem::UnknownCategory, section.category});
        else if (!section.entry.isEmpty() && !category->contains(section.entry))
            issues.push_back({section.line, WordProblem::UnknownEntry, section.entry});
    }
    std::stable_sort(issues.begin(), issues.end(),
                     [](const WordIssue& a, const WordIssue& b) { return a.line < b.line; });
    for (const WordIssue& issue : issues)
        checked.problems.append(
            QStringLiteral("%1:%2: %3").arg(path).arg(issue.line).arg(wordProblemText(issue)));
    return checked;
}

// Prints every problem; true when there is none.
bool passes(const Source& source)
{
    QTextStream err(stderr);
    for (const QString& problem : source.problems)
        err << problem << '\n';
    return source.problems.isEmpty();
}

// The encoding a source that passed the check is written in.
bool writesUtf8(const Source& source, Encoding encoding)
{
    return encoding == Encoding::Utf8 || (encoding == Encoding::Auto && !source.fitsCodePage);
}

int check(const QString& path, Encoding encoding, const QString& words = {})
{
    Source source = readSource(path, encoding);
    const Words checked = words.isEmpty() ? Words{} : checkWords(words, source);
    source.problems += checked.problems;
    if (!passes(source))
        return 1;
    auto count = [](int n, const char* one, const char* many) {
        return QStringLiteral("%1 %2").arg(n).arg(QLatin1StringView(n == 1 ? one : many));
    };
    QTextStream out(stdout);
    out << path << ": " << count(source.categories, "category", "categories") << ", "
        << count(source.entries, "entry", "entries");
    if (writesUtf8(source, encoding))
        out << ", in UTF-8";
    out << '\n';
    if (!words.isEmpty())
        out << words << ": " << count(checked.words, "word", "words") << " for "
            << count(checked.categories, "category", "categories") << " and "
            << count(checked.entries, "entry", "entries") << '\n';
    return 0;
}

// Only a source that passes the check: anything else would not come back as it was written.
int encode(const QString& path, const QString& dest, Encoding encoding)
{
    const Source source = readSource(path, encoding);
    if (!passes(source))
        return 1;
    TextFormat format; // code page 932, or UTF-8 with the mark the program reads it by
    if (writesUtf8(source, encoding)) {
        format.encoding = TextFormat::Encoding::Utf8;
        format.byteOrderMark = true;
    }
    QByteArray bytes = encodeText(source.lines.join(QStringLiteral("\r\n")), format);
    complementBytes(bytes);
    writeFileBytes(dest, bytes);
    return 0;
}

int decode(const QString& catalogue, const QString& dest)
{
    QByteArray bytes = readFileBytes(catalogue);
    complementBytes(bytes);
    QString text = decodeCatalogueText(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    writeFileBytes(dest, (text + u'\n').toUtf8());
    return 0;
}

int usage()
{
    std::fputs("usage: mirelune-catalogue encode [--encoding=auto|cp932|utf-8] SOURCE DEST\n"
               "       mirelune-catalogue decode CATALOGUE DEST\n"
               "       mirelune-catalogue check [--encoding=auto|cp932|utf-8] SOURCE [WORDS]\n",
               stderr);
    return 2;
}

// Takes an --encoding=E option off the front of args; false for an option it does not know.
bool takeEncoding(QStringList& args, Encoding& encoding)
{
    const QString prefix = QStringLiteral("--encoding=");
    if (args.isEmpty() || !args.front().startsWith(u'-'))
        return true;
    const QString value = args.takeFirst();
    if (value == prefix + "auto")
        encoding = Encoding::Auto;
    else if (value == prefix + "cp932")
        encoding = Encoding::CodePage932;
    else if (value == prefix + "utf-8")
        encoding = Encoding::Utf8;
    else
        return false;
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const QString command = args.isEmpty() ? QString() : args.takeFirst();
    Encoding encoding = Encoding::Auto;
    if (command != "decode" && !takeEncoding(args, encoding))
        return usage();
    try {
        if (args.size() == 2 && command == "encode")
            return encode(args[0], args[1], encoding);
        if (args.size() == 2 && command == "decode")
            return decode(args[0], args[1]);
        if (args.size() == 1 && command == "check")
            return check(args[0], encoding);
        if (args.size() == 2 && command == "check")
            return check(args[0], encoding, args[1]);
    } catch (const Failure& failure) {
        QTextStream(stderr) << "mirelune-catalogue: " << failure.reason() << '\n';
        return 1;
    }
    return usage();
}
