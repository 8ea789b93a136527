#pragma once

#include <QDateTime>
#include <QString>

// Date-times read from stored text, as QVariant's conversion makes them. That
// conversion consults the system's zone for every local value (on some systems
// re-reading it), while the stored texts repeat from row to row. The results are
// kept per thread for the current second and as long as TZ stays as it is, so a
// change of the system's zone shows within a second, as in the log clock.
class ZelDateTimeCache
{
public:
    static QDateTime fromText(const QString &text);
};
