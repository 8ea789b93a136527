/*
 * Reads an INI file through a single opened descriptor. The file's link count and size are checked
 * through that descriptor, at most maxSize bytes are read from it, and UTF-16 or NUL-holding
 * content is then refused. read() turns the open error into a State. Each refusal of an opened
 * file ends as a warning that names the path and gives a reason. readOpened() hands the descriptor
 * to QFile, so the FileObject cannot be used again afterwards.
 */
#include "config/settingsfile.h"

#include "config/config.h"
#include "config/iniencoding.h"
#include "framework/platform/fileobject.h"
#include "framework/platform/nativepath.h"

#include <QFile>

namespace SettingsFile {

namespace {

// Access denied gets words; any other platform code is shown only as its number.
QString openError(std::uint32_t error)
{
    if (error == Platform::ErrorAccessDenied)
        return QStringLiteral("Permission denied");
    return QStringLiteral("error %1").arg(error);
}

} // namespace

QString notText(const QByteArray &content)
{
    // Either UTF-16 byte-order mark at the start counts as UTF-16. Other bytes that are not UTF-8
    // pass here and are left to IniEncoding.
    if (content.startsWith("\xff\xfe") || content.startsWith("\xfe\xff"))
        return QStringLiteral("it is UTF-16 text, not UTF-8");
    if (content.contains('\0'))
        return QStringLiteral("it holds a NUL byte, so it is not text");
    return QString();
}

void keepUnread(const QString &path, const QString &reason)
{
    qCWarning(lcConfig, "Keeping config file '%s' unread: %s", qUtf8Printable(path), qUtf8Printable(reason));
}

void leaveOut(const QString &path, const QStringList &keys)
{
    QStringList shown;
    for (const QString &key : keys)
        shown.append(IniEncoding::shown(key));
    qCWarning(lcConfig, "Leaving out keys of config file '%s' that are not valid UTF-8 text: %s",
              qUtf8Printable(path), qUtf8Printable(shown.join(QStringLiteral(", "))));
}

void keepUnwritten(const QString &path, const QString &reason)
{
    qCWarning(lcConfig, "Not writing config file '%s', which stays as it is: %s", qUtf8Printable(path),
              qUtf8Printable(reason));
}

bool readOpened(Platform::FileObject &file, QByteArray &content, QString &reason)
{
    Platform::FileObjectStatus status;
    if (const std::uint32_t error = Platform::fileObjectStatus(file, status)) {
        reason = QStringLiteral("it cannot be read (%1)").arg(openError(error));
        return false;
    }
    // A second link means another name reaches the same file, so it is refused.
    if (status.linkCount > 1) {
        reason = QStringLiteral("it has more than one link");
        return false;
    }
    if (status.size > std::uint64_t(maxSize)) {
        reason = QStringLiteral("it is larger than %1 MiB").arg(maxSize / (1024 * 1024));
        return false;
    }
    QFile reader;
    // QFile takes over the descriptor and closes it itself; file holds none afterwards.
    if (!reader.open(file.releaseDescriptor(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        reason = QStringLiteral("it cannot be read (%1)").arg(reader.errorString());
        return false;
    }
    // It may have grown since it was checked.
    content = reader.read(maxSize + 1);
    if (reader.error() != QFileDevice::NoError) {
        reason = QStringLiteral("it cannot be read (%1)").arg(reader.errorString());
        return false;
    }
    // Reading one byte past maxSize tells a file of exactly 16 MiB, which is kept, from one that
    // grew beyond it, which is refused.
    if (content.size() > maxSize) {
        reason = QStringLiteral("it is larger than %1 MiB").arg(maxSize / (1024 * 1024));
        return false;
    }
    return true;
}

Text read(const QString &layoutPath, int *permissions)
{
    Platform::FileObject file;
    const std::string native = Platform::nativePath(layoutPath.toStdString());
    const std::uint32_t error = Platform::openFileForReading(native, file);
    // A missing file or directory is no error: the default Text has state Missing, and no warning
    // is logged.
    if (error == Platform::ErrorFileNotFound || error == Platform::ErrorPathNotFound)
        return {};
    // Unusable returns without logging a warning.
    if (error == Platform::ErrorCantAccessFile)
        return { State::Unusable, {}, {} };
    if (error) {
        keepUnread(layoutPath, QStringLiteral("it cannot be opened (%1)").arg(openError(error)));
        return { State::Kept, {}, {} };
    }
    Text text { State::Read, {}, {} };
    Platform::fileObjectStatus(file, text.object);
    unsigned bits = 0;
    // permissions is set only when it is asked for and the bits can be read; otherwise it keeps
    // its value.
    if (permissions && Platform::filePermissions(file, bits) == Platform::ErrorSuccess)
        *permissions = int(bits);
    QString reason;
    // notText runs only after a successful read, so reason holds either the read failure or the
    // text failure, never both.
    if (readOpened(file, text.bytes, reason))
        reason = notText(text.bytes);
    if (reason.isEmpty())
        return text;
    // On any refusal the bytes are dropped, because Kept carries no content.
    keepUnread(layoutPath, reason);
    return { State::Kept, {}, {} };
}

} // namespace SettingsFile
