#pragma once
// A subscription one broker task hands to the other, and the entry or record
// that handed it over: whichever side moves the ticket first decides. The
// taking task takes it when it processes the subscription, which it then
// counts; the handing side withdraws it when its subscriber lets go first,
// and the subscription, still queued, is dropped when it comes up. So the
// subscriber's unsubscription is passed on only behind a subscription that
// was taken, never ahead of it (it would find nothing, and the subscription
// coming after it would be held for good).

#include <atomic>
#include <cstdint>
#include <memory>

namespace wyv {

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
