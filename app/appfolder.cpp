#include "appfolder.h"

#include "data/failure.h"
#include "data/files.h"

#include <QDir>
#include <QFileInfo>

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
    constexpr QFile::Permissions kOwnerOnly =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    // Another start may have made it meanwhile.
    if (!QDir().mkdir(path, kOwnerOnly) && !QFileInfo(path).isDir())
        throw Failure(kGeneralFailure, path + QStringLiteral(": cannot create the folder"));
}

} // namespace

AppFolder openAppFolder(const QString& exeDir)
{
    if (QFileInfo::exists(catalogueFile(exeDir)))
        return {exeDir, catalogueFile(exeDir)};
    const QString folder = QDir::cleanPath(dataHome() + QStringLiteral("/mirelune"));
    // A relative HOME would put the folder wherever the program was started from.
    if (QDir::isRelativePath(folder))
        throw Failure(kGeneralFailure, folder + QStringLiteral(": not an absolute path"));
    makeFolder(folder);
    const QString own = catalogueFile(folder);
    if (QFileInfo::exists(own))
        return {folder, own};
    return {folder, QDir::cleanPath(exeDir + QStringLiteral("/../../share/mirelune/data.hed"))};
}

} // namespace mirelune::app
