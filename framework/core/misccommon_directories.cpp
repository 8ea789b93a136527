#include "framework/core/misccommon.h"

#include "framework/core/paths.h"
#include "framework/core/winsys.h"
#include "framework/platform/fileobject.h"
#include "framework/platform/nativepath.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace MiscCommon {

namespace {

std::vector<std::string> dataDirectories(const std::string &appName)
{
    return { Paths::dataRoot(),       Paths::cacheDir(),
             Paths::mediaDir(),       Paths::thumbnailsDir(),
             Paths::mediaMediaDir(),  Paths::zelDir(),
             Paths::playtimesDir(),   Paths::psDir(),
             Paths::logsDir(),        Paths::logDir(appName),
             Paths::dbDir(),          Paths::updatesDir(),
             Paths::tmpDir(),         Paths::iniDir(),
             Paths::presetsDir(),     Paths::screenControllerPresetsDir(),
             Paths::keysDir(),        Paths::screenConfigsDir(),
             Paths::qmlAddonsDir(),   Paths::addonsDir(),
             Paths::addonConfigsDir() };
}

// The layout's directory getters end in a separator; the lookup must still find a file that
// stands under the bare name, which a trailing separator hides from stat.
QString lookupPath(const QString &path)
{
    QString native = QString::fromStdString(Platform::nativePath(path.toStdString()));
    while (native.size() > 1 && (native.endsWith(QLatin1Char('/')) || native.endsWith(QLatin1Char('\\'))))
        native.chop(1);
    return native;
}

void reportBlockedDirectory(const QString &path)
{
    qCCritical(lcMiscCommon, "Cannot create directory '%s'. There is a file with this name.",
               qUtf8Printable(path));
}

// Works on the directory that was opened, so a name swapped meanwhile is never granted to.
bool makeWritable(const QString &path, const Platform::FileObject &directory)
{
    if (Platform::isWritable(directory) && WinSys::usersHaveFullAccess(directory))
        return true;
    WinSys::grantUsersFullAccess(directory);
    if (Platform::isWritable(directory))
        return true;
    const char *error = std::strerror(errno);
    if (WinSys::isUserAnAdmin()) {
        qCCritical(lcMiscCommon) << "Cannot make directory '" << qUtf8Printable(path)
                                 << "' writable: " << error;
        return false;
    }
    qCWarning(lcMiscCommon,
              "Cannot make directory '%s' writable. Exiting and hoping for elevated tool to do that.",
              qUtf8Printable(path));
    // The elevated tool that takes over reads this text, whatever the logging rules are.
    std::printf("Cannot make directory '%s' writable. Exiting and hoping for elevated tool to do that.",
                path.toLocal8Bit().constData());
    std::fflush(stdout);
    return false;
}

bool createDirectory(const QString &path, const QString &nativePath, bool writable)
{
    // Made and opened relative to its parent's descriptor: a parent swapped for a link meanwhile
    // cannot redirect it, and the grant reaches the directory made, whatever its name is now.
    Platform::FileObject directory;
    const std::uint32_t created = Platform::createDirectoryObject(nativePath.toStdString(), directory);
    if (created == Platform::ErrorCantAccessFile) {
        reportBlockedDirectory(path);
        return false;
    }
    if (created == Platform::ErrorSuccess) {
        if (writable)
            WinSys::grantUsersFullAccess(directory);
        return true;
    }
    const char *error = std::strerror(errno);
    if (WinSys::isUserAnAdmin()) {
        qCCritical(lcMiscCommon) << "Cannot create directory '" << qUtf8Printable(path) << "': " << error;
        return false;
    }
    qCWarning(lcMiscCommon) << "Cannot create directory '" << qUtf8Printable(path)
                            << "'. Exiting and hoping for elevated tool to do that.";
    return false;
}

} // namespace

bool checkAndCreateDirectories(const QString &appName)
{
    qCDebug(lcMiscCommon) << "Checking and creating directories";
    for (const std::string &directory : dataDirectories(appName.toStdString())) {
        if (!ensureDirectory(QString::fromStdString(directory), true))
            return false;
    }
    return true;
}

bool ensureDirectory(const QString &path, bool writable)
{
    const QString nativePath = lookupPath(path);
    Platform::FileObject directory;
    const std::uint32_t error = Platform::openFileObject(nativePath.toStdString(), directory);
    // A link is never followed: it blocks the directory as a file does, whatever it points to.
    if (error == Platform::ErrorCantAccessFile) {
        reportBlockedDirectory(path);
        return false;
    }
    if (error)
        return createDirectory(path, nativePath, writable);
    // Whatever is not a directory blocks it, as a file does.
    if (directory.type() != Platform::FileObjectType::Directory) {
        reportBlockedDirectory(path);
        return false;
    }
    return !writable || makeWritable(path, directory);
}

} // namespace MiscCommon
