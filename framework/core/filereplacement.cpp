#include "framework/core/filereplacement.h"

#include "framework/platform/fileobject.h"

#include <QFile>
#include <QRandomGenerator>

namespace FileReplacement {

namespace {

constexpr int attempts = 16;

QString draftName(const QString &path)
{
    return path + QLatin1Char('.') + QString::number(QRandomGenerator::global()->generate64(), 36);
}

bool writeAll(Platform::FileObject &object, const QByteArray &content, int permissions)
{
    if (permissions >= 0
        && Platform::setFilePermissions(object, unsigned(permissions)) != Platform::ErrorSuccess)
        return false;
    QFile file;
    if (!file.open(object.releaseDescriptor(), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
        return false;
    const bool written = file.write(content) == content.size() && file.flush();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

} // namespace

bool replace(const QString &path, const QByteArray &content, int permissions)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const QString draft = draftName(path);
        Platform::FileObject object;
        const std::uint32_t error = Platform::createNewFile(draft.toStdString(), object);
        if (error == Platform::ErrorFileExists)
            continue;
        if (error)
            return false;
        if (writeAll(object, content, permissions)
            && Platform::replaceFile(draft.toStdString(), path.toStdString()) == Platform::ErrorSuccess)
            return true;
        QFile::remove(draft);
        return false;
    }
    return false;
}

} // namespace FileReplacement
