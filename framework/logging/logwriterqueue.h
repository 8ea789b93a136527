#pragma once

#include "framework/logging/loggercore.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

class LoggingBackend;

// What the log writer thread has to do: the records for its backends, in the order they were
// queued, and the wake-ups of its event dispatcher. Records pass under a standard mutex rather than
// through Qt's event queue, so that the thread sanitizer, which does not see into the uninstrumented
// Qt library, sees the hand-off of every record and of the backend's state with it.
class LogWriterQueue
{
public:
    // Any thread: queues a record for a backend of the writer thread.
    void enqueue(LoggingBackend *backend, const LoggerCore::LogMessage &record);
    // Writer thread: writes every queued record, also those queued while it writes.
    void writeQueued();
    // Writer thread: sleeps until a record is queued, the dispatcher is interrupted or Qt posted an
    // event to the thread.
    void waitForWork();
    // Any thread, after Qt posted an event to the writer thread.
    void wakeUp();
    void interrupt();
    // Writer thread: whether the posted events are due, that is whether one came and every record
    // queued before it has been written. Takes the wake-up when they are due.
    bool takePostedEventsDue();

    bool hasUnwritten() const;
    // Until every record queued so far is written; a negative timeout waits as long as it takes.
    // False when the timeout passed first.
    bool waitUntilWritten(int timeoutMs);

private:
    struct Entry
    {
        LoggingBackend *backend;
        LoggerCore::LogMessage record;
    };

    bool waitWithin(std::uint64_t target, int timeoutMs) const;

    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_progress;
    std::vector<Entry> m_entries;
    // Changed under the mutex; read without it too, so that a writer that is done costs no lock.
    std::atomic<std::uint64_t> m_queued { 0 };
    std::atomic<std::uint64_t> m_written { 0 };
    int m_waiters = 0;
    bool m_sleeping = false;
    // Set at first: events may have been posted before the thread ran.
    bool m_woken = true;
    // Records queued when the last event was posted.
    std::uint64_t m_wokenAt = 0;
    bool m_interrupted = false;
};
