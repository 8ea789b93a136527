/*
 * Writes each log record to standard output as one line. The line is the level prefix, the
 * category, the message, and the function in brackets when VX_LOG_FUNCTIONS is set. Each line is
 * flushed at once.
 */
#include "framework/logging/stdoutlogger.h"

#include "framework/logging/logformat_p.h"

#include <cstdio>

namespace {

const char *levelPrefix(int level)
{
    // Indexed by the record's level, 0 to 4.
    static const char *const prefixes[] = { "E: ", "W: ", "N: ", "I: ", "D: " };
    // Any level outside 0 to 4 gets no prefix. The line still carries the category and the
    // message.
    return (level >= 0 && level <= 4) ? prefixes[level] : "";
}

} // namespace

StdOutLogger::StdOutLogger(QObject *parent)
    : LoggingBackend(parent)
{ }

void StdOutLogger::writeLog(const LoggerCore::LogMessage &message)
{
    m_line.clear();
    m_line.append(levelPrefix(message.level));
    LogFormat::appendCategory(m_line, message.category);
    LogFormat::appendUtf8(m_line, message.message);
    // The environment is read again for each record, so setting or clearing the variable takes
    // effect from the next line on.
    if (!message.function.isEmpty() && qEnvironmentVariableIsSet("VX_LOG_FUNCTIONS")) {
        m_line.append(" [", 2);
        LogFormat::appendUtf8(m_line, message.function);
        m_line.push_back(']');
    }
    m_line.push_back('\n');
    std::fwrite(m_line.data(), 1, m_line.size(), stdout);
    std::fflush(stdout);
}

#include "moc_stdoutlogger.cpp"
