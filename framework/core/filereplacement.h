#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;

// Writing a file whose name others may change: the content goes into a new file beside it,
// created exclusively and written through its own descriptor, which then takes the name's
// place in one step. A link under the name is replaced, never followed, and no half-written
// file is ever seen under it.
namespace FileReplacement {

// The permission bits a replacement gets from those of the file it replaces: the read and write
// bits alone, since the new file is the process's own and a planted file chose its old bits.
unsigned replacementPermissions(unsigned previous);

// path is a native path. permissions, the POSIX bits of the file replaced, are given to the new
// file as replacementPermissions says when not negative; otherwise it gets the default rights of
// a new file. False when nothing was replaced; the new file is then removed again.
bool replace(const QString &path, const QByteArray &content, int permissions = -1);

// As replace, and where no new file can be made beside the target (a directory the process may
// not write), the regular file under path is written in place through a descriptor opened
// without following a link. False when the content is not in the file.
bool replaceOrOverwrite(const QString &path, const QByteArray &content);

// Puts the content into the file it is given, in as many writes as it likes; false when it could not.
using ContentWriter = std::function<bool(QIODevice &file)>;

// As replaceOrOverwrite, with content that is written out piece by piece rather than held whole.
bool replaceOrOverwrite(const QString &path, const ContentWriter &write);

} // namespace FileReplacement
