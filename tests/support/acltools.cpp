/*
 * Test helpers for access lists. They run the getfacl and setfacl command-line tools on a path and
 * turn SIDs from their dash-separated text into Platform::Sid and back. They also build and print
 * access entries, so that lists can be compared as readable text.
 */
#include "tests/support/acltools.h"

#include <QProcess>

namespace TestSupport {

namespace {

QByteArray runTool(const QString &program, const QStringList &arguments, bool *ok)
{
    QProcess process;
    // The wait is at most 30 s. A timeout, a crash or a nonzero exit each clear ok, but whatever
    // was printed is still returned.
    process.start(program, arguments);
    *ok = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    return process.readAllStandardOutput();
}

} // namespace

QStringList aclLines(const QString &path)
{
    bool ok = false;
    const QByteArray output
        = runTool(QStringLiteral("getfacl"), { QStringLiteral("--omit-header"), path }, &ok);
    if (!ok)
        return { QStringLiteral("<getfacl failed>") };
    // Empty lines, such as the one after the trailing newline, are dropped.
    return QString::fromLocal8Bit(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool setAcl(const QString &path, const QStringList &arguments)
{
    bool ok = false;
    runTool(QStringLiteral("setfacl"), arguments + QStringList { path }, &ok);
    return ok;
}

Platform::Sid sid(const QString &text)
{
    // Part 0 is the leading "S" and is not read. For "S-1-5-32-545", revision is 1, authority 5,
    // and the sub-authorities are 32 and 545.
    const QStringList parts = text.split(QLatin1Char('-'));
    Platform::Sid result;
    // value() gives an empty string for a missing part, which converts to 0, so short text yields
    // zeros rather than an error.
    result.revision = static_cast<std::uint8_t>(parts.value(1).toUInt());
    result.authority = parts.value(2).toULongLong();
    for (int i = 3; i < parts.size(); ++i)
        result.subAuthorities.push_back(parts.at(i).toUInt());
    return result;
}

QString sidText(const Platform::Sid &sid)
{
    QString text = QStringLiteral("S-%1-%2").arg(sid.revision).arg(sid.authority);
    for (std::uint32_t sub : sid.subAuthorities)
        text += QStringLiteral("-%1").arg(sub);
    return text;
}

Platform::AccessEntry allow(const QString &sidText, quint32 mask, quint8 flags, bool inherited)
{
    return { sid(sidText), Platform::AccessAllowedAceType, flags, mask, inherited };
}

Platform::AccessEntry deny(const QString &sidText, quint32 mask, quint8 flags, bool inherited)
{
    return { sid(sidText), Platform::AccessDeniedAceType, flags, mask, inherited };
}

QString entryText(const Platform::AccessEntry &entry)
{
    // Flags and mask print in hex without padding: flags 3 and mask 0x1f01ff give "0x3 0x1f01ff".
    QString text = QStringLiteral("%1 %2 0x%3 0x%4")
                       .arg(sidText(entry.sid),
                            entry.type == Platform::AccessAllowedAceType ? QStringLiteral("allow")
                                                                         : QStringLiteral("deny"))
                       .arg(entry.flags, 0, 16)
                       .arg(entry.mask, 0, 16);
    return entry.inherited ? text + QStringLiteral(" inherited") : text;
}

QStringList entryTexts(const Platform::AccessList &list)
{
    QStringList texts;
    for (const Platform::AccessEntry &entry : list)
        texts << entryText(entry);
    return texts;
}

} // namespace TestSupport
