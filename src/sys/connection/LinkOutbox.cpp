#include "sys/connection/LinkOutbox.h"

#include "sys/connection/ConnTypes.h"
#include "sys/connection/ReadPass.h"
#include "sys/memory/SliceArena.h"
#include "sys/message/WyvMessage.h"

#include <utility>

namespace wyv {

CLinkOutbox::CLinkOutbox(const IConflationPolicy* policy, size_t messages, size_t bytes)
    : m_policy(policy), m_maxMessages(messages), m_maxBytes(bytes)
{
}

void CLinkOutbox::setBounds(size_t messages, size_t bytes)
{
    m_maxMessages = messages;
    m_maxBytes = bytes;
}

std::string_view CLinkOutbox::addressOf(const CWyvMessage& message)
{
    const char* address = message.getAddress();
    return address ? std::string_view(address) : std::string_view();
}

void CLinkOutbox::index(std::string_view address, uint64_t number)
{
    const auto it = m_newest.find(address);
    if (it == m_newest.end()) {
        m_newest.emplace(address, number);
        return;
    }
    // The old key views a frame that may go before the new one: moved over
    // to the new one's text without a new node.
    auto node = m_newest.extract(it);
    node.key() = address;
    node.mapped() = number;
    m_newest.insert(std::move(node));
}

void CLinkOutbox::settle()
{
    const uint64_t now = CReadPass::passesEnded();
    if (m_settled < m_first)
        m_settled = m_first;
    for (; m_settled - m_first < m_waiting.size(); ++m_settled) {
        CWaiting& waiting = m_waiting[m_settled - m_first];
        if (waiting.pass + 1 >= now)
            return; // it and those behind it came in the last pass or this one
        if (!CSliceArena::isSlice(waiting.message.block()))
            continue;
        LMessagePtr<CWyvMessage> copy = waiting.message.clone();
        if (!copy)
            continue;
        // The key views the slice until it is moved over to the copy.
        const LMessagePtr<CWyvMessage> slice = std::exchange(waiting.message, std::move(copy));
        const std::string_view address = addressOf(*waiting.message);
        const auto it = m_newest.find(address);
        if (it != m_newest.end() && it->second == m_settled)
            index(address, m_settled);
    }
}

CLinkOutbox::EOffer CLinkOutbox::offer(const LMessagePtr<CWyvMessage>& message, bool conflate)
{
    settle();
    if (!m_policy || (!conflate && m_newest.empty())) {
        if (full(*message))
            return EOffer::Full;
        m_waiting.push_back({message, false, false, CReadPass::passesEnded()});
        m_bytes += message->getLength();
        return EOffer::Appended;
    }
    const std::string_view address = addressOf(*message);
    const bool conflates = m_policy->conflates(*message);
    if (conflates && conflate) {
        const auto it = m_newest.find(address);
        if (it != m_newest.end()) {
            CWaiting& newest = m_waiting[it->second - m_first];
            if (newest.conflates && newest.message->getTypeId() == message->getTypeId()) {
                // None: the policy keeps the two apart, the newer behind.
                if (LMessagePtr<CWyvMessage> merged = m_policy->tryMerge(newest.message, message, CONNECTION_AREA)) {
                    m_bytes = m_bytes - newest.message->getLength() + merged->getLength();
                    // The key views the one replaced until it is moved over.
                    const LMessagePtr<CWyvMessage> replaced = std::exchange(newest.message, std::move(merged));
                    index(addressOf(*newest.message), it->second);
                    ++m_conflated;
                    return EOffer::Conflated;
                }
            }
        }
    }
    if (full(*message))
        return EOffer::Full;
    m_waiting.push_back({message, conflates, true, CReadPass::passesEnded()});
    m_bytes += message->getLength();
    index(address, m_first + m_waiting.size() - 1);
    return EOffer::Appended;
}

bool CLinkOutbox::full(const CWyvMessage& message) const
{
    return m_waiting.size() >= m_maxMessages || (m_maxBytes != 0 && m_bytes + message.getLength() > m_maxBytes);
}

void CLinkOutbox::take(std::vector<LMessagePtr<CWyvMessage>>& out, size_t bytes)
{
    size_t taken = 0;
    while (!m_waiting.empty() && (taken == 0 || taken < bytes)) {
        CWaiting& oldest = m_waiting.front();
        const size_t length = oldest.message->getLength();
        // Its address's slot goes with its newest message.
        if (oldest.indexed) {
            const auto it = m_newest.find(addressOf(*oldest.message));
            if (it != m_newest.end() && it->second == m_first)
                m_newest.erase(it);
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
    m_first += m_waiting.size();
    m_waiting.clear();
    m_bytes = 0;
}

} // namespace wyv
