#include "framework/logging/logwriterqueue.h"

#include "framework/logging/loggingbackend.h"

#include <QDeadlineTimer>

#include <chrono>
#include <thread>

void LogWriterQueue::enqueue(LoggingBackend *backend, const LoggerCore::LogMessage &record)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back({ backend, record });
        m_queued.store(m_queued.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        // A busy writer comes back for it by itself: no wake-up, no system call.
        wake = m_sleeping;
    }
    if (wake)
        m_work.notify_one();
}

void LogWriterQueue::writeQueued()
{
    std::vector<Entry> batch;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!batch.empty()) {
                m_written.store(m_written.load(std::memory_order_relaxed) + batch.size(),
                                std::memory_order_release);
                if (m_waiters > 0)
                    m_progress.notify_all();
                batch.clear();
            }
            if (m_entries.empty())
                return;
            batch.swap(m_entries);
        }
        // Not under the lock: a backend may log, and so queue more.
        for (const Entry &entry : batch)
            entry.backend->writeLog(entry.record);
    }
}

void LogWriterQueue::waitForWork()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_sleeping = true;
    m_work.wait(lock, [this] { return m_woken || m_interrupted || !m_entries.empty(); });
    m_sleeping = false;
    // Consumed only here: one that came while the writer was busy ends this wait at once.
    m_interrupted = false;
}

void LogWriterQueue::wakeUp()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_woken = true;
    m_wokenAt = m_queued.load(std::memory_order_relaxed);
    m_work.notify_one();
}

void LogWriterQueue::interrupt()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_interrupted = true;
    m_work.notify_one();
}

bool LogWriterQueue::takePostedEventsDue()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_woken || m_written.load(std::memory_order_relaxed) < m_wokenAt)
        return false;
    m_woken = false;
    return true;
}

bool LogWriterQueue::hasUnwritten() const
{
    return m_written.load(std::memory_order_acquire) != m_queued.load(std::memory_order_acquire);
}

bool LogWriterQueue::waitUntilWritten(int timeoutMs)
{
    const std::uint64_t target = m_queued.load(std::memory_order_acquire);
    if (timeoutMs >= 0)
        return waitWithin(target, timeoutMs);
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_waiters;
    m_progress.wait(lock, [&] { return m_written.load(std::memory_order_relaxed) >= target; });
    --m_waiters;
    return true;
}

// Polled, never blocked on the mutex: the bounded wait serves a process that is ending at once,
// where the thread that holds the mutex may never run again.
bool LogWriterQueue::waitWithin(std::uint64_t target, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    while (m_written.load(std::memory_order_acquire) < target) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
