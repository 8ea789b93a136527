/*
 * Writes several foreground lock timeouts, zero among them, through the platform layer, reads each
 * back and restores the value found at the start; without foreground rights the write must fail,
 * except under Wine.
 */
#include "framework/platform/foregroundlock.h"

#include "testsupport.h"

#include <doctest.h>

#include <initializer_list>

using namespace Platform;

TEST_CASE("foreground lock: the timeout set reads back, zero included")
{
    ForegroundLock &lock = foregroundLock();
    std::uint32_t original = 0;
    REQUIRE(lock.timeout(original));
    if (!TestSupport::mayTakeForeground()) {
        if (!TestSupport::isWine()) {
            // Windows lets only a process that may change the foreground window change the lock.
            CHECK_FALSE(lock.setTimeout(12345));
            return;
        }
        MESSAGE("Wine lets a process without foreground rights change the lock");
    }
    for (std::uint32_t value : { 12345u, 0u, 200000u }) {
        CAPTURE(value);
        REQUIRE(lock.setTimeout(value));
        // Starts non-zero so that a read which writes nothing cannot pass the zero row.
        std::uint32_t read = 1;
        REQUIRE(lock.timeout(read));
        CHECK(read == value);
    }
    lock.setTimeout(original);
}
