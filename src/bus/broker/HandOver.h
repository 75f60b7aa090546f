#pragma once
// A subscription one broker task hands to the other, and the entry or record
// that handed it over: whichever side moves the ticket first decides. The
// taking task takes it when it processes the subscription, which it then
// counts; the handing side withdraws it when its subscriber lets go first,
// and the subscription, still queued, is dropped when it comes up. So the
// subscriber's unsubscription is passed on only behind a subscription that
// was taken, never ahead of it (it would find nothing, and the subscription
// coming after it would be held for good).
//
// A ticket handed over is counted under its address and event type until it
// is taken or withdrawn (CHandOverCounts): unsubscriptions pass ahead of
// subscriptions in a queue, so the taking task may meet an entry that nobody
// holds while a subscriber of it is on its way, and must not end it at the
// server then.

#include "platform/sync/Lockable.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace wyv {

// The tickets still queued, by key; any thread.
class CHandOverCounts {
public:
    static std::string keyOf(const std::string& address, uint16_t eventType)
    {
        return address + '\n' + std::to_string(eventType);
    }
    void add(const std::string& key)
    {
        LockGuard guard(m_lock);
        ++m_counts[key];
    }
    void remove(const std::string& key)
    {
        LockGuard guard(m_lock);
        if (auto it = m_counts.find(key); it != m_counts.end() && --it->second <= 0)
            m_counts.erase(it);
    }
    bool any(const std::string& key) const
    {
        LockGuard guard(m_lock);
        return m_counts.count(key) != 0;
    }

private:
    mutable Mutex m_lock;
    std::unordered_map<std::string, int> m_counts WYV_GUARDED_BY(m_lock);
};

class CHandOver {
public:
    CHandOver() = default;
    CHandOver(const CHandOver&) = delete;
    CHandOver& operator=(const CHandOver&) = delete;
    // Gone while queued (its queue was let go): no longer on its way.
    ~CHandOver()
    {
        if (m_counts && queued())
            m_counts->remove(m_key);
    }
    // Counted as on its way to the key from now until it leaves the queue's
    // hands; the counts outlive the ticket.
    void countIn(CHandOverCounts& counts, std::string key)
    {
        m_key = std::move(key);
        m_counts = &counts;
        counts.add(m_key);
    }
    // True when it was still queued: the taker counts it.
    bool take() { return move(TAKEN); }
    // True when it was still queued: the taker will drop it.
    bool withdraw() { return move(WITHDRAWN); }
    bool queued() const { return m_state.load() == QUEUED; }

private:
    enum : uint8_t { QUEUED, TAKEN, WITHDRAWN };
    bool move(uint8_t to)
    {
        uint8_t expected = QUEUED;
        if (!m_state.compare_exchange_strong(expected, to))
            return false;
        if (m_counts)
            m_counts->remove(m_key);
        return true;
    }
    std::atomic<uint8_t> m_state{QUEUED};
    CHandOverCounts* m_counts = nullptr;
    std::string m_key;
};

using HandOverPtr = std::shared_ptr<CHandOver>;

} // namespace wyv
