// A words.txt of arbitrary bytes, and a query (its first line), through the search by meaning:
// the word file read as the program reads it, an index over a small catalogue made with its
// words, and the query's search. A crash, a sanitizer report, an exception, a hang, or a result
// other than the search promises, is a finding.
#include "check.h"
#include "data/catalogue.h"
#include "data/files.h"
#include "data/inflection.h"
#include "data/romaji.h"
#include "data/search.h"
#include "data/words.h"

#include <QSet>
#include <QStringDecoder>

using namespace mirelune;

namespace {

struct Catalogue {
    CatalogueTable table;
    QStringList names;
};

// Three categories, a text two of them share, and names the seeds' words are for.
const Catalogue& catalogue()
{
    static const Catalogue loaded = [] {
        const QString mark(kHeaderMarkLength, u'*');
        const QStringList lines{mark + "笑う", "(´∀｀)",   "(^^)ﾆｺﾆｺ",  mark + "泣く",
                                "(´；ω；｀)",  "(^^)ﾆｺﾆｺ", mark + "猫", "(=^・^=)"};
        const QString decoded = fuzzFolder() + "/data";
        writeFileBytes(decoded, toNarrow(lines.join("\r\n")));
        Catalogue c;
        c.names = loadTable(decoded, c.table);
        return c;
    }();
    return loaded;
}

bool isWordSeparator(QChar c) { return c == u',' || c == u'、' || c == u'，'; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = inputBytes(data, size);
    const qsizetype end = bytes.indexOf('\n');
    const QString query = QString::fromUtf8(end < 0 ? bytes : bytes.first(end));
    const QString text =
        QStringDecoder(QStringDecoder::Utf8)(end < 0 ? QByteArray() : bytes.sliced(end + 1));

    std::vector<WordIssue> issues;
    const WordList words = parseWords(text, &issues);
    for (const WordSection& section : words) {
        check(section.line >= 1, "a section has its line");
        for (const QString& word : section.words) {
            check(!word.isEmpty() && word.trimmed() == word, "words are trimmed and not empty");
            check(std::none_of(word.begin(), word.end(), isWordSeparator), "no comma in a word");
        }
    }
    for (const WordIssue& issue : issues)
        check(issue.line >= 1, "an issue has its line");

    for (const QString& form : dictionaryForms(query))
        check(!form.isEmpty() && form != query, "a dictionary form is another word");
    for (const QString& kana : romajiReadings(query))
        check(!kana.isEmpty() && std::none_of(kana.begin(), kana.end(),
                                              [](QChar c) { return c.unicode() < 0x80; }),
              "romaji reads as kana");

    const Catalogue& c = catalogue();
    const SearchIndex index(c.table, c.names, {}, words);
    const std::vector<SearchHit> hits = index.search(query);
    QSet<QString> seen;
    bool meaning = true;
    for (const SearchHit& hit : hits) {
        check(hit.category >= 0 && hit.category < c.names.size(), "a hit's category exists");
        check(visibleEntries(c.table, hit.category).contains(hit.entry),
              "a hit is shown under its category");
        check(!seen.contains(hit.entry), "each text once");
        seen.insert(hit.entry);
        check(meaning || !hit.byMeaning, "what the words mean comes first");
        meaning = hit.byMeaning;
    }
    return 0;
}
