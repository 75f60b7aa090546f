/*
 * Keeps a link's waiting messages in a deque and numbers them without gaps, so that a message's
 * place is its number less m_first and the index can hold numbers in place of pointers. Each offer
 * first lets settle() copy out old slices, then merges the message into its address's newest or
 * appends it. Taking from the front and clearing both move m_first on, so a number is not used
 * twice. An index slot must number a waiting message, as a lookup reads the address out of that
 * message.
 */
#include "sys/connection/LinkOutbox.h"

#include "sys/connection/ConnTypes.h"
#include "sys/connection/ReadPass.h"
#include "sys/memory/SliceArena.h"
#include "sys/message/WyvMessage.h"
#include "sys/overload/OverloadLimits.h"

namespace wyv {

CLinkOutbox::CLinkOutbox(const IConflationPolicy* policy, size_t messages, size_t bytes)
    : m_policy(policy), m_maxMessages(messages), m_maxBytes(bytes)
{
}

void CLinkOutbox::setBounds(size_t messages, size_t bytes)
{
    // Nothing waiting is dropped when the bounds shrink; they are met by later appends only.
    m_maxMessages = messages;
    m_maxBytes = bytes;
}

std::string_view CLinkOutbox::addressOf(const CWyvMessage& message)
{
    // Messages without an address share the empty key.
    const char* address = message.getAddress();
    return address ? std::string_view(address) : std::string_view();
}

void CLinkOutbox::settle()
{
    // What one write-out takes holds a few reads' arenas at most: only a
    // backlog past it is worth a copy of its own.
    if (m_bytes <= overload::LINK_CONFLATE_BYTES)
        return;
    const uint64_t now = CReadPass::passesEnded();
    // Takes may have gone past the cursor; left behind m_first, the unsigned difference below
    // would wrap.
    if (m_settled < m_first)
        m_settled = m_first;
    for (; m_settled - m_first < m_waiting.size(); ++m_settled) {
        CWaiting& waiting = m_waiting[m_settled - m_first];
        // One that came at pass count 7 stays at 8 and is copied from 9 on.
        if (waiting.pass + 1 >= now)
            return; // it and those behind it came in the last pass or this one
        if (!CSliceArena::isSlice(waiting.message.block()))
            continue;
        LMessagePtr<CWyvMessage> copy = waiting.message.clone();
        // A failed copy leaves the slice in place, and the cursor moves on without trying it
        // again.
        if (!copy)
            continue;
        waiting.message = std::move(copy);
    }
}

CLinkOutbox::EOffer CLinkOutbox::offer(const LMessagePtr<CWyvMessage>& message, bool conflate)
{
    settle();
    if (!m_policy || (!conflate && m_newest.size() == 0)) {
        if (full(*message))
            return EOffer::Full;
        m_waiting.push_back({message, 0, false, false, CReadPass::passesEnded()});
        m_bytes += message->getLength();
        return EOffer::Appended;
    }
    const std::string_view address = addressOf(*message);
    const size_t hash = CNewestIndex::hashOf(address);
    const CNewestIndex::CRef newestSlot = m_newest.find(address, hash, keyOf());
    const bool conflates = m_policy->conflates(*message);
    if (conflates && conflate && newestSlot) {
        CWaiting& newest = m_waiting[newestSlot.number() - m_first];
        if (newest.conflates && newest.message->getTypeId() == message->getTypeId()) {
            // None: the policy keeps the two apart, the newer behind.
            if (LMessagePtr<CWyvMessage> merged = m_policy->tryMerge(newest.message, message, CONNECTION_AREA)) {
                // The merge keeps the older message's place, number and pass, so the index needs
                // no change.
                m_bytes = m_bytes - newest.message->getLength() + merged->getLength();
                newest.message = std::move(merged);
                ++m_conflated;
                return EOffer::Conflated;
            }
        }
    }
    if (full(*message))
        return EOffer::Full;
    m_waiting.push_back({message, hash, conflates, true, CReadPass::passesEnded()});
    m_bytes += message->getLength();
    const uint64_t number = m_first + m_waiting.size() - 1;
    // The slot moves on even to a message that does not conflate. With an update at 5 and such a
    // message at 6, the next update finds 6, may not merge, and is appended as 7 and not merged
    // ahead of it.
    if (newestSlot)
        newestSlot.set(number);
    else
        m_newest.insert(hash, number);
    return EOffer::Appended;
}

bool CLinkOutbox::full(const CWyvMessage& message) const
{
    // With 900 bytes waiting under a bound of 1000, 100 more fit and 101 do not. A message longer
    // than the byte bound is refused by an empty box too.
    return m_waiting.size() >= m_maxMessages || (m_maxBytes != 0 && m_bytes + message.getLength() > m_maxBytes);
}

void CLinkOutbox::take(std::vector<LMessagePtr<CWyvMessage>>& out, size_t bytes)
{
    size_t taken = 0;
    // The last one taken may pass the limit: of three messages of 60 bytes, a limit of 100 takes
    // two.
    while (!m_waiting.empty() && (taken == 0 || taken < bytes)) {
        CWaiting& oldest = m_waiting.front();
        const size_t length = oldest.message->getLength();
        // Its address's slot goes with its newest message.
        if (oldest.indexed) {
            // Looked up before the message is moved out, since both the key and the index's
            // comparison read its text.
            const CNewestIndex::CRef slot = m_newest.find(addressOf(*oldest.message), oldest.hash, keyOf());
            // With an address waiting at 5 and 8, its slot numbers 8 and outlives the taking of 5.
            if (slot && slot.number() == m_first)
                m_newest.erase(slot);
        }
        out.push_back(std::move(oldest.message));
        m_waiting.pop_front();
        ++m_first;
        m_bytes -= length;
        taken += length;
    }
}

void CLinkOutbox::clear()
{
    m_newest.clear();
    // Counted before the deque is emptied, so numbering goes on behind the messages let go.
    m_first += m_waiting.size();
    m_waiting.clear();
    m_bytes = 0;
}

} // namespace wyv
