#pragma once
// The trace log's submission rules: identical entries in a row are written
// once per hundred with a note of how often they repeated, and the queue to
// the writer thread stops taking entries at its high mark until it has fallen
// below its low mark, leaving a notice where it stopped.

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace wyv {

class CTraceQueue {
public:
    static constexpr uint32_t kHighMark = 5000;
    static constexpr uint32_t kLowMark = 3000;
    static constexpr uint32_t kRepeatLimit = 100;

    CTraceQueue(uint32_t highMark = kHighMark, uint32_t lowMark = kLowMark);

    // Guards the queue and the repeat state. Recursive, so that the writer may
    // hold it through its final drain and still take entries.
    std::recursive_mutex& mutex() { return m_lock; }

    // The repeat rule, under mutex(). False: the entry only counted as a
    // repeat. True: the entry is to be written, preceded by `note` when that
    // is not empty (the single repeat itself, or "*** Last log repeated n times ***").
    bool acceptEntry(const std::string& entry, std::string& note);

    // Queues under the marks, under mutex().
    void enqueue(std::string entry);

    enum class Pop { Entry, Empty, Busy };
    // Takes the front entry without waiting for the lock.
    Pop popFront(std::string& out);

    uint32_t highMark() const { return m_highMark; }
    size_t size();
    bool stopped();

private:
    std::recursive_mutex m_lock;
    std::deque<std::string> m_queue;
    const uint32_t m_highMark;
    const uint32_t m_lowMark;
    bool m_stopped = false;
    std::string m_last;
    uint32_t m_repeats = 0;
};

} // namespace wyv
