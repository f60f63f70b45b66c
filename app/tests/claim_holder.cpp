// Test helper: claims a folder and holds it until it is killed.
//   claim_holder <folder>
// Writes "H" to its standard output once it holds the claim, "R" when it was refused.
#include "app/folderclaim.h"

#include <QCoreApplication>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char* argv[])
{
    if (argc != 2)
        return 2;
    // Never outlive the test that started it, whatever happens to the test.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    QCoreApplication app(argc, argv);
    mirelune::app::FolderClaim claim;
    const bool held = claim.take(QString::fromLocal8Bit(argv[1]));
    if (write(STDOUT_FILENO, held ? "H" : "R", 1) != 1 || !held)
        return 3;
    return app.exec();
}
