#pragma once

#include <QByteArray>
#include <QTemporaryFile>

// Sends the process's standard output (file descriptor 1) to a temporary file while it lives,
// for code that writes there directly.
class StdoutCapture
{
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    // What was written so far; the capture goes on.
    QByteArray text();

private:
    QTemporaryFile m_file;
    int m_savedStdout = -1;
};
