#pragma once
// The trace log's submission rules: identical entries in a row are written
// once per hundred with a note of how often they repeated, and the queue to
// the writer thread stops taking entries at its high mark until it has fallen
// below its low mark, leaving a notice where it stopped.
//
// Entries dropped by the marks are counted, and the next entry that goes in
// is preceded by " ** N lines lost **". Errors (LOG_ERROR and above) are
// never dropped by the marks: they say why something failed. Only a hard cap,
// far above the marks, bounds them, so that a flood of errors cannot take the
// process's memory; what it drops is counted as well.
//
// An entry is stamped as it goes in, under the lock: the file shows when a
// line was made, however long it waited for the writer, and the stamps of
// the file's lines never go back.

#include "platform/sync/Lockable.h"

#include <cstdint>
#include <ctime>
#include <deque>
#include <string>
#include <utility>

namespace wyv {

class CTraceQueue {
public:
    static constexpr uint32_t kHighMark = 5000;
    static constexpr uint32_t kLowMark = 3000;
    static constexpr uint32_t kRepeatLimit = 100;
    static constexpr uint32_t kHardCap = 100000;           // entries
    static constexpr size_t kHardBytes = size_t{64} << 20; // bytes of entry text

    // Seconds since 1970 for the stamps: the system's unless a test fixes it.
    using Clock = time_t (*)();
    CTraceQueue(uint32_t highMark = kHighMark, uint32_t lowMark = kLowMark, uint32_t hardCap = kHardCap,
                Clock clock = nullptr);

    RecursiveMutex& mutex() WYV_RETURN_CAPABILITY(m_lock) { return m_lock; }

    // The repeat rule. False: the entry only counted as a repeat. True: the
    // entry is to be written, preceded by `note` when that is not empty (the
    // single repeat itself, or "*** Last log repeated n times ***").
    bool acceptEntry(const std::string& entry, std::string& note) WYV_REQUIRES(m_lock);

    // Queues under the marks (errors under the hard cap).
    void enqueue(std::string entry) WYV_REQUIRES(m_lock);
    // Queues the count of what was lost, if anything, and then the entry,
    // whatever the marks: the last entry before the writer ends.
    void enqueueLast(std::string entry) WYV_REQUIRES(m_lock);

    // An entry with the time it went in.
    struct Entry {
        Entry(std::string t, time_t m) : text(std::move(t)), made(m) {}
        std::string text;
        time_t made;
    };
    using Entries = std::deque<Entry>;

    enum class Pop { Entry, Empty, Busy };
    // Takes the front entry, and the time it went in, without waiting for the lock.
    Pop popFront(std::string& out, time_t* made = nullptr);
    // Takes every queued entry at once (out is replaced), without waiting for the lock.
    Pop takeAll(Entries& out);

    uint32_t highMark() const { return m_highMark; }
    size_t size();
    bool stopped();
    // Entries dropped since the last count line went in.
    uint64_t lost();

private:
    // recursive: the writer holds it through its final drain and still takes
    // entries (popFront)
    RecursiveMutex m_lock;
    Entries m_queue WYV_GUARDED_BY(m_lock);
    void push(std::string entry) WYV_REQUIRES(m_lock);
    bool fits(const std::string& entry) const WYV_REQUIRES(m_lock);

    const uint32_t m_highMark;
    const uint32_t m_lowMark;
    const uint32_t m_hardCap;
    const Clock m_clock;
    bool m_stopped WYV_GUARDED_BY(m_lock) = false;
    size_t m_bytes WYV_GUARDED_BY(m_lock) = 0;
    uint64_t m_lost WYV_GUARDED_BY(m_lock) = 0;
    std::string m_last WYV_GUARDED_BY(m_lock);
    uint32_t m_repeats WYV_GUARDED_BY(m_lock) = 0;
};

} // namespace wyv
