#pragma once

class QDBusConnection;

// Deskhand takes its bus name before it registers "/Cmd", so a call made as soon as the name is
// seen may still find no object there.
bool commandObjectServed(const QDBusConnection &bus);
