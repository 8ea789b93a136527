/*
 * Sets the platform's foreground lock timeout to zero, then reads the value back and logs a
 * warning when that read fails or returns another value.
 */
#include "tools/startup/foregroundlock.h"

#include "framework/platform/foregroundlock.h"

Q_LOGGING_CATEGORY(lcStartup, "startup")

void disableForegroundLock()
{
    const std::uint32_t wanted = 0;
    qCDebug(lcStartup, "Disabling foreground lock...");
    qCDebug(lcStartup, "Setting foreground lock timeout to %d milliseconds.", int(wanted));
    Platform::ForegroundLock &lock = Platform::foregroundLock();
    lock.setTimeout(wanted);
    // The outcome is judged by the value read back alone.
    std::uint32_t current = 0;
    // When the read fails, current is never compared.
    if (!lock.timeout(current)) {
        qCWarning(lcStartup, "Failed to read back the foreground lock timeout.");
        return;
    }
    if (current != wanted) {
        qCWarning(
            lcStartup,
            "Failed to set the foreground lock timeout to %d milliseconds, the current value is instead %d "
            "milliseconds.",
            int(wanted), int(current));
    }
}
