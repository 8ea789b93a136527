/*
 * Builds the tools that tests use to act as an unprivileged local user who shares a group with the
 * data tree. hostileMember gives a setpriv prefix that runAsHostileMember, startSquatter and other
 * callers extend with a program and its arguments, then split so the first element becomes the
 * program. startSquatter and openToUsers set up the environment such a user meets. OutsideTarget
 * snapshots a file or directory's content, ACL and stat line when built, so that changes() can
 * later report any difference from that snapshot.
 */
#include "tests/support/hostilemember.h"

#include "tests/support/acltools.h"
#include "tests/support/helperprocess.h"
#include "tests/support/testsession.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <sys/stat.h>

namespace TestSupport {

QStringList hostileMember()
{
    // The prefix drops to fixed real user and group ids with a single supplementary group; callers
    // append the program and its arguments.
    return { QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
             QStringLiteral("--groups=100") };
}

bool runAsHostileMember(const QString &shellCommand)
{
    QStringList command = hostileMember();
    command << QStringLiteral("/bin/sh") << QStringLiteral("-c") << shellCommand;
    // setpriv becomes the program; its options, /bin/sh, -c and the command become its arguments.
    const QString program = command.takeFirst();
    const TestSession::Result result
        = runProgram(program, command, QProcessEnvironment::systemEnvironment(), 10000);
    return result.finished && result.exitCode == 0;
}

bool startSquatter(QProcess &process, const QString &socketPath, const QStringList &wrapper)
{
    QStringList command = wrapper;
    // The script never accepts. It connects to its own socket once without blocking, so the queue
    // it asked for with backlog 0 holds that connection. Then it prints ready and sleeps 60
    // seconds.
    command << QStringLiteral("/usr/bin/python3") << QStringLiteral("-c")
            << QStringLiteral("import socket,sys,time\n"
                              "s=socket.socket(socket.AF_UNIX,socket.SOCK_SEQPACKET)\n"
                              "s.bind(sys.argv[1])\n"
                              "s.listen(0)\n"
                              "c=socket.socket(socket.AF_UNIX,socket.SOCK_SEQPACKET)\n"
                              "c.setblocking(False)\n"
                              "c.connect(sys.argv[1])\n"
                              "print('ready',flush=True)\n"
                              "time.sleep(60)\n")
            << socketPath;
    endWithParent(process);
    process.start(command.takeFirst(), command);
    // Success needs the first line to be exactly ready; a script that fails at bind exits without
    // printing it, and this then gives false.
    return process.waitForStarted() && process.waitForReadyRead(10000)
        && process.readLine().trimmed() == "ready";
}

bool openToUsers(const QString &dir)
{
    // The second entry is a default one, which new files and directories created inside dir
    // inherit.
    return setAcl(dir, { QStringLiteral("-m"), QStringLiteral("group:users:rwx,default:group:users:rwx") });
}

OutsideTarget::OutsideTarget(const QString &path, Kind kind, const QByteArray &content)
    : m_path(path)
    , m_kind(kind)
{
    // A directory gets mode 0700 and one file named inside holding content; a file gets mode 0600.
    // m_valid is false if any step fails or nothing was written, as with empty content.
    if (kind == Directory) {
        m_valid = QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), 0700) == 0;
        QFile inside(path + QStringLiteral("/inside"));
        m_valid = m_valid && inside.open(QIODevice::WriteOnly) && inside.write(content) > 0;
    } else {
        QFile file(path);
        m_valid = file.open(QIODevice::WriteOnly) && file.write(content) > 0;
        file.close();
        m_valid = m_valid && ::chmod(QFile::encodeName(path).constData(), 0600) == 0;
    }
    // The snapshot is taken even when setup failed, so changes() still compares against whatever
    // existed then.
    m_before = capture();
}

OutsideTarget::State OutsideTarget::capture() const
{
    State state;
    struct stat info = {};
    // lstat describes a link at m_path itself instead of following it; when it fails, statLine
    // stays empty.
    if (::lstat(QFile::encodeName(m_path).constData(), &info) == 0)
        state.statLine = QStringLiteral("mode %1 uid %2 gid %3 size %4")
                             .arg(info.st_mode, 0, 8)
                             .arg(info.st_uid)
                             .arg(info.st_gid)
                             .arg(m_kind == File ? qint64(info.st_size) : 0);
    state.acl = aclLines(m_path);
    if (m_kind == Directory) {
        // A directory's content is its entry names, hidden ones included, one per line.
        state.content = QDir(m_path)
                            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                            .join(QLatin1Char('\n'))
                            .toUtf8();
    } else {
        QFile file(m_path);
        // An unreadable file leaves content empty, which counts as a change if it was readable
        // before.
        if (file.open(QIODevice::ReadOnly))
            state.content = file.readAll();
    }
    return state;
}

QString OutsideTarget::changes() const
{
    // Each differing part is reported with its current value, as in "content: x; stat: mode ...".
    // Empty means all three parts match the snapshot.
    const State now = capture();
    QStringList changed;
    if (now.content != m_before.content)
        changed << QStringLiteral("content: ") + QString::fromUtf8(now.content);
    if (now.acl != m_before.acl)
        changed << QStringLiteral("acl: ") + now.acl.join(QLatin1Char(' '));
    if (now.statLine != m_before.statLine)
        changed << QStringLiteral("stat: ") + now.statLine;
    return changed.join(QStringLiteral("; "));
}

} // namespace TestSupport
