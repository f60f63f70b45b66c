// Test helper: saves the favourites over and over, alternating two lists, until it is killed.
//   favourites_saver <favorites.txt> <first list> <second list>
// It writes one byte to its standard output once both lists are read, when saving begins, and
// one after each complete save.
#include "data/favourites.h"

#include <QString>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char* argv[])
{
    if (argc != 4)
        return 2;
    // Never outlive the test that started it, whatever happens to the test.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const QString target = QString::fromLocal8Bit(argv[1]);
    const QStringList lists[] = {mirelune::readFavourites(QString::fromLocal8Bit(argv[2])),
                                 mirelune::readFavourites(QString::fromLocal8Bit(argv[3]))};
    if (write(STDOUT_FILENO, "R", 1) != 1)
        return 3;
    // Bounded, in case nobody kills it.
    for (int i = 0; i < 100000; ++i) {
        mirelune::writeFavourites(target, lists[(i + 1) % 2]);
        if (write(STDOUT_FILENO, "S", 1) != 1)
            return 3;
    }
    return 0;
}
