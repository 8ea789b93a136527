#include "framework/dbus/busservercheck.h"

#include "framework/platform/busserver.h"

#include <QHash>
#include <QStringList>
#include <QUrl>

namespace BusServerCheck {

namespace {

enum class Verdict { Trusted, Untrusted, Unchecked };

struct Entry
{
    QString transport;
    QHash<QString, QString> keys;
};

// "transport:key=value,..." with the values' %-escapes undone.
Entry parseEntry(const QString &text)
{
    Entry entry;
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    entry.transport = text.left(colon);
    for (const QString &pair : text.mid(colon + 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        if (equals > 0)
            entry.keys.insert(pair.left(equals), QUrl::fromPercentEncoding(pair.mid(equals + 1).toUtf8()));
    }
    return entry;
}

bool isTrustedUser(const Platform::UserIdentity &user)
{
    return user == Platform::currentUser() || user == Platform::superUser();
}

Verdict verdictOf(const Platform::BusServerOwner &owner)
{
    if (owner.result == Platform::BusServerOwner::CannotTell)
        return Verdict::Unchecked;
    return owner.result == Platform::BusServerOwner::Found && isTrustedUser(owner.user) ? Verdict::Trusted
                                                                                        : Verdict::Untrusted;
}

Verdict checkUnix(const Entry &entry)
{
    if (entry.keys.contains(QStringLiteral("path")))
        return verdictOf(Platform::unixSocketServer(entry.keys.value(QStringLiteral("path")).toStdString()));
    if (entry.keys.contains(QStringLiteral("abstract")))
        return verdictOf(
            Platform::abstractSocketServer(entry.keys.value(QStringLiteral("abstract")).toStdString()));
    if (entry.keys.value(QStringLiteral("runtime")) == QLatin1String("yes"))
        return verdictOf(
            Platform::unixSocketServer(qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString() + "/bus"));
    return Verdict::Unchecked;
}

// A host on the loopback interface: every socket that could take the connection must be trusted.
Verdict checkTcp(const Entry &entry)
{
    bool validPort = false;
    const ushort port = entry.keys.value(QStringLiteral("port")).toUShort(&validPort);
    if (!validPort)
        return Verdict::Unchecked;
    const QString host = entry.keys.value(QStringLiteral("host"), QStringLiteral("localhost"));
    const Platform::TcpListeners listeners = Platform::tcpListeners(
        host.toStdString(), entry.keys.value(QStringLiteral("family")).toStdString(), port);
    if (!listeners.loopback)
        return Verdict::Unchecked;
    if (listeners.users.empty())
        return Verdict::Untrusted;
    for (const Platform::UserIdentity &user : listeners.users) {
        if (!isTrustedUser(user))
            return Verdict::Untrusted;
    }
    return Verdict::Trusted;
}

Verdict check(const QString &text)
{
    const Entry entry = parseEntry(text);
    if (entry.transport == QLatin1String("unix"))
        return checkUnix(entry);
    if (entry.transport == QLatin1String("tcp") || entry.transport == QLatin1String("nonce-tcp"))
        return checkTcp(entry);
    return Verdict::Unchecked;
}

} // namespace

QString trustedAddresses(const QString &addresses)
{
    QStringList kept;
    for (const QString &entry : addresses.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (check(entry) != Verdict::Untrusted)
            kept.append(entry);
    }
    return kept.join(QLatin1Char(';'));
}

} // namespace BusServerCheck
