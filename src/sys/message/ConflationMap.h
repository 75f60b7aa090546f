#pragma once
// The newest pending state of each address and message type, for a path
// that cannot carry every quote (a queue past its ceiling, a link whose
// reader is slower than its quotes): a state update that finds one of its
// key pending is folded into it instead of waiting behind it, so what is
// pending stays bounded by the keys and carries the newest state.
//
// What folds, and how, is the policy's: this layer knows frames, not the
// catalogues' types, which the layers above pass down.
//
// Not locked: its owner guards it.

#include "sys/message/MessagePtr.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace wyv {

class IConflationPolicy {
public:
    virtual ~IConflationPolicy();
    // Whether the message is a state update that a later one of its address
    // and type may take over or be merged into.
    virtual bool conflates(const CWyvMessage& message) const = 0;
    // One message equal to the pending one and then the newer applied, both
    // of one address and type and conflating. May return either of them.
    virtual LMessagePtr<CWyvMessage> merge(const LMessagePtr<CWyvMessage>& pending,
                                           const LMessagePtr<CWyvMessage>& newer) const = 0;
};

class CConflationMap {
public:
    explicit CConflationMap(const IConflationPolicy& policy) : m_policy(policy) {}

    // True when the message was taken: pending as its key's first, or folded
    // into the one pending. False, with nothing done, when it does not conflate.
    bool offer(const LMessagePtr<CWyvMessage>& message);
    // As offer, but folded only into the newest pending message of its
    // address, and only when that is of its type: otherwise (or when the
    // policy does not merge the two) pending as the address's newest, so no
    // message of the address is passed.
    bool offerInOrder(const LMessagePtr<CWyvMessage>& message);
    // Whether a message of the address (any type) is pending.
    bool holds(const char* address) const { return m_pendingCount != 0 && m_index.count(address ? address : ""); }
    // Appends the pending messages of the address (any type), taking them
    // out: what must go before a message of it that does not conflate.
    void takeAddress(const char* address, std::vector<LMessagePtr<CWyvMessage>>& out);
    // Appends every pending message, in the order their keys came first, and
    // empties the map.
    void drain(std::vector<LMessagePtr<CWyvMessage>>& out);

    bool empty() const { return m_pendingCount == 0; }
    size_t size() const { return m_pendingCount; }
    // Pending bytes (the messages' frames).
    size_t bytes() const { return m_bytes; }
    // Messages folded into a pending one so far.
    uint64_t folded() const { return m_folded; }
    const IConflationPolicy& policy() const { return m_policy; }

private:
    struct CSlotRef {
        uint16_t type;
        size_t slot;
    };
    const IConflationPolicy& m_policy;
    // Per address the pending types (a few at most) and their slots.
    std::unordered_map<std::string, std::vector<CSlotRef>> m_index;
    // In arrival order of their keys; a taken one is null.
    std::vector<LMessagePtr<CWyvMessage>> m_slots;
    size_t m_pendingCount = 0;
    size_t m_bytes = 0;
    uint64_t m_folded = 0;
};

} // namespace wyv
