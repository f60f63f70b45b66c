// The desktop's search service: started by the session bus at the first search, it answers
// GNOME Shell and KRunner until it has been asked nothing for a while.
#include "search/readingchild.h"
#include "search/service.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <malloc.h>

int main(int argc, char* argv[])
{
    // First, while the process has one thread and little memory of its own.
    mirelune::search::startReadingChild();
    // One heap for all threads: the files are read on a thread of their own, whose heap would
    // otherwise be a second one, kept for the service's life (0.3 MiB resident).
    mallopt(M_ARENA_MAX, 1);
    QCoreApplication application(argc, argv);
    // Only the tests wait less than a real session would.
    bool set = false;
    const int idle = qEnvironmentVariableIntValue("MIRELUNE_SEARCH_IDLE_MS", &set);
    mirelune::search::Service service(QCoreApplication::applicationDirPath(),
                                      set && idle > 0 ? idle : mirelune::search::kIdleMilliseconds);
    if (!service.start(QDBusConnection::sessionBus()))
        return 1;
    return application.exec();
}
