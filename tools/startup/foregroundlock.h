#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcStartup)

// Lets any program take the foreground for the rest of the session, and warns when that did not hold.
void disableForegroundLock();
