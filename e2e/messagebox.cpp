// mirelune-e2e-messagebox STYLE CAPTION PROMPT: shows one message box through the program's own
// toolkit call and exits when it is dismissed. The end-to-end tests compare a box the program
// shows with this one, pixel for pixel on the same X server.

#include "ui/toolkit.h"

#include <QApplication>
#include <cstdlib>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc != 4)
        return 2;
    mirelune::ui::msgBox(QString::fromUtf8(argv[3]), std::atoi(argv[1]),
                         QString::fromUtf8(argv[2]));
    return 0;
}
