#include "sys/trace/TraceQueue.h"

namespace wyv {

CTraceQueue::CTraceQueue(uint32_t highMark, uint32_t lowMark) : m_highMark(highMark), m_lowMark(lowMark) {}

bool CTraceQueue::acceptEntry(const std::string& entry, std::string& note)
{
    note.clear();
    if (entry == m_last) {
        if (++m_repeats < kRepeatLimit)
            return false;
        m_repeats = kRepeatLimit - 1;
    }
    if (m_repeats == 1)
        note = m_last;
    else if (m_repeats >= 2)
        note = m_last.substr(0, 1) + "*** Last log repeated " + std::to_string(m_repeats) + " times ***\r\n";
    m_repeats = 0;
    m_last = entry;
    return true;
}

void CTraceQueue::enqueue(std::string entry)
{
    size_t n = m_queue.size();
    if (m_stopped) {
        if (n >= m_lowMark)
            return;
        m_stopped = false;
        m_queue.push_back(std::move(entry));
    } else if (n < m_highMark) {
        m_queue.push_back(std::move(entry));
    } else {
        m_stopped = true;
        m_queue.push_back("5*** Logging stopped due to message qu size :" + std::to_string(n) + " ***\r\n");
    }
}

CTraceQueue::Pop CTraceQueue::popFront(std::string& out)
{
    if (!m_lock.try_lock())
        return Pop::Busy;
    RecursiveUniqueLock g(m_lock, std::adopt_lock);
    if (m_queue.empty())
        return Pop::Empty;
    out = std::move(m_queue.front());
    m_queue.pop_front();
    return Pop::Entry;
}

size_t CTraceQueue::size()
{
    RecursiveLockGuard g(m_lock);
    return m_queue.size();
}

bool CTraceQueue::stopped()
{
    RecursiveLockGuard g(m_lock);
    return m_stopped;
}

} // namespace wyv
