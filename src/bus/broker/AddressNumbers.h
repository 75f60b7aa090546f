#pragma once
// CAddressNumbers: the numbers of the addresses a broker's engines route
// exactly. An engine holds an address's number from its first exact entry
// there (a subscription or a cache) to its last; the number indexes the
// engine's route slot of the address (NumberedRoutes.h). An event is looked
// up once, where it enters the broker, and carries what it found in its block
// (note): so no engine builds an address or compares a text for it.
//
// A note is the number, (generation << 32) | index, or, for a text without
// one, the count of numbers made so far in the high half (index 0): an
// engine that still sees that count knows no number was made since, so the
// text has none; else it looks the text up again. 0: not looked up.
//
// Reuse: an index whose last hold goes moves its generation on at once, and
// a number is current only while its index's generation is its own. A
// quote still in flight with a number let go meanwhile is therefore told
// apart from the index's next address (isCurrent, or the engine's slot of a
// later generation), and is looked up by its text again: a stale number
// never routes to another address. The generation is 32 bits: a mix-up would
// take 2^32 reuses of one index while one quote waits.
//
// Threads: any thread; the text table takes the lock, isCurrent and the
// count read atomics only.

#include "platform/sync/Lockable.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace wyv {

struct CRouteNumber {
    uint32_t index = 0; // 0: none
    uint32_t generation = 0;

    explicit operator bool() const { return index != 0; }
    friend bool operator==(const CRouteNumber&, const CRouteNumber&) = default;
    uint64_t note() const { return (uint64_t{generation} << 32) | index; }
};

class CAddressNumbers {
public:
    // 2^26 numbers at most: 1024 blocks of 65,536 generations, made as needed.
    static constexpr uint32_t BLOCK_BITS = 16;
    static constexpr uint32_t BLOCKS = 1024;

    CAddressNumbers();
    ~CAddressNumbers();
    CAddressNumbers(const CAddressNumbers&) = delete;
    CAddressNumbers& operator=(const CAddressNumbers&) = delete;

    // One more hold on the text's number, made when it has none. Throws
    // std::length_error past the numbers there are.
    CRouteNumber hold(std::string_view text) WYV_EXCLUDES(m_lock);
    // One hold less; the last one lets the number go.
    void release(CRouteNumber number) WYV_EXCLUDES(m_lock);
    // The text's number; none when nobody holds it.
    CRouteNumber find(std::string_view text) const WYV_EXCLUDES(m_lock);
    // What an event of the address carries (see above); never 0.
    uint64_t noteOf(std::string_view text) const WYV_EXCLUDES(m_lock);
    // The number is still its address's.
    bool isCurrent(CRouteNumber number) const;
    // The count a note of a text without a number carries.
    uint32_t madeCount() const { return m_made.load(std::memory_order_acquire); }
    static CRouteNumber numberOfNote(uint64_t note)
    {
        return {static_cast<uint32_t>(note), static_cast<uint32_t>(note >> 32)};
    }
    // Numbers held now.
    size_t heldCount() const WYV_EXCLUDES(m_lock);

private:
    // The texts' table, flat for the lookup of every quote: each slot holds a
    // text's hash and its index (0: empty), the text itself lies in its
    // entry. Linear probing, at most half full; an erasure shifts the slots
    // behind back, so no tombstones lengthen the probes.
    struct CSlot {
        uint32_t hash = 0;
        uint32_t index = 0;
    };
    struct CEntry {
        uint32_t holds = 0;
        std::string text;
    };
    std::atomic<uint32_t>* generationOf(uint32_t index) const;
    CRouteNumber findLocked(std::string_view text) const WYV_REQUIRES(m_lock);
    // The slot of the text, or the empty one where its probe ends.
    size_t slotOf(std::string_view text, uint32_t hash) const WYV_REQUIRES(m_lock);
    size_t homeOf(uint32_t hash) const WYV_REQUIRES(m_lock);
    void growSlots() WYV_REQUIRES(m_lock);
    void eraseSlot(size_t hole) WYV_REQUIRES(m_lock);

    mutable Mutex m_lock;
    std::vector<CSlot> m_slots WYV_GUARDED_BY(m_lock);
    size_t m_used WYV_GUARDED_BY(m_lock) = 0;
    std::vector<CEntry> m_entries WYV_GUARDED_BY(m_lock); // by index; 0 unused
    std::vector<uint32_t> m_free WYV_GUARDED_BY(m_lock);  // the last let go first
    // Written under the lock, read without it.
    std::array<std::atomic<std::atomic<uint32_t>*>, BLOCKS> m_generations{};
    std::atomic<uint32_t> m_made{1};
};

} // namespace wyv
