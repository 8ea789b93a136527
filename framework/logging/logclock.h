#pragma once

#include <QDate>
#include <QDateTime>

// Local time for log records without the cost of a time-zone lookup per record:
// the UTC offset is read once per second and thread, which stays correct across a
// change of the offset because offsets only change on a whole second.
namespace LogClock {

struct Now
{
    qint64 utcMsecs = 0;
    int offsetSeconds = 0;
};

Now now();
// The current local date and time, as a fixed offset from UTC.
QDateTime currentDateTime();
QDate currentDate();

} // namespace LogClock
