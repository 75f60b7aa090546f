#pragma once
// CLinkOutbox: the messages waiting in front of a link's socket, in their
// order: the events a broker run appends, and what a send queues behind
// them; the one place where a link's quotes wait and conflate. A state
// update (IConflationPolicy) conflates with the newest waiting message of
// its address when that is of its type and the policy merges the two;
// otherwise, like every other message, it is appended. So nothing of
// an address is passed: its messages leave in the order they came, each
// carrying the newest state of what it conflated.
//
// One writer: the link's owner (CConnectionHandler) offers and takes out
// only with its handler lock held, the lock every send of the link queues
// under. The takes of a write-out pass are one thread's at a time (the link
// holds the pass's turn from its posting to its end, see WritePath.cpp):
// while a pass writes what it took, a send offers behind it here instead of
// going to the socket, so nothing of an address overtakes what left before.
//
// Bounded, in messages and bytes: a message that would be appended past
// either is refused (Full), as a bounded queue's offer is, and the owner
// decides what that costs; one conflated with a waiting message takes its
// place, however large the merge.
// Keyed by address: a key's slot lives while its newest message waits and
// is let go as that one is taken out, so the index stays as large as the
// addresses waiting. A message offered not to conflate (a reader that
// keeps up, or one that stalled and is to meet its limits) conflates with
// nothing waiting; to a box whose index is empty it is appended unindexed:
// nothing later conflates with it, and every one indexed later is newer
// than it, so a merge still goes into its address's newest.
// Not locked: its owner guards it.
//
// A quote made of a read is a slice of that read's arena, which it keeps
// from the pools while it waits: while the outbox holds more than one
// write-out takes (a slow peer's backlog), one that has waited past one whole
// read pass is copied out into a block of its own, so that the backlog holds
// its own bytes and not the arenas of every pass its quotes came in. Below
// that it holds a few reads' arenas at most, and a link that keeps up copies
// nothing.

#include "sys/connection/NewestIndex.h"
#include "sys/message/ConflationMap.h"
#include "sys/message/MessagePtr.h"

#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

namespace wyv {

class CLinkOutbox {
public:
    enum class EOffer : uint8_t {
        Conflated, // merged into the newest waiting message of its address
        Appended,  // waits behind what came before it
        Full,      // refused: nothing done
    };

    // `messages` and `bytes`: the bounds (0 bytes: none), its owner's to
    // change as what it holds elsewhere changes. Without a policy nothing
    // conflates: the box only keeps its messages' order.
    CLinkOutbox(const IConflationPolicy* policy, size_t messages, size_t bytes);

    // `conflate`: the message may conflate, and wait long enough to be
    // worth conflating with.
    EOffer offer(const LMessagePtr<CWyvMessage>& message, bool conflate = true);
    // Takes out the oldest messages, in order, until their bytes reach
    // `bytes` (at least one): a pass's batch.
    void take(std::vector<LMessagePtr<CWyvMessage>>& out, size_t bytes);
    // Lets go of everything waiting.
    void clear();
    void setBounds(size_t messages, size_t bytes);

    bool empty() const { return m_waiting.empty(); }
    size_t size() const { return m_waiting.size(); }
    size_t bytes() const { return m_bytes; }
    // The addresses whose newest message waits: the index's size.
    size_t keys() const { return m_newest.size(); }
    // Messages conflated with a waiting one so far.
    uint64_t conflated() const { return m_conflated; }

private:
    struct CWaiting {
        LMessagePtr<CWyvMessage> message;
        size_t hash;    // of its address (CNewestIndex), when indexed
        bool conflates; // a state update of the policy
        bool indexed;   // its address's slot may number it
        uint64_t pass;  // the read passes ended when it came (CReadPass)
    };
    // Copies out, once, each waiting slice of a read's arena that has waited
    // past one whole pass (see CSliceArena).
    void settle();
    static std::string_view addressOf(const CWyvMessage& message);
    // Past a bound with the message.
    bool full(const CWyvMessage& message) const;
    // The address of the waiting message of a number, for the index.
    auto keyOf()
    {
        return [this](uint64_t number) { return addressOf(*m_waiting[number - m_first].message); };
    }

    const IConflationPolicy* m_policy;
    size_t m_maxMessages;
    size_t m_maxBytes;
    std::deque<CWaiting> m_waiting;
    // The number of the oldest waiting message: the messages are numbered
    // in their order, from the link's first.
    uint64_t m_first = 0;
    // The number of the oldest waiting message settle() has not looked at.
    uint64_t m_settled = 0;
    // Per address the number of its newest waiting message.
    CNewestIndex m_newest;
    size_t m_bytes = 0;
    uint64_t m_conflated = 0;
};

} // namespace wyv
