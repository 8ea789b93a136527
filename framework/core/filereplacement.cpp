/*
 * Replaces a file by writing a draft with a random name beside it, through a descriptor of its
 * parent directory, and then renaming the draft over the target. replaceThroughDraft has three
 * outcomes: the file was replaced, no draft could be created, or a step after creation failed.
 * replace treats anything but a replacement as failure. replaceOrOverwrite writes the existing
 * file in place only when no draft could be created. Both paths write through writeAll, which
 * hands the descriptor over to a QFile.
 */
#include "framework/core/filereplacement.h"

#include "framework/platform/fileobject.h"

#include <QFile>
#include <QRandomGenerator>

#include <string>

namespace FileReplacement {

namespace {

// The number of draft names tried before giving up when each one already exists.
constexpr int attempts = 16;

std::string draftName(const std::string &name)
{
    // A random 64-bit number in base 36 after a dot, so "a.txt" becomes "a.txt." followed by up to
    // 13 digits or letters.
    return name + '.' + QString::number(QRandomGenerator::global()->generate64(), 36).toStdString();
}

enum class Outcome { Replaced, NoDraft, Failed };

ContentWriter writerOf(const QByteArray &content)
{
    // Captures content by reference, so the writer must not outlive the array; each caller here
    // uses it only while its argument is still alive.
    return [&content](QIODevice &file) { return file.write(content) == content.size(); };
}

bool writeAll(Platform::FileObject &object, const ContentWriter &write, int permissions = -1)
{
    // Permissions are set on the object before its descriptor is released; if setting them fails,
    // nothing is written.
    if (permissions >= 0
        && Platform::setFilePermissions(object, replacementPermissions(unsigned(permissions)))
            != Platform::ErrorSuccess)
        return false;
    QFile file;
    // The QFile takes over the descriptor and closes it on close().
    if (!file.open(object.releaseDescriptor(), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
        return false;
    // Flushing before closing lets a failed write show in the result; the device's error is also
    // checked after close.
    const bool written = write(file) && file.flush();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

// The draft is made, renamed and cleaned up from one descriptor of the target's directory, so that
// a directory swapped for another meanwhile receives nothing and loses nothing.
Outcome replaceThroughDraft(const QString &path, const ContentWriter &write, int permissions)
{
    Platform::FileObject directory;
    std::string name;
    // Not even written in place: a directory that cannot be opened may be a link.
    if (Platform::openParentDirectory(path.toStdString(), directory, name) != Platform::ErrorSuccess)
        return Outcome::Failed;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const std::string draft = draftName(name);
        Platform::FileObject object;
        const std::uint32_t error = Platform::createNewFileIn(directory, draft, object);
        // A name that is already taken is retried with a new one; any other creation error becomes
        // NoDraft, which lets replaceOrOverwrite fall back to writing in place.
        if (error == Platform::ErrorFileExists)
            continue;
        if (error)
            return Outcome::NoDraft;
        // The status is taken right after creation and handed to removeFileIn if a later step
        // fails.
        Platform::FileObjectStatus made;
        if (Platform::fileObjectStatus(object, made) != Platform::ErrorSuccess)
            return Outcome::Failed;
        if (writeAll(object, write, permissions)
            && Platform::renameFileIn(directory, draft, name) == Platform::ErrorSuccess)
            return Outcome::Replaced;
        Platform::removeFileIn(directory, draft, made);
        return Outcome::Failed;
    }
    // If all 16 names were taken, the result is Failed rather than NoDraft, so nothing is written
    // in place.
    return Outcome::Failed;
}

} // namespace

// Keeps only the read and write bits: 0755 gives 0644, and execute and special bits are dropped.
unsigned replacementPermissions(unsigned previous) { return previous & 0666; }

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
    // Reached only on NoDraft, when the directory does not accept a new file.
    return Platform::openFileForOverwriting(path.toStdString(), object) == Platform::ErrorSuccess
        && writeAll(object, write);
}

} // namespace FileReplacement
