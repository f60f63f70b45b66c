#include "appfolder.h"

#include "data/failure.h"
#include "data/files.h"
#include "data/trust.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirelune::app {

namespace {

QString dataHome()
{
    // XDG base directories: a relative value is invalid and ignored.
    const QString set = qEnvironmentVariable("XDG_DATA_HOME");
    if (QDir::isAbsolutePath(set))
        return set;
    return QDir::homePath() + QStringLiteral("/.local/share");
}

// Each missing level is made 0700, as the XDG base directory rules ask of these folders.
void makeFolder(const QString& path)
{
    if (QFileInfo(path).isDir())
        return;
    const QString parent = QFileInfo(path).path();
    if (parent != path)
        makeFolder(parent);
    // Another start may have made it meanwhile; a link in its place is for the check that
    // follows to judge.
    if (::mkdir(QFile::encodeName(path), 0700) != 0 && errno != EEXIST)
        throw Failure(
            kGeneralFailure,
            path + QStringLiteral(": cannot create the folder: ") + qt_error_string(errno), errno);
}

// An installed executable's <prefix>/share/mirelune, seen from its <prefix>/lib/mirelune.
QString sharedFolder(const QString& exeDir)
{
    return exeDir + QStringLiteral("/../../share/mirelune");
}

// Only where the executable really stands in <prefix>/lib/mirelune beside a
// <prefix>/share/mirelune; anywhere else it is a portable copy, whose catalogue may be missing.
bool isInstalled(const QString& exeDir)
{
    const QString real = QFileInfo(exeDir).canonicalFilePath();
    return real.endsWith(QStringLiteral("/lib/mirelune")) && QFileInfo(sharedFolder(real)).isDir();
}

// The user's folder must be the user's alone: whoever else may write there could plant the
// files the program reads, makes and replaces.
void checkUsersFolder(const QString& folder)
{
    const int fd = openOwn(folder, O_RDONLY, true);
    if (fd < 0)
        throw Failure(kGeneralFailure, folder + QStringLiteral(": ") + qt_error_string(errno),
                      errno);
    ::close(fd);
}

} // namespace

namespace {

// The folder as openAppFolder finds it; make: whether the user's folder is made when missing.
AppFolder locate(const QString& exeDir, bool make)
{
    if (QFileInfo::exists(catalogueFile(exeDir)) || !isInstalled(exeDir))
        return {exeDir, catalogueFile(exeDir)};
    const QString folder = QDir::cleanPath(dataHome() + QStringLiteral("/mirelune"));
    // A relative HOME would put the folder wherever the program was started from.
    if (QDir::isRelativePath(folder))
        throw Failure(kGeneralFailure, folder + QStringLiteral(": not an absolute path"));
    const QString shipped = catalogueFile(QDir::cleanPath(sharedFolder(exeDir)));
    if (make)
        makeFolder(folder);
    else if (!QFileInfo::exists(folder))
        return {folder, shipped};
    checkUsersFolder(folder);
    const QString own = catalogueFile(folder);
    if (QFileInfo::exists(own))
        return {folder, own};
    return {folder, shipped};
}

} // namespace

AppFolder openAppFolder(const QString& exeDir) { return locate(exeDir, true); }

AppFolder findAppFolder(const QString& exeDir) { return locate(exeDir, false); }

} // namespace mirelune::app
