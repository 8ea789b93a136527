#include "config/zel/zeldatetimecache_p.h"

#include "framework/platform/clock.h"

#include <QHash>
#include <QVariant>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Bounds the memory for content with many distinct time stamps.
constexpr int maxCachedValues = 4096;

struct Cache
{
    QHash<QString, QDateTime> values;
    const Platform::Clock *clock = nullptr;
    qint64 second = 0;
    std::optional<std::string> tz;
};

std::optional<std::string> currentTz()
{
    // Read as the C library reads it for each local conversion.
    const char *tz = std::getenv("TZ");
    return tz ? std::optional<std::string>(tz) : std::nullopt;
}

qint64 currentSecond(const Platform::Clock &clock)
{
    const qint64 msecs = clock.nowMsecsSinceEpoch();
    return msecs / 1000 - (msecs % 1000 < 0 ? 1 : 0);
}

Cache &validCache()
{
    thread_local Cache cache;
    const Platform::Clock &clock = Platform::clock();
    const qint64 second = currentSecond(clock);
    std::optional<std::string> tz = currentTz();
    if (cache.clock != &clock || cache.second != second || cache.tz != tz
        || cache.values.size() >= maxCachedValues) {
        cache.values.clear();
        cache.clock = &clock;
        cache.second = second;
        cache.tz = std::move(tz);
    }
    return cache;
}

} // namespace

QDateTime ZelDateTimeCache::fromText(const QString &text)
{
    Cache &cache = validCache();
    auto found = cache.values.constFind(text);
    if (found != cache.values.constEnd())
        return *found;
    const QDateTime value = QVariant(text).toDateTime();
    cache.values.insert(text, value);
    return value;
}
