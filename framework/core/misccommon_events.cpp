/*
 * Reserves QEvent::User + 100 as the keep-alive event type.
 */
#include "framework/core/misccommon.h"

namespace MiscCommon {

QEvent::Type keepAliveEventType() { return static_cast<QEvent::Type>(QEvent::User + 100); }

} // namespace MiscCommon
