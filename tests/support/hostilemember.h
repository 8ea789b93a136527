#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace TestSupport {

// The command that runs a program as a hostile local user: nobody, but a member of the group
// users, to which the data tree is open.
QStringList hostileMember();

// Runs a shell command as that user; true when it ended with 0.
bool runAsHostileMember(const QString &shellCommand);

// Starts a listener on the Unix socket socketPath that accepts nobody and whose backlog is
// full, run through wrapper (hostileMember(), or nothing for the administrator); true once
// it listens.
bool startSquatter(QProcess &process, const QString &socketPath, const QStringList &wrapper);

// Gives the group users full access to dir, inherited, as the tools lay out the data tree.
bool openToUsers(const QString &dir);

// An administrator-only file or directory outside the data tree that a planted link points
// at, and what it held when made: unchanged() compares content, mode, owner and ACL.
class OutsideTarget
{
public:
    enum Kind { File, Directory };

    // A file holds content; a directory one file with it.
    OutsideTarget(const QString &path, Kind kind, const QByteArray &content = "administrator's own bytes\n");

    QString path() const { return m_path; }
    bool isValid() const { return m_valid; }
    // Empty when nothing changed, else what did.
    QString changes() const;

private:
    struct State
    {
        QByteArray content;
        QStringList acl;
        QString statLine;
    };
    State capture() const;

    QString m_path;
    Kind m_kind;
    bool m_valid = false;
    State m_before;
};

} // namespace TestSupport
