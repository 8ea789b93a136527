#include "framework/dbus/busservercheck.h"

#include "framework/platform/busserver.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace BusServerCheck {

namespace {

// Remote: a server on another machine, which the tool reaches as given.
enum class Verdict { Trusted, Untrusted, Remote };

struct Entry
{
    QString transport;
    // In the order written, with the values' %-escapes undone.
    QList<QPair<QString, QString>> pairs;

    bool contains(const QString &key) const { return indexOf(key) >= 0; }
    QString value(const QString &key, const QString &fallback = QString()) const
    {
        const qsizetype index = indexOf(key);
        return index >= 0 ? pairs.at(index).second : fallback;
    }
    qsizetype indexOf(const QString &key) const
    {
        for (qsizetype i = 0; i < pairs.size(); ++i) {
            if (pairs.at(i).first == key)
                return i;
        }
        return -1;
    }
};

// What one entry is judged to be, and the entries that reach the judged endpoints.
struct Judged
{
    Verdict verdict = Verdict::Untrusted;
    QStringList endpoints;
    std::vector<Platform::FileObject> nodes;
};

// "transport:key=value,..." with the values' %-escapes undone.
Entry parseEntry(const QString &text)
{
    Entry entry;
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    entry.transport = text.left(colon);
    for (const QString &pair : text.mid(colon + 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        // A key given twice counts with its last value.
        const QString key = pair.left(equals);
        const QString value = QUrl::fromPercentEncoding(pair.mid(equals + 1).toUtf8());
        const qsizetype index = entry.indexOf(key);
        if (index >= 0)
            entry.pairs[index].second = value;
        else
            entry.pairs.append({ key, value });
    }
    return entry;
}

// The entry with the given keys replaced where they stand (dropped where the value is null, added at
// the end where the entry has none) and the rest kept.
QString withKeys(Entry entry, const QList<QPair<QString, QString>> &replaced)
{
    for (const auto &pair : replaced) {
        const qsizetype index = entry.indexOf(pair.first);
        if (index < 0)
            entry.pairs.append(pair);
        else
            entry.pairs[index].second = pair.second;
    }
    QStringList pairs;
    for (const auto &pair : entry.pairs) {
        // The bytes a D-Bus address may hold unescaped; '~' is none of them.
        if (!pair.second.isNull())
            pairs.append(pair.first + QLatin1Char('=')
                         + QString::fromLatin1(QUrl::toPercentEncoding(pair.second, "/\\*", "~")));
    }
    return entry.transport + QLatin1Char(':') + pairs.join(QLatin1Char(','));
}

Judged judged(Verdict verdict, const QString &endpoint)
{
    Judged result;
    result.verdict = verdict;
    if (verdict != Verdict::Untrusted)
        result.endpoints.append(endpoint);
    return result;
}

bool isTrusted(const Platform::BusServerOwner &owner)
{
    return owner.result == Platform::BusServerOwner::Found && isTrustedUser(owner.user);
}

Judged socketNode(const Entry &entry, const std::string &path)
{
    Platform::BusServerOwner owner = Platform::unixSocketServer(path);
    if (!isTrusted(owner) || !owner.node.isOpen())
        return {};
    Judged result = judged(Verdict::Trusted,
                           withKeys(entry,
                                    { { QStringLiteral("path"), QString::fromStdString(owner.nodePath) },
                                      { QStringLiteral("runtime"), QString() } }));
    result.nodes.push_back(std::move(owner.node));
    return result;
}

Judged checkUnix(const Entry &entry, const QString &text)
{
    if (entry.contains(QStringLiteral("path")))
        return socketNode(entry, entry.value(QStringLiteral("path")).toStdString());
    if (entry.contains(QStringLiteral("abstract"))) {
        const bool trusted = isTrusted(
            Platform::abstractSocketServer(entry.value(QStringLiteral("abstract")).toStdString()));
        return judged(trusted ? Verdict::Trusted : Verdict::Untrusted, text);
    }
    if (entry.value(QStringLiteral("runtime")) == QLatin1String("yes"))
        return socketNode(entry, qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString() + "/bus");
    return {};
}

bool isKnownFamily(const Entry &entry)
{
    if (!entry.contains(QStringLiteral("family")))
        return true;
    const QString family = entry.value(QStringLiteral("family"));
    return family == QLatin1String("ipv4") || family == QLatin1String("ipv6");
}

bool allTrusted(const std::vector<Platform::UserIdentity> &users)
{
    return std::all_of(users.begin(), users.end(),
                       [](const Platform::UserIdentity &user) { return isTrustedUser(user); });
}

Verdict verdictOf(const Platform::TcpListeners &listeners)
{
    if (!listeners.resolved)
        return Verdict::Untrusted;
    if (!listeners.loopback)
        return Verdict::Remote;
    if (listeners.users.empty() || !allTrusted(listeners.users))
        return Verdict::Untrusted;
    return Verdict::Trusted;
}

// Wherever the host lands on this machine, every socket that could take the connection must be
// trusted, however the host is written. The connection goes to the addresses judged, each as a
// literal: a name resolved again could land elsewhere. A local address that nobody listens on is
// left out, as another user could take it in the meantime.
Judged checkTcp(const Entry &entry)
{
    // The bus library reads the port as getaddrinfo's service, which may be a name; only a number is
    // judged here.
    bool validPort = false;
    const ushort port = entry.value(QStringLiteral("port")).toUShort(&validPort);
    if (!validPort || !isKnownFamily(entry))
        return {};
    const QString host = entry.value(QStringLiteral("host"), QStringLiteral("localhost"));
    const Platform::TcpListeners listeners = Platform::tcpListeners(
        host.toStdString(), entry.value(QStringLiteral("family")).toStdString(), port);
    Judged result;
    result.verdict = verdictOf(listeners);
    if (result.verdict == Verdict::Untrusted)
        return result;
    for (const Platform::TcpEndpoint &endpoint : listeners.endpoints) {
        if (endpoint.local && endpoint.users.empty())
            continue;
        result.endpoints.append(
            withKeys(entry,
                     { { QStringLiteral("host"), QString::fromStdString(endpoint.host) },
                       { QStringLiteral("family"), QString::fromStdString(endpoint.family) } }));
    }
    result.endpoints.removeDuplicates();
    return result;
}

Judged check(const QString &text)
{
    const Entry entry = parseEntry(text);
    if (entry.transport == QLatin1String("unix"))
        return checkUnix(entry, text);
    if (entry.transport == QLatin1String("tcp") || entry.transport == QLatin1String("nonce-tcp"))
        return checkTcp(entry);
    // The tool starts that server itself, as its own user.
    if (entry.transport == QLatin1String("unixexec"))
        return judged(Verdict::Trusted, text);
    // Any other transport, autolaunch: among them (its address comes from the display, which every
    // X client may set), has a server this check cannot judge.
    return {};
}

} // namespace

bool isTrustedUser(const std::string &user)
{
    return user == Platform::currentUser() || user == Platform::superUser();
}

QString trustedAddresses(const QString &addresses)
{
    QStringList kept;
    for (const QString &entry : addresses.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (check(entry).verdict != Verdict::Untrusted)
            kept.append(entry);
    }
    return kept.join(QLatin1Char(';'));
}

CheckedBus::CheckedBus(const QString &addresses)
{
    QStringList endpoints;
    for (const QString &entry : addresses.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        Judged result = check(entry);
        endpoints += result.endpoints;
        for (Platform::FileObject &node : result.nodes)
            m_nodes.push_back(std::move(node));
    }
    m_address = endpoints.join(QLatin1Char(';'));
}

} // namespace BusServerCheck
