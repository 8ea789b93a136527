/*
 * Writes or reads a whole file in one call, reporting failure as false or as a fixed marker text.
 */
#include "tests/support/filecontent.h"

#include <QFile>

namespace TestSupport {

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // A short write returns false, but the file has already been truncated by then.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size()
        && file.flush();
}

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace TestSupport
