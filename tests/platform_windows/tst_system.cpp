#include "framework/platform/clock.h"

#include <doctest.h>

#include <windows.h>

#include <ctime>
#include <initializer_list>

using namespace Platform;

TEST_CASE("clock: now is the system's time in milliseconds since 1970")
{
    const std::int64_t before = std::int64_t(std::time(nullptr)) * 1000;
    const std::int64_t now = Platform::clock().nowMsecsSinceEpoch();
    const std::int64_t after = std::int64_t(std::time(nullptr)) * 1000 + 1000;
    CHECK(now >= before);
    CHECK(now <= after);
}

TEST_CASE("clock: the offset is local time minus UTC at that moment")
{
    // 2026-01-15 and 2026-07-15, 12:00 UTC: winter and summer where the zone has both.
    for (std::int64_t seconds : { 1768478400LL, 1784116800LL }) {
        CAPTURE(seconds);
        const std::time_t t = std::time_t(seconds);
        std::tm local {};
        localtime_s(&local, &t);
        const std::int64_t localAsUtc = std::int64_t(_mkgmtime(&local));
        CHECK(Platform::clock().utcOffsetSeconds(seconds) == int(localAsUtc - seconds));
    }
}
