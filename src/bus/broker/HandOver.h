#pragma once
// A subscription one broker task hands to the other, and the entry or record
// that handed it over: whichever side moves the ticket first decides. The
// taking task takes it when it processes the subscription, which it then
// counts; the handing side withdraws it when its subscriber lets go first,
// and the subscription, still queued, is dropped when it comes up. So the
// subscriber's unsubscription is passed on only behind a subscription that
// was taken, never ahead of it (it would find nothing, and the subscription
// coming after it would be held for good).

#include "platform/sync/Lockable.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace wyv {

// The subscriptions to exact addresses that are queued for a broker task
// or in its hands, made there or handed over, by address and event type;
// any thread. Unsubscriptions pass ahead of subscriptions in a queue, so a
// task may meet a cache entry that nobody holds while a subscriber of it is
// on its way: it must not end it at the server then.
class CQueuedSubscriptions {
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

// A queued subscription's mark: counted from set() until it goes.
class CQueuedMark {
public:
    CQueuedMark() = default;
    CQueuedMark(const CQueuedMark&) = delete;
    CQueuedMark& operator=(const CQueuedMark&) = delete;
    ~CQueuedMark()
    {
        if (m_counts)
            m_counts->remove(m_key);
    }
    // The counts outlive the mark.
    void set(CQueuedSubscriptions& counts, std::string key)
    {
        m_key = std::move(key);
        m_counts = &counts;
        counts.add(m_key);
    }

private:
    CQueuedSubscriptions* m_counts = nullptr;
    std::string m_key;
};

class CHandOver {
public:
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
        return m_state.compare_exchange_strong(expected, to);
    }
    std::atomic<uint8_t> m_state{QUEUED};
};

using HandOverPtr = std::shared_ptr<CHandOver>;

} // namespace wyv
