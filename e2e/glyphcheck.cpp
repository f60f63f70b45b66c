// mirelune-e2e-glyphcheck SOURCE: lays out each character of every entry and category name of a
// catalogue source (UTF-8) in the font the window's lists use, with the fonts fontconfig falls
// back to, and prints each line that holds a character none of them has a glyph for (drawn as a
// hollow box), as LINE: U+XXXX ... TEXT. Exits 1 when there is any.

#include <QFile>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QHash>
#include <QTextLayout>
#include <cstdio>

namespace {

// The window's font (see ui/mainwindow.cpp), as its lists have it: without cosmetic shaping.
QFont listFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans JP")});
    font.setPixelSize(12);
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

// Qt leaves a character that no font has out of the glyph runs altogether: laid out alone, it
// gives no glyph. Characters that are never drawn (joiners, variation selectors) have none
// either, and are not counted.
bool isMissing(char32_t code, const QFont& font)
{
    if (QChar::category(code) == QChar::Other_Format || (code >= 0xFE00 && code <= 0xFE0F))
        return false;
    QTextLayout layout(QString::fromUcs4(&code, 1), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns()) {
        for (const quint32 glyph : run.glyphIndexes()) {
            if (glyph != 0)
                return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 2)
        return 2;
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    const QFont font = listFont();
    const QString mark(40, u'*');
    QHash<char32_t, bool> missing; // by code point, each laid out alone once
    int bad = 0;
    int number = 0;
    for (QString line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        ++number;
        line.remove(u'\r');
        if (line.startsWith(mark))
            line = line.sliced(mark.size());
        QString codes;
        for (const char32_t code : line.toUcs4()) {
            if (!missing.contains(code))
                missing.insert(code, isMissing(code, font));
            if (missing.value(code))
                codes += QStringLiteral("U+%1 ").arg(uint(code), 4, 16, QChar(u'0')).toUpper();
        }
        if (codes.isEmpty())
            continue;
        std::printf("%d: %s%s\n", number, qPrintable(codes), qPrintable(line));
        ++bad;
    }
    std::printf("%d lines, %d with a missing glyph\n", number, bad);
    return bad == 0 ? 0 : 1;
}
