#include "framework/dbus/busservercheck.h"

#include "framework/platform/busserver.h"

#include <QHash>
#include <QStringList>
#include <QUrl>

namespace BusServerCheck {

namespace {

// Remote: a server on another machine, which the tool reaches as given.
enum class Verdict { Trusted, Untrusted, Remote };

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
    return Verdict::Untrusted;
}

bool isKnownFamily(const Entry &entry)
{
    if (!entry.keys.contains(QStringLiteral("family")))
        return true;
    const QString family = entry.keys.value(QStringLiteral("family"));
    return family == QLatin1String("ipv4") || family == QLatin1String("ipv6");
}

Verdict verdictOf(const Platform::TcpListeners &listeners)
{
    if (!listeners.resolved)
        return Verdict::Untrusted;
    if (!listeners.loopback)
        return Verdict::Remote;
    if (listeners.users.empty())
        return Verdict::Untrusted;
    for (const Platform::UserIdentity &user : listeners.users) {
        if (!isTrustedUser(user))
            return Verdict::Untrusted;
    }
    return Verdict::Trusted;
}

// Wherever the host lands on this machine, every socket that could take the connection must be
// trusted, however the host is written.
Verdict checkTcp(const Entry &entry)
{
    // The bus library reads the port as getaddrinfo's service, which may be a name; only a number is
    // judged here.
    bool validPort = false;
    const ushort port = entry.keys.value(QStringLiteral("port")).toUShort(&validPort);
    if (!validPort || !isKnownFamily(entry))
        return Verdict::Untrusted;
    const QString host = entry.keys.value(QStringLiteral("host"), QStringLiteral("localhost"));
    return verdictOf(Platform::tcpListeners(host.toStdString(),
                                            entry.keys.value(QStringLiteral("family")).toStdString(), port));
}

Verdict check(const QString &text)
{
    const Entry entry = parseEntry(text);
    if (entry.transport == QLatin1String("unix"))
        return checkUnix(entry);
    if (entry.transport == QLatin1String("tcp") || entry.transport == QLatin1String("nonce-tcp"))
        return checkTcp(entry);
    // The tool starts that server itself, as its own user.
    if (entry.transport == QLatin1String("unixexec"))
        return Verdict::Trusted;
    // Any other transport, autolaunch: among them (its address comes from the display, which every
    // X client may set), has a server this check cannot judge.
    return Verdict::Untrusted;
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
