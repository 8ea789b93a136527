#include "config/settingslock.h"

#include "config/config.h"
#include "framework/platform/fileobject.h"

namespace {

QString lockName(const QString &target) { return target + QStringLiteral(".lock"); }

// The lock file's reader follows links and waits on a FIFO: only a regular file, or nothing, is
// left to it.
bool lockFileUsable(const QString &path)
{
    Platform::FileObject object;
    const std::uint32_t error = Platform::openFileObject(path.toStdString(), object);
    if (error == Platform::ErrorFileNotFound)
        return true;
    Platform::FileObjectStatus status;
    return !error && Platform::fileObjectStatus(object, status) == Platform::ErrorSuccess
        && status.type == Platform::FileObjectType::RegularFile && status.linkCount == 1;
}

} // namespace

SettingsLock::SettingsLock(const QString &target)
    : m_lock(lockName(target))
{
    m_locked = lockFileUsable(lockName(target)) && m_lock.tryLock(waitMs);
    if (!m_locked)
        qCWarning(lcConfig, "Could not lock '%s' within %d ms, so it is not written", qUtf8Printable(target),
                  waitMs);
}
