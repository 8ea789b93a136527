#include "framework/platform/foregroundlock.h"

#include <doctest.h>

#include <initializer_list>

using namespace Platform;

TEST_CASE("foreground lock: the timeout set reads back, zero included")
{
    ForegroundLock &lock = foregroundLock();
    std::uint32_t original = 0;
    REQUIRE(lock.timeout(original));
    for (std::uint32_t value : { 12345u, 0u, 200000u }) {
        CAPTURE(value);
        REQUIRE(lock.setTimeout(value));
        std::uint32_t read = 1;
        REQUIRE(lock.timeout(read));
        CHECK(read == value);
    }
    lock.setTimeout(original);
}
