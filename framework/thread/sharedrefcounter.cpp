#include "framework/thread/sharedrefcounter.h"

namespace {

[[maybe_unused]] const int s_metaTypeId = qRegisterMetaType<SharedRefCounter *>();

} // namespace

SharedRefCounter::SharedRefCounter(QObject *parent)
    : QObject(parent)
{ }

void SharedRefCounter::increment()
{
    // Re-reading the count would let another thread's change slip into this signal.
    emit concurrentDownloadsChanged(m_count.fetch_add(1) + 1);
}

void SharedRefCounter::decrement() { emit concurrentDownloadsChanged(m_count.fetch_sub(1) - 1); }

int SharedRefCounter::count() { return m_count.load(); }

#include "moc_sharedrefcounter.cpp"
