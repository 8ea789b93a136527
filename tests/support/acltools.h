#pragma once

#include "framework/platform/accesslist.h"

#include <QMetaType>
#include <QStringList>

Q_DECLARE_METATYPE(Platform::AccessList)

namespace TestSupport {

// The ACL of path as `getfacl` prints it, one entry a line, without the header.
QStringList aclLines(const QString &path);
// Runs `setfacl` with arguments on path; true on success.
bool setAcl(const QString &path, const QStringList &arguments);

// "S-1-5-32-545" and back.
Platform::Sid sid(const QString &text);
QString sidText(const Platform::Sid &sid);

Platform::AccessEntry allow(const QString &sidText, quint32 mask, quint8 flags = 0, bool inherited = false);
Platform::AccessEntry deny(const QString &sidText, quint32 mask, quint8 flags = 0, bool inherited = false);

// "S-1-5-32-545 allow 0x3 0x1f01ff [inherited]", for readable comparisons.
QString entryText(const Platform::AccessEntry &entry);
QStringList entryTexts(const Platform::AccessList &list);

} // namespace TestSupport
