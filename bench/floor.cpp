// The start-up floors: the least a Qt Widgets program with the picker's window can do. The same
// size, the same four controls and the same captions. The plain floor loads nothing and keeps
// the default font. The Japanese floor (built with MIRELUNE_JAPANESE_FLOOR=1) also does what
// every start of the program must before its window maps: it sets up the window's CJK font, as
// the lists measure their rows in it, and shows one Japanese row, laid out before the map.

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>

#ifndef MIRELUNE_JAPANESE_FLOOR
#define MIRELUNE_JAPANESE_FLOOR 0
#endif

namespace {

constexpr bool kJapanese = MIRELUNE_JAPANESE_FLOOR;

// The program's window font, and its lists' (cosmetic shaping left out).
void setUpFonts(QWidget& window, std::initializer_list<QListWidget*> lists)
{
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans JP")});
    font.setPixelSize(12);
    window.setFont(font);
    font.setStyleStrategy(QFont::PreferNoShaping);
    for (QListWidget* list : lists)
        list->setFont(font);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Mirelune"));
    window.setFixedSize(166, 204);
    auto* button = new QPushButton(QStringLiteral("お気に入り"), &window);
    button->setGeometry(0, 0, 71, 20);
    auto* combo = new QComboBox(&window);
    combo->setEditable(false);
    combo->setGeometry(73, 0, 91, 20);
    auto* favourites = new QListWidget(&window);
    favourites->setGeometry(0, 20, 166, 184);
    auto* items = new QListWidget(&window);
    items->setGeometry(267, 20, 166, 184);
    if (kJapanese) {
        setUpFonts(window, {favourites, items});
        favourites->addItem(QStringLiteral(u"ヽ(´ー｀)ノ おはよう"));
    }
    window.show();
    return app.exec();
}
