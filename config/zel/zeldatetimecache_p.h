#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>
#include <string>

namespace Platform {
class Clock;
}

// Date-times read from stored text, as QVariant's conversion makes them. That
// conversion consults the system's zone for every local value (on some systems
// re-reading it), while the stored texts repeat from row to row. The results are
// kept per thread for the current second and as long as TZ stays as it is, so a
// change of the system's zone shows within a second, as in the log clock.
class ZelDateTimeCache
{
public:
    // The thread's cache, emptied first if the second or TZ changed since it was last taken.
    static ZelDateTimeCache &current();

    QDateTime fromText(const QString &text);
    // The same for ASCII text, without building the text when it repeats the last one.
    QDateTime fromAscii(const char *bytes, int size);

private:
    QHash<QString, QDateTime> m_values;
    std::string m_lastAscii;
    QDateTime m_lastAsciiValue;
    const Platform::Clock *m_clock = nullptr;
    qint64 m_second = 0;
    std::optional<std::string> m_tz;
};
