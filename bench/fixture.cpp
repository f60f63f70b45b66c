/*
 * Writes a made-up catalogue, its words file and optional favourites into a folder for the
 * benchmarks. Rows are worked out from category and slot numbers, so callers can ask
 * categoryEntries or favouriteRows for the very rows that writeFixture stored.
 */
#include "fixture.h"

#include "data/catalogue.h"
#include "data/failure.h"
#include "data/files.h"
#include "data/words.h"

#include <array>

namespace mirelune::bench {

namespace {

// Faces of the shipped catalogue: full-width, half-width katakana, backslashes and tildes, so
// the code page conversion sees the mix a real catalogue has.
const std::array<QString, 12> kFaces{
    QStringLiteral(u"(´∀｀)"),          QStringLiteral(u"(*´▽｀*)"),
    QStringLiteral(u"(≧∇≦)"),           QStringLiteral(u"ヽ(´ー｀)ノ"),
    QStringLiteral(u"\\(^o^)/"),        QStringLiteral(u"ヽ(・∀・)ﾉ"),
    QStringLiteral(u"ｷﾀ━━━(ﾟ∀ﾟ)━━━!!"), QStringLiteral(u"(´・ω・｀)"),
    QStringLiteral(u"(；´Д｀)"),        QStringLiteral(u"(~_~;)"),
    QStringLiteral(u"(-_-;)～"),        QStringLiteral(u"ｵﾊﾖｳ(´∀｀)ｺﾞｻﾞｲﾏｽ"),
};

QString entry(int category, int slot)
{
    // Faces repeat every 12 rows and the suffix keeps the rows apart: in category 0, slots 1 and
    // 13 share a face but end in 0-1 and 0-13.
    const QString& face =
        kFaces[std::size_t(category * kEntriesPerCategory + slot) % kFaces.size()];
    return face + QStringLiteral(u" %1-%2").arg(category).arg(slot);
}

} // namespace

QStringList catalogueLines()
{
    QStringList lines;
    for (int category = 0; category < kCategoryCount; ++category) {
        lines.append(QString(kHeaderMarkLength, u'*') +
                     QStringLiteral(u"カテゴリ%1").arg(category));
        lines.append(categoryEntries(category));
    }
    return lines;
}

QStringList categoryEntries(int category)
{
    QStringList rows;
    for (int slot = 1; slot <= kEntriesPerCategory; ++slot)
        rows.append(entry(category, slot));
    return rows;
}

QStringList favouriteRows(int count)
{
    QStringList rows;
    for (int i = 0; i < count; ++i)
        rows.append(kFaces[std::size_t(i) % kFaces.size()] + QStringLiteral(u" ☆%1").arg(i));
    return rows;
}

QString wordsText()
{
    const WordList shipped = readWords(QStringLiteral(SHIPPED_WORDS));
    // Points into shipped, which has to stay unchanged and alive until the text is built.
    std::vector<const WordSection*> categories;
    for (const WordSection& section : shipped) {
        if (section.entry.isEmpty())
            categories.push_back(&section);
    }
    QString text;
    for (int category = 0; category < kCategoryCount; ++category) {
        text += QStringLiteral(u"[カテゴリ%1]\n").arg(category);
        // Sections are reused in turn when there are fewer than categories: with 3 of them,
        // category 4 takes section 1. At least one section without an entry is needed.
        text += categories[std::size_t(category) % categories.size()]->words.join(u", ") + u'\n';
    }
    return text;
}

void writeFixture(const QString& folder, int favouriteCount)
{
    const QString text = catalogueLines().join(QStringLiteral("\r\n"));
    QByteArray bytes = toNarrow(text);
    // A face that does not survive the code page would quietly measure something else.
    if (fromNarrow(bytes) != text)
        throw Failure(kGeneralFailure, QStringLiteral("catalogue text outside code page 932"));
    // Comes after the round trip check, which needs the plain code page bytes.
    complementBytes(bytes);
    writeFileBytes(catalogueFile(folder), bytes);
    writeFileBytes(wordsFile(catalogueFile(folder)), wordsText().toUtf8());
    // With a count of 0 no favourites file is written at all, rather than an empty one.
    if (favouriteCount > 0) {
        QString rows;
        for (const QString& row : favouriteRows(favouriteCount))
            rows += row + QStringLiteral("\r\n");
        writeFileBytes(favouritesFile(folder), toNarrow(rows));
    }
}

} // namespace mirelune::bench
