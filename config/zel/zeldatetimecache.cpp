/*
 * Turns stored date-time text into QDateTime through a per-thread cache. current() empties the
 * cache whenever the clock instance, the wall-clock second or TZ differs from the last call.
 * fromAscii puts a one-entry shortcut in front of fromText.
 */
#include "config/zel/zeldatetimecache_p.h"

#include "framework/platform/clock.h"

#include <QVariant>

#include <cstdlib>

namespace {

// Bounds the memory for content with many distinct time stamps.
constexpr int maxCachedValues = 4096;

std::optional<std::string> currentTz()
{
    // Read as the C library reads it for each local conversion.
    const char *tz = std::getenv("TZ");
    return tz ? std::optional<std::string>(tz) : std::nullopt;
}

qint64 currentSecond(const Platform::Clock &clock)
{
    const qint64 msecs = clock.nowMsecsSinceEpoch();
    // Floors to whole seconds: -1500 ms gives -1 - 1 = -2, where plain division would give -1, and
    // 2500 ms gives 2.
    return msecs / 1000 - (msecs % 1000 < 0 ? 1 : 0);
}

} // namespace

ZelDateTimeCache &ZelDateTimeCache::current()
{
    thread_local ZelDateTimeCache cache;
    const Platform::Clock &clock = Platform::clock();
    const qint64 second = currentSecond(clock);
    std::optional<std::string> tz = currentTz();
    if (cache.m_clock != &clock || cache.m_second != second || cache.m_tz != tz) {
        cache.m_values.clear();
        cache.m_lastAscii.clear();
        cache.m_lastAsciiValue = QDateTime();
        cache.m_clock = &clock;
        cache.m_second = second;
        cache.m_tz = std::move(tz);
    }
    return cache;
}

QDateTime ZelDateTimeCache::fromText(const QString &text)
{
    auto found = m_values.constFind(text);
    if (found != m_values.constEnd())
        return *found;
    // At the bound the whole hash is dropped, not a single entry.
    if (m_values.size() >= maxCachedValues)
        m_values.clear();
    const QDateTime value = QVariant(text).toDateTime();
    m_values.insert(text, value);
    return value;
}

QDateTime ZelDateTimeCache::fromAscii(const char *bytes, int size)
{
    // An empty m_lastAscii means nothing is remembered yet. The compare matches only text of equal
    // length and equal bytes.
    if (!m_lastAscii.empty() && m_lastAscii.compare(0, std::string::npos, bytes, size) == 0)
        return m_lastAsciiValue;
    m_lastAsciiValue = fromText(QString::fromLatin1(bytes, size));
    m_lastAscii.assign(bytes, size);
    return m_lastAsciiValue;
}
