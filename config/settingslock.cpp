/*
 * Takes a Qt-format lock file "<target>.lock" by creating it exclusively in the directory opened
 * from its path. When creation fails, it retries with doubling pauses until waitMs runs out. When
 * the name is already taken, the existing object is opened, required to have exactly one link, and
 * its owner lines are parsed. A stale lock is removed, and creation is retried at once. The
 * destructor removes only a lock this object made, passing the status saved at creation.
 */
#include "config/settingslock.h"

#include "config/config.h"
#include "framework/platform/process.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QSysInfo>
#include <QThread>

#include <algorithm>

namespace {

// Longer than any lock file Qt writes; what lies beyond is not read.
constexpr qint64 maxLockFileSize = 4096;
// Pauses start at 10 ms and double up to the cap: 10, 20, 40, 80, 100, 100 and so on.
constexpr int firstPollMs = 10;
constexpr int longestPollMs = 100;

struct LockOwner
{
    qint64 pid = 0;
    QString program;
    QString hostName;
    QByteArray hostId;
    QByteArray bootId;
};

QString ownProgramName()
{
    std::string name;
    Platform::processProgramName(Platform::currentProcessId(), name);
    return QString::fromStdString(name);
}

// Qt's lines: pid, program, host name, machine id and boot id, each ended by a line break.
QByteArray lockContent()
{
    return QByteArray::number(qint64(Platform::currentProcessId())) + '\n' + ownProgramName().toUtf8() + '\n'
        + QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n'
        + QSysInfo::bootUniqueId() + '\n';
}

bool parseOwner(const QByteArray &content, LockOwner &owner)
{
    QList<QByteArray> lines = content.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    // Padding to five lines lets a short or empty file parse: absent lines read as empty. Empty
    // host and boot ids then fall back to the other checks.
    lines.resize(std::max<qsizetype>(lines.size(), 5));
    bool ok = false;
    // A first line that is not a number, or a pid of zero or below, leaves the owner unknown, so
    // isStale applies only the age rule.
    owner.pid = lines.at(0).toLongLong(&ok);
    owner.program = QString::fromUtf8(lines.at(1));
    owner.hostName = QString::fromUtf8(lines.at(2));
    owner.hostId = lines.at(3);
    owner.bootId = lines.at(4);
    return ok && owner.pid > 0;
}

bool ownerRuns(const LockOwner &owner)
{
    // A pid that does not fit in 32 bits cannot name a process here, so its owner counts as gone.
    const auto pid = std::uint32_t(owner.pid);
    if (qint64(pid) != owner.pid || !Platform::processExists(pid))
        return false;
    // A pid taken over by another program since.
    std::string running;
    // Only the part of the recorded program after its last '/' is compared with the running
    // program's name.
    return !Platform::processProgramName(pid, running)
        || QString::fromStdString(running) == owner.program.section(QLatin1Char('/'), -1);
}

bool onThisHost(const LockOwner &owner)
{
    // A recorded machine id decides alone; without one, a missing or matching host name counts as
    // this host.
    if (!owner.hostId.isEmpty())
        return owner.hostId == QSysInfo::machineUniqueId();
    return owner.hostName.isEmpty() || owner.hostName == QSysInfo::machineHostName();
}

// Qt's rules: made on this host by a process that has gone, or before this boot, or not touched
// for staleLockMs.
bool isStale(const QByteArray &content, const Platform::FileObjectStatus &status)
{
    LockOwner owner;
    // A lock from another host, or one with an unreadable owner, is judged by age alone.
    if (parseOwner(content, owner) && onThisHost(owner)) {
        if (!owner.bootId.isEmpty() && owner.bootId != QSysInfo::bootUniqueId())
            return true;
        if (!ownerRuns(owner))
            return true;
    }
    // qAbs also makes a modification time far in the future stale. For example, a time 60000 ms
    // ahead gives age -60000, which exceeds 30000.
    const qint64 age = QDateTime::currentMSecsSinceEpoch() - status.modifiedMsecs;
    return qAbs(age) > SettingsLock::staleLockMs;
}

bool writeContent(Platform::FileObject &file, const QByteArray &content)
{
    QFile writer;
    if (!writer.open(file.releaseDescriptor(), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
        return false;
    // A short write or a failed flush counts as failure, so tryCreate removes the partial file.
    const bool written = writer.write(content) == content.size() && writer.flush();
    writer.close();
    return written;
}

bool readContent(Platform::FileObject &file, QByteArray &content)
{
    QFile reader;
    if (!reader.open(file.releaseDescriptor(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return false;
    // A longer file is judged on its first maxLockFileSize bytes alone.
    content = reader.read(maxLockFileSize);
    return reader.error() == QFileDevice::NoError;
}

} // namespace

SettingsLock::SettingsLock(const QString &target)
{
    const std::string lockPath = (target + QStringLiteral(".lock")).toStdString();
    QElapsedTimer waited;
    waited.start();
    // When the lock's directory cannot be opened, no attempt is made and the outcome is Unusable.
    const Outcome outcome
        = Platform::openParentDirectory(lockPath, m_directory, m_name) == Platform::ErrorSuccess
        ? acquire()
        : Outcome::Unusable;
    m_locked = outcome == Outcome::Locked;
    if (outcome == Outcome::TimedOut)
        qCWarning(lcConfig, "Could not lock '%s' within %d ms, so it is not written", qUtf8Printable(target),
                  waitMs);
    else if (outcome == Outcome::Unusable)
        qCWarning(lcConfig,
                  "Could not lock '%s' after %lld ms: no lock file can stand at '%s', so it is not written",
                  qUtf8Printable(target), waited.elapsed(), lockPath.c_str());
}

SettingsLock::~SettingsLock()
{
    // A lock that timed out or was unusable leaves the name alone.
    if (m_locked)
        Platform::removeFileIn(m_directory, m_name, m_created);
}

SettingsLock::Outcome SettingsLock::acquire()
{
    // The deadline starts only after the directory is opened, so waitMs bounds the attempts alone.
    const QDeadlineTimer deadline(waitMs);
    int pollMs = firstPollMs;
    for (;;) {
        const Attempt attempt = tryCreate();
        switch (attempt) {
        case Attempt::Locked:
            return Outcome::Locked;
        case Attempt::Unusable:
            return Outcome::Unusable;
        case Attempt::Held:
        case Attempt::Removed:
            break;
        }
        // The deadline is checked even after a stale file was removed, so a run of stale files
        // cannot keep the loop going past waitMs.
        if (deadline.hasExpired())
            return Outcome::TimedOut;
        if (attempt == Attempt::Removed)
            continue;
        // No pause is longer than the time left, so the last one ends at the deadline.
        QThread::msleep(ulong(std::min<qint64>(pollMs, deadline.remainingTime())));
        pollMs = std::min(pollMs * 2, longestPollMs);
    }
}

SettingsLock::Attempt SettingsLock::tryCreate()
{
    Platform::FileObject created;
    const std::uint32_t error = Platform::createNewFileIn(m_directory, m_name, created);
    if (error == Platform::ErrorFileExists)
        return judgeExisting();
    // The new file's status is saved before writing, for the removal below or in the destructor.
    if (error || Platform::fileObjectStatus(created, m_created) != Platform::ErrorSuccess)
        return Attempt::Unusable;
    if (writeContent(created, lockContent()))
        return Attempt::Locked;
    // A lock file whose content could not be written is removed and counts as unusable, not as
    // held.
    Platform::removeFileIn(m_directory, m_name, m_created);
    return Attempt::Unusable;
}

// Another program's lock file, or whatever stands in its place: a link, a FIFO, a hard link or
// any other object is nobody's lock, and is left alone.
SettingsLock::Attempt SettingsLock::judgeExisting()
{
    Platform::FileObject existing;
    const std::uint32_t error = Platform::openFileForReadingIn(m_directory, m_name, existing);
    // A name that cannot be opened as a file is unusable at once. Any other open error counts as
    // held and is retried until the deadline.
    if (error == Platform::ErrorCantAccessFile)
        return Attempt::Unusable;
    if (error)
        return Attempt::Held;
    Platform::FileObjectStatus status;
    if (Platform::fileObjectStatus(existing, status) != Platform::ErrorSuccess || status.linkCount != 1)
        return Attempt::Unusable;
    QByteArray content;
    if (!readContent(existing, content))
        return Attempt::Held;
    // Removal is given the status just read, as the destructor gives its own, to name the file
    // that was judged. A failed removal leaves the lock held.
    if (isStale(content, status)
        && Platform::removeFileIn(m_directory, m_name, status) == Platform::ErrorSuccess)
        return Attempt::Removed;
    return Attempt::Held;
}
