// The start-up floor: the least a Qt Widgets program with the picker's window can do. The same
// size, the same four controls and the same captions, nothing loaded, default font.

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>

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
    window.show();
    return app.exec();
}
