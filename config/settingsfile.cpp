#include "config/settingsfile.h"

#include "config/config.h"
#include "config/inicopy.h"
#include "framework/platform/fileobject.h"
#include "framework/platform/nativepath.h"

#include <QFile>
#include <QList>
#include <QMap>
#include <QSettings>
#include <QStringDecoder>

namespace SettingsFile {

namespace {

void keepUnread(const QString &path, const QString &reason)
{
    qCWarning(lcConfig, "Keeping config file '%s' unread: %s", qUtf8Printable(path), qUtf8Printable(reason));
}

QString openError(std::uint32_t error)
{
    if (error == Platform::ErrorAccessDenied)
        return QStringLiteral("Permission denied");
    return QStringLiteral("error %1").arg(error);
}

// The length of the valid UTF-8 sequence that starts at index i; 0 when none does.
int sequenceLength(const QByteArray &bytes, qsizetype i)
{
    const uchar lead = uchar(bytes.at(i));
    if (lead < 0x80)
        return 1;
    int length = 0;
    uchar lowest = 0x80;
    uchar highest = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
        length = 3;
    else if (lead >= 0xf0 && lead <= 0xf4)
        length = 4;
    // No overlong forms, no surrogates, nothing beyond U+10FFFF.
    if (lead == 0xe0)
        lowest = 0xa0;
    else if (lead == 0xed)
        highest = 0x9f;
    else if (lead == 0xf0)
        lowest = 0x90;
    else if (lead == 0xf4)
        highest = 0x8f;
    if (length == 0 || i + length > bytes.size())
        return 0;
    for (int k = 1; k < length; ++k) {
        const uchar next = uchar(bytes.at(i + k));
        if (next < (k == 1 ? lowest : 0x80) || next > (k == 1 ? highest : 0xbf))
            return 0;
    }
    return length;
}

QList<qsizetype> bytesOutsideUtf8(const QByteArray &bytes)
{
    QList<qsizetype> outside;
    for (qsizetype i = 0; i < bytes.size();) {
        const int length = sequenceLength(bytes, i);
        if (length == 0)
            outside.append(i);
        i += length ? length : 1;
    }
    return outside;
}

QMap<QString, QVariant> entries(QSettings &ini)
{
    QMap<QString, QVariant> result;
    const QStringList keys = ini.allKeys();
    for (const QString &key : keys)
        result.insert(key, ini.value(key));
    return result;
}

// Whether bytes that are not UTF-8 reach a key or a value. The INI reader itself tells: given two
// different letters in their place, it reads two different things exactly when they stand where
// it takes keys and values from, not in a comment, a line without "=" or after a section's "]".
bool decodingAltersEntries(const QByteArray &content)
{
    const QList<qsizetype> outside = bytesOutsideUtf8(content);
    QByteArray first = content;
    QByteArray second = content;
    for (const qsizetype i : outside) {
        first[i] = 'Q';
        second[i] = 'Z';
    }
    IniCopy firstCopy(first);
    IniCopy secondCopy(second);
    return outside.isEmpty() || !firstCopy.isValid() || !secondCopy.isValid()
        || entries(firstCopy.settings()) != entries(secondCopy.settings());
}

// Why bytes that were read are not INI text; empty when they are.
QString notText(const QByteArray &content)
{
    if (content.startsWith("\xff\xfe") || content.startsWith("\xfe\xff"))
        return QStringLiteral("it is UTF-16 text, not UTF-8");
    if (content.contains('\0'))
        return QStringLiteral("it holds a NUL byte, so it is not text");
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder runs when its result becomes a text.
    const QString decoded = utf8(content);
    if (utf8.hasError() && decodingAltersEntries(content))
        return QStringLiteral("it is not valid UTF-8 text");
    return QString();
}

} // namespace

bool readOpened(Platform::FileObject &file, QByteArray &content, QString &reason)
{
    Platform::FileObjectStatus status;
    if (const std::uint32_t error = Platform::fileObjectStatus(file, status)) {
        reason = QStringLiteral("it cannot be read (%1)").arg(openError(error));
        return false;
    }
    if (status.linkCount > 1) {
        reason = QStringLiteral("it has more than one link");
        return false;
    }
    if (status.size > std::uint64_t(maxSize)) {
        reason = QStringLiteral("it is larger than %1 MiB").arg(maxSize / (1024 * 1024));
        return false;
    }
    QFile reader;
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
    if (error == Platform::ErrorFileNotFound || error == Platform::ErrorPathNotFound)
        return {};
    if (error == Platform::ErrorCantAccessFile)
        return { State::Unusable, {}, {} };
    if (error) {
        keepUnread(layoutPath, QStringLiteral("it cannot be opened (%1)").arg(openError(error)));
        return { State::Kept, {}, {} };
    }
    Text text { State::Read, {}, {} };
    Platform::fileObjectStatus(file, text.object);
    unsigned bits = 0;
    if (permissions && Platform::filePermissions(file, bits) == Platform::ErrorSuccess)
        *permissions = int(bits);
    QString reason;
    if (readOpened(file, text.bytes, reason))
        reason = notText(text.bytes);
    if (reason.isEmpty())
        return text;
    keepUnread(layoutPath, reason);
    return { State::Kept, {}, {} };
}

} // namespace SettingsFile
