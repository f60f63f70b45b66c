// mirelune-catalogue: makes, reads back and checks catalogue files.
//   encode SOURCE DEST     UTF-8 source text -> catalogue file
//   decode CATALOGUE DEST  catalogue file -> UTF-8 text
//   check SOURCE           reports every problem as FILE:LINE: message

#include "data/catalogue.h"
#include "data/failure.h"
#include "data/files.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QTextStream>
#include <cstdio>

using namespace mirelune;

namespace {

QString fromUtf8File(const QString& path) { return QString::fromUtf8(readFileBytes(path)); }

int encode(const QString& source, const QString& dest)
{
    QString text = fromUtf8File(source);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.endsWith(u'\n'))
        text.chop(1);
    text.replace(u'\n', QStringLiteral("\r\n"));
    QByteArray bytes = toNarrow(text);
    complementBytes(bytes);
    writeFileBytes(dest, bytes);
    return 0;
}

int decode(const QString& catalogue, const QString& dest)
{
    QByteArray bytes = readFileBytes(catalogue);
    complementBytes(bytes);
    QString text = fromNarrow(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    writeFileBytes(dest, (text + u'\n').toUtf8());
    return 0;
}

bool hasControl(const QString& line)
{
    return std::any_of(line.begin(), line.end(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
}

int check(const QString& source)
{
    const QByteArray raw = readFileBytes(source);
    QString text = QString::fromUtf8(raw);
    QStringList problems;
    auto report = [&](int line, const QString& message) {
        problems.append(QStringLiteral("%1:%2: %3").arg(source).arg(line).arg(message));
    };
    if (text.toUtf8() != raw)
        report(1, QStringLiteral("not valid UTF-8"));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(u'\n');
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();

    QHash<QString, int> seen;
    int categories = 0;
    int entries = 0;
    int inCategory = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const int number = i + 1;
        if (isHeaderLine(line)) {
            if (++categories > kCategoryCount)
                report(number, QStringLiteral("more than %1 categories").arg(kCategoryCount));
            if (line.size() == kHeaderMarkLength)
                report(number, QStringLiteral("category without a name"));
            if (categories > 1 && inCategory == 0)
                report(number - 1, QStringLiteral("category without entries"));
            inCategory = 0;
            continue;
        }
        ++entries;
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
        if (hasControl(line))
            report(number, QStringLiteral("tab or control character"));
        if (fromNarrow(toNarrow(line)) != line)
            report(number, QStringLiteral("not representable in code page 932"));
        if (const int first = seen.value(line); first != 0)
            report(number, QStringLiteral("duplicate of line %1").arg(first));
        else
            seen.insert(line, number);
    }
    if (categories == 0)
        report(1, QStringLiteral("no category"));
    else if (inCategory == 0)
        report(lines.size(), QStringLiteral("category without entries"));

    QTextStream err(stderr);
    for (const QString& problem : problems)
        err << problem << '\n';
    if (problems.isEmpty())
        QTextStream(stdout) << source << ": " << categories << " categories, " << entries
                            << " entries\n";
    return problems.isEmpty() ? 0 : 1;
}

int usage()
{
    std::fputs("usage: mirelune-catalogue encode SOURCE DEST\n"
               "       mirelune-catalogue decode CATALOGUE DEST\n"
               "       mirelune-catalogue check SOURCE\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    try {
        if (args.size() == 3 && args[0] == "encode")
            return encode(args[1], args[2]);
        if (args.size() == 3 && args[0] == "decode")
            return decode(args[1], args[2]);
        if (args.size() == 2 && args[0] == "check")
            return check(args[1]);
    } catch (const Failure& failure) {
        QTextStream(stderr) << "mirelune-catalogue: " << failure.reason() << '\n';
        return 1;
    }
    return usage();
}
