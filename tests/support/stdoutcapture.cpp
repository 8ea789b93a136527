/*
 * Redirects file descriptor 1 into a temporary file for the object's life; stdio is flushed before
 * each switch and each read, so text still buffered lands on the correct side.
 */
#include "tests/support/stdoutcapture.h"

#include <cstdio>
#include <unistd.h>

StdoutCapture::StdoutCapture()
{
    if (!m_file.open())
        return;
    std::fflush(stdout);
    m_savedStdout = dup(STDOUT_FILENO);
    dup2(m_file.handle(), STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture()
{
    if (m_savedStdout < 0)
        return;
    std::fflush(stdout);
    dup2(m_savedStdout, STDOUT_FILENO);
    close(m_savedStdout);
}

QByteArray StdoutCapture::text()
{
    std::fflush(stdout);
    m_file.seek(0);
    return m_file.readAll();
}
