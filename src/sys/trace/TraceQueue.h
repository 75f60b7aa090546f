#pragma once
// The trace log's submission rules: identical entries in a row are written
// once per hundred with a note of how often they repeated, and the queue to
// the writer thread stops taking entries at its high mark until it has fallen
// below its low mark, leaving a notice where it stopped.

#include "platform/sync/Lockable.h"

#include <cstdint>
#include <deque>
#include <string>

namespace wyv {

class CTraceQueue {
public:
    static constexpr uint32_t kHighMark = 5000;
    static constexpr uint32_t kLowMark = 3000;
    static constexpr uint32_t kRepeatLimit = 100;

    CTraceQueue(uint32_t highMark = kHighMark, uint32_t lowMark = kLowMark);

    RecursiveMutex& mutex() WYV_RETURN_CAPABILITY(m_lock) { return m_lock; }

    // The repeat rule. False: the entry only counted as a repeat. True: the
    // entry is to be written, preceded by `note` when that is not empty (the
    // single repeat itself, or "*** Last log repeated n times ***").
    bool acceptEntry(const std::string& entry, std::string& note) WYV_REQUIRES(m_lock);

    // Queues under the marks.
    void enqueue(std::string entry) WYV_REQUIRES(m_lock);

    enum class Pop { Entry, Empty, Busy };
    // Takes the front entry without waiting for the lock.
    Pop popFront(std::string& out);

    uint32_t highMark() const { return m_highMark; }
    size_t size();
    bool stopped();

private:
    // recursive: the writer holds it through its final drain and still takes
    // entries (popFront)
    RecursiveMutex m_lock;
    std::deque<std::string> m_queue WYV_GUARDED_BY(m_lock);
    const uint32_t m_highMark;
    const uint32_t m_lowMark;
    bool m_stopped WYV_GUARDED_BY(m_lock) = false;
    std::string m_last WYV_GUARDED_BY(m_lock);
    uint32_t m_repeats WYV_GUARDED_BY(m_lock) = 0;
};

} // namespace wyv
