#pragma once
// The newest pending state of each address and message type, for a broker
// queue past its soft limit, which cannot carry every quote (a link whose
// reader is slower than its quotes conflates in its outbox): a state update that finds one of its
// key pending is conflated with it instead of waiting behind it, so what is
// pending stays bounded by the keys and carries the newest state.
//
// An address's messages keep their order: one conflates only with the newest
// pending message of its address, and only where that one is of its type and
// the policy can merge the two; otherwise it waits in a slot of its own after
// the ones pending.
//
// What conflates, and how, is the policy's: this layer knows frames, not the
// catalogues' types, which the layers above pass down.
//
// Not locked: its owner guards it.

#include "sys/message/MessagePtr.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace wyv {

class IConflationPolicy {
public:
    virtual ~IConflationPolicy();
    // Whether the message is a state update that a later one of its address
    // and type may take over or be merged into.
    virtual bool conflates(const CWyvMessage& message) const = 0;
    // One message that leaves every receiver in the state the pending one and
    // then the newer leave it in, both of one address and type and
    // conflating; may return either of them. Null where no message does
    // (a clear in either, a field receivers apply differently, ...): the two
    // are not conflated, and the pending one goes out first.
    virtual LMessagePtr<CWyvMessage> merge(const LMessagePtr<CWyvMessage>& pending,
                                           const LMessagePtr<CWyvMessage>& newer) const = 0;
    // merge for a path that conflates: a merge that throws (a merged frame that
    // does not fit, say) is logged in the trace area and keeps the two apart.
    LMessagePtr<CWyvMessage> tryMerge(const LMessagePtr<CWyvMessage>& pending, const LMessagePtr<CWyvMessage>& newer,
                                      uint32_t traceArea) const;
};

class CConflationMap {
public:
    explicit CConflationMap(const IConflationPolicy& policy) : m_policy(policy) {}

    // True when the message was taken: conflated with the newest pending message
    // of its address, only when that is of its type and the policy merges the
    // two, or else pending in a slot of its own as the address's newest, so
    // no message of the address is passed. False, with nothing done, when it
    // does not conflate.
    bool offer(const LMessagePtr<CWyvMessage>& message);
    // Whether a message of the address (any type) is pending.
    bool holds(const char* address) const
    {
        return m_pendingCount != 0 && m_index.find(std::string_view(address ? address : "")) != m_index.end();
    }
    // Appends the pending messages of the address (any type), taking them
    // out: what must go before a message of it that does not conflate.
    void takeAddress(const char* address, std::vector<LMessagePtr<CWyvMessage>>& out);
    // Appends every pending message, in the order their slots were taken, and
    // empties the map.
    void drain(std::vector<LMessagePtr<CWyvMessage>>& out);

    bool empty() const { return m_pendingCount == 0; }
    size_t size() const { return m_pendingCount; }
    // Pending bytes (the messages' frames).
    size_t bytes() const { return m_bytes; }
    // Messages conflated with a pending one so far.
    uint64_t conflated() const { return m_conflated; }
    const IConflationPolicy& policy() const { return m_policy; }

private:
    struct CSlotRef {
        uint16_t type;
        size_t slot;
    };
    // Looked up by the message's address without making a string of it.
    struct CHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    const IConflationPolicy& m_policy;
    // Per address its pending slots, oldest first: one for each run of its
    // updates of one type that merged (a pair that did not merge takes two).
    std::unordered_map<std::string, std::vector<CSlotRef>, CHash, std::equal_to<>> m_index;
    // In arrival order of their keys; a taken one is null, and stays until
    // the map empties (the slots' indices point into it).
    std::vector<LMessagePtr<CWyvMessage>> m_slots;
    size_t m_pendingCount = 0;
    size_t m_bytes = 0;
    uint64_t m_conflated = 0;
};

} // namespace wyv
