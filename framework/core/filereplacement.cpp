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

enum class Outcome { Replaced, NoDraft, Failed };

ContentWriter writerOf(const QByteArray &content)
{
    return [&content](QIODevice &file) { return file.write(content) == content.size(); };
}

bool writeAll(Platform::FileObject &object, const ContentWriter &write, int permissions = -1)
{
    if (permissions >= 0
        && Platform::setFilePermissions(object, unsigned(permissions)) != Platform::ErrorSuccess)
        return false;
    QFile file;
    if (!file.open(object.releaseDescriptor(), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
        return false;
    const bool written = write(file) && file.flush();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

Outcome replaceThroughDraft(const QString &path, const ContentWriter &write, int permissions)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const QString draft = draftName(path);
        Platform::FileObject object;
        const std::uint32_t error = Platform::createNewFile(draft.toStdString(), object);
        if (error == Platform::ErrorFileExists)
            continue;
        if (error)
            return Outcome::NoDraft;
        if (writeAll(object, write, permissions)
            && Platform::replaceFile(draft.toStdString(), path.toStdString()) == Platform::ErrorSuccess)
            return Outcome::Replaced;
        QFile::remove(draft);
        return Outcome::Failed;
    }
    return Outcome::Failed;
}

} // namespace

bool replace(const QString &path, const QByteArray &content, int permissions)
{
    return replaceThroughDraft(path, writerOf(content), permissions) == Outcome::Replaced;
}

bool replaceOrOverwrite(const QString &path, const QByteArray &content)
{
    return replaceOrOverwrite(path, writerOf(content));
}

bool replaceOrOverwrite(const QString &path, const ContentWriter &write)
{
    switch (replaceThroughDraft(path, write, -1)) {
    case Outcome::Replaced:
        return true;
    case Outcome::Failed:
        return false;
    case Outcome::NoDraft:
        break;
    }
    Platform::FileObject object;
    return Platform::openFileForOverwriting(path.toStdString(), object) == Platform::ErrorSuccess
        && writeAll(object, write);
}

} // namespace FileReplacement
