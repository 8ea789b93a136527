#pragma once

#include <QByteArray>
#include <QString>

namespace TestSupport {

// Replaces the file's content; false when it could not all be written.
bool writeFile(const QString &path, const QByteArray &content);

// The file's bytes, or "<unreadable>" when it cannot be opened.
QByteArray fileContent(const QString &path);

} // namespace TestSupport
