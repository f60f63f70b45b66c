/*
 * Turns the text of a word file into a list of sections, one for each distinct pair of category
 * and entry. A single pass over the lines opens sections and adds words to the one last opened; a
 * second look at the finished list then finds the sections left without words. Loading adds the
 * file's own checks before the parse, and the most lenient caller trades a Failure for an empty
 * list.
 */
#include "words.h"

#include "data/failure.h"
#include "data/files.h"
#include "data/search.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <cstdio>
#include <optional>

namespace mirelune {

namespace {

// The full-width comma U+FF0C separates words too.
bool isWordSeparator(QChar c) { return c == u',' || c == u'、' || c == u'，'; }

} // namespace

QString wordsFile(const QString& cataloguePath)
{
    return QFileInfo(cataloguePath).dir().filePath(QStringLiteral("words.txt"));
}

WordList parseWords(QStringView text, std::vector<WordIssue>* issues)
{
    const auto report = [issues](int line, WordProblem problem, const QString& subject = {}) {
        if (issues)
            issues->push_back({line, problem, subject});
    };
    if (text.startsWith(u'\uFEFF'))
        text = text.sliced(1); // the byte-order mark some editors write
    WordList list;
    QHash<QString, std::size_t> sections; // category and entry -> into list
    // Runs parallel to list: open appends to both, so one index serves for the two.
    std::vector<QStringList> folded;      // per section: its words as the search folds them
    // An index, not a pointer, since list may move its sections when it grows.
    std::optional<std::size_t> current;
    QString category;
    bool inSection = false; // after a [ line, even one without a name
    const auto open = [&](const QString& entry, int line) {
        // Lines are split at the newline, so neither name can hold one and two different pairs
        // never give the same key.
        const QString key = category + u'\n' + entry;
        if (const auto found = sections.constFind(key); found != sections.cend()) {
            report(line, WordProblem::RepeatedSection, entry.isEmpty() ? category : entry);
            current = *found; // its words join the first section's
            return;
        }
        current = list.size();
        sections.insert(key, *current);
        list.push_back({category, entry, {}, line});
        folded.emplace_back();
    };
    int number = 0;
    for (QStringView line : text.tokenize(u'\n')) {
        ++number;
        if (line.endsWith(u'\r'))
            line.chop(1);
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']') && line.size() >= 2) {
            category = line.sliced(1, line.size() - 2).trimmed().toString();
            // Without this, words under a nameless [] would join the section before it.
            current.reset();
            inSection = true;
            if (category.isEmpty())
                report(number, WordProblem::NoCategoryName);
            else
                open({}, number);
            continue;
        }
        if (!inSection) {
            report(number, WordProblem::BeforeCategory);
            continue;
        }
        if (line.startsWith(u'>')) {
            open(line.sliced(1).trimmed().toString(), number);
            continue;
        }
        if (!current)
            continue; // under a [] without a name, told already
        WordSection& section = list[*current];
        qsizetype from = 0;
        // Runs one past the last character, so the line's end closes a word as a comma does. "a,
        // b," gives "a" at 1, "b" at 4 and an empty piece at 5, which is passed over; "a,,b" has
        // its empty piece at 2, which is reported.
        for (qsizetype pos = 0; pos <= line.size(); ++pos) {
            if (pos < line.size() && !isWordSeparator(line[pos]))
                continue;
            const QString word = line.sliced(from, pos - from).trimmed().toString();
            from = pos + 1;
            if (word.isEmpty() && pos == line.size() && pos > 0)
                continue; // a comma at the end: the words go on on the next line
            if (word.isEmpty()) {
                report(number, WordProblem::EmptyWord);
                continue;
            }
            // Only the comparison uses the folded form: the first spelling is kept as written, and
            // a later one that folds alike is dropped.
            const QString key = foldForSearch(word);
            if (folded[*current].contains(key)) {
                report(number, WordProblem::DuplicateWord, word);
                continue;
            }
            folded[*current].append(key);
            section.words.append(word);
        }
    }
    // Gathered beforehand, because a category's section comes before those of its entries. With
    // [A] and then > B, both without words, only B is reported.
    QSet<QString> withEntries; // a category's [ line may only open its entries' words
    for (const WordSection& section : list) {
        if (!section.entry.isEmpty())
            withEntries.insert(section.category);
    }
    for (const WordSection& section : list) {
        if (section.words.isEmpty() &&
            !(section.entry.isEmpty() && withEntries.contains(section.category)))
            report(section.line, WordProblem::NoWords,
                   section.entry.isEmpty() ? section.category : section.entry);
    }
    return list;
}

WordList readWords(const QString& path)
{
    const QByteArray bytes = readFileBytes(path);
    if (bytes.isEmpty())
        throw Failure(kGeneralFailure, path + QStringLiteral(": empty"));
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder converts only when its result becomes a QString; with auto here, hasError would
    // be asked before any byte was decoded.
    const QString text = decoder(bytes);
    if (decoder.hasError())
        throw Failure(kGeneralFailure, path + QStringLiteral(": not UTF-8 text"));
    return parseWords(text);
}

WordList wordsOrNone(const QString& path)
{
    try {
        return readWords(path);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "mirelune: the search goes without words: %s\n",
                     qPrintable(failure.reason()));
        return {};
    }
}

} // namespace mirelune
