#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "framework/platform/fileobject.h"

// Reading a settings or import file that others may replace at any moment: the file is opened
// once, without following a link and without waiting on what stands there, checked through that
// descriptor and read from it; its name is never used again.
namespace SettingsFile {

// A larger file is nobody's settings: reading it whole could exhaust the memory.
inline constexpr qint64 maxSize = 16 * 1024 * 1024;

enum class State {
    Missing,
    Read,
    // A link or an object other than a regular file stands under the name.
    Unusable,
    // A regular file that is not read, after a warning that says why.
    Kept,
};

struct Text
{
    State state = State::Missing;
    QByteArray bytes;
    // Which file was read.
    Platform::FileObjectStatus object;
};

// The text of the INI file under layoutPath, which the warnings name; permissions receives the
// file's POSIX bits when it is read.
Text read(const QString &layoutPath, int *permissions = nullptr);

// The content of an opened regular file of at most maxSize bytes, with the reason when it is
// larger, has more than one link or cannot be read.
bool readOpened(Platform::FileObject &file, QByteArray &content, QString &reason);

// Why bytes that were read are not INI text; empty when they are. Bytes that are not UTF-8 count
// key by key (IniEncoding).
QString notText(const QByteArray &content);

// The warnings of a file that is not read, or read without its keys that depend on bytes that are
// not UTF-8 (keys as IniEncoding gives them), or not written.
void keepUnread(const QString &path, const QString &reason);
void leaveOut(const QString &path, const QStringList &keys);
void keepUnwritten(const QString &path, const QString &reason);

} // namespace SettingsFile
