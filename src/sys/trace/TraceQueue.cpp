/*
 * Collapses repeated entries, then queues what is left between the submitting threads and the
 * writer. Submitters hold the queue's lock across acceptEntry and enqueue, so the note and its
 * entry stay together. The writer takes batches with takeAll, and the final drain uses popFront;
 * both report Busy rather than wait.
 */
#include "sys/trace/TraceQueue.h"

#include "sys/trace/TraceFile.h"
#include "sys/trace/TraceStream.h"

namespace wyv {

CTraceQueue::CTraceQueue(uint32_t highMark, uint32_t lowMark, uint32_t hardCap, Clock clock)
    : m_highMark(highMark), m_lowMark(lowMark), m_hardCap(hardCap), m_clock(clock)
{
}

bool CTraceQueue::acceptEntry(const std::string& entry, std::string& note)
{
    note.clear();
    if (entry == m_last) {
        // The 100th repeat falls through: the count is set back to 99, the note reports 99 times,
        // and the entry itself follows.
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

void CTraceQueue::push(std::string entry)
{
    // The time the line was made, not the time the writer reaches it.
    const time_t now = m_clock ? m_clock() : std::time(nullptr);
    if (m_lost > 0) {
        // Where the gap is, so a reader sees what is missing and where.
        std::string count = "5 ** " + std::to_string(m_lost) + " lines lost **\r\n";
        // m_bytes must grow and shrink with the queued text, since fits() relies on it.
        m_bytes += count.size();
        m_queue.emplace_back(std::move(count), now);
        m_lost = 0;
    }
    m_bytes += entry.size();
    m_queue.emplace_back(std::move(entry), now);
}

bool CTraceQueue::fits(const std::string& entry) const
{
    return m_queue.size() < m_hardCap && m_bytes + entry.size() <= kHardBytes;
}

void CTraceQueue::enqueue(std::string entry)
{
    // Taken before any push, so the notice gives the size without itself.
    const size_t n = m_queue.size();
    const bool error = traceEntryLevel(entry) >= LOG_ERROR;
    if (m_stopped) {
        // With marks 5000 and 3000, a stop at 5000 lasts until an entry arrives to find 2999 or
        // fewer queued.
        if (n < m_lowMark) {
            m_stopped = false;
            push(std::move(entry));
        } else if (error && fits(entry)) {
            // The queue stays stopped; push() puts the count of earlier losses ahead of this
            // error.
            push(std::move(entry));
        } else {
            ++m_lost;
        }
    } else if (n < m_highMark) {
        push(std::move(entry));
    } else {
        m_stopped = true;
        push("5*** Logging stopped due to message qu size :" + std::to_string(n) + " ***\r\n");
        if (error && fits(entry))
            push(std::move(entry));
        else
            ++m_lost;
    }
}

void CTraceQueue::enqueueLast(std::string entry) { push(std::move(entry)); }

CTraceQueue::Pop CTraceQueue::popFront(std::string& out, time_t* made)
{
    if (!m_lock.try_lock())
        return Pop::Busy;
    // Adopts the lock already taken, so every return releases it.
    RecursiveUniqueLock g(m_lock, std::adopt_lock);
    if (m_queue.empty())
        return Pop::Empty;
    out = std::move(m_queue.front().text);
    if (made)
        *made = m_queue.front().made;
    m_queue.pop_front();
    // out now holds the moved text, so its size is what push() added.
    m_bytes -= out.size();
    return Pop::Entry;
}

CTraceQueue::Pop CTraceQueue::takeAll(Entries& out)
{
    out.clear();
    if (!m_lock.try_lock())
        return Pop::Busy;
    RecursiveUniqueLock g(m_lock, std::adopt_lock);
    if (m_queue.empty())
        return Pop::Empty;
    // A swap moves no text, so submitters are held up only briefly.
    out.swap(m_queue);
    m_bytes = 0;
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

uint64_t CTraceQueue::lost()
{
    RecursiveLockGuard g(m_lock);
    return m_lost;
}

} // namespace wyv
