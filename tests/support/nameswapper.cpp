/*
 * Runs a Python loop as the hostile member that swaps two paths over and over until the test
 * closes the loop's stdin. start launches it and waits for its first line. The destructor closes
 * stdin and gives the loop up to 5 seconds to end before killing it.
 */
#include "tests/support/nameswapper.h"

#include "tests/support/helperprocess.h"
#include "tests/support/hostilemember.h"

namespace TestSupport {

namespace {

// The loop ends with its parent: it reads stdin, which closes when the test ends.
const char swapLoop[] = "import ctypes,os,select,sys\n"
                        "libc=ctypes.CDLL(None,use_errno=True)\n"
                        "a,b=(os.fsencode(p) for p in sys.argv[1:3])\n"
                        "if libc.renameat2(-100,a,-100,b,2)!=0: sys.exit(1)\n"
                        "print('ready',flush=True)\n"
                        "while not select.select([0],[],[],0)[0]:\n"
                        "    for _ in range(200): libc.renameat2(-100,a,-100,b,2)\n";

} // namespace

NameSwapper::NameSwapper(const QString &first, const QString &second)
    : m_first(first)
    , m_second(second)
{ }

NameSwapper::~NameSwapper()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Closing stdin makes select see it as readable, which ends the loop between two bursts.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool NameSwapper::start()
{
    QStringList command = hostileMember();
    command << QStringLiteral("/usr/bin/python3") << QStringLiteral("-c") << QString::fromLatin1(swapLoop)
            << m_first << m_second;
    endWithParent(m_process);
    m_process.start(command.takeFirst(), command);
    // The ready line comes only after the first successful swap, so true means swapping is under
    // way.
    return m_process.waitForStarted() && m_process.waitForReadyRead(10000)
        && m_process.readLine().trimmed() == "ready";
}

} // namespace TestSupport
