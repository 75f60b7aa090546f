/*
 * Keeps the records behind a subscription entry: its reference count, the holders sharing it and
 * whether its events go to a link's outbox. It also builds printable address and type keys, and
 * heap-held message references.
 */
#include "bus/broker/BrokerRecords.h"

#include "sys/trace/TraceStream.h"

#include <cstdio>

namespace wyv {

std::string typeLabel(const CMessageTypeDef& type)
{
    // The id is unpadded hex, so type 20 ends in ":0x14".
    char id[8];
    std::snprintf(id, sizeof id, "%x", type.getId());
    return type.getName() + ":0x" + id;
}

std::string CAddressTypeKey::toString() const { return address->text() + "," + typeLabel(*type); }

CSubscriptionEntry::CSubscriptionEntry(LSmartPointer<IServiceRequestor> requestor, MessageHandler handler,
                                       LSmartPointer<IFilter> filter, bool cache, uint32_t transactionId, bool synch)
    : m_requestor(std::move(requestor)), m_handler(handler), m_filter(std::move(filter)),
      m_transactionId(transactionId), m_synch(synch), m_cache(cache)
{
    // Tests the member because the parameter has been moved from by now. Without a handler no
    // event link is set.
    if (auto* link = dynamic_cast<IBrokerLink*>(m_requestor.raw()); link && m_handler && link->appendsFor(m_handler))
        m_eventLink = link;
}

int32_t CSubscriptionEntry::addReference()
{
    // A negative count restarts at 1, so -1 becomes 1, not 0.
    if (m_references < 0)
        m_references = 1;
    else
        ++m_references;
    return m_references;
}

int32_t CSubscriptionEntry::releaseReference()
{
    if (m_references < 0)
        traceStream().setArea(0x1).setLevel(LOG_WARN) << "Bad subs refcount" << CTraceStream::endLine;
    else
        --m_references;
    return m_references;
}

bool CSubscriptionEntry::addHolder(const LSmartPointer<IServiceRequestor>& holder)
{
    const CRefCounter* identity = identityOf(holder);
    // A null holder is accepted every time but not recorded; removeHolder mirrors this.
    if (!identity)
        return true;
    // Holders compare by identityOf, and a repeated one returns false.
    if (std::any_of(m_holders.begin(), m_holders.end(), [&](const auto& h) { return identityOf(h) == identity; }))
        return false;
    m_holders.push_back(holder);
    return true;
}

bool CSubscriptionEntry::removeHolder(const CRefCounter* holder)
{
    if (!holder)
        return true;
    const auto it =
        std::find_if(m_holders.begin(), m_holders.end(), [&](const auto& h) { return identityOf(h) == holder; });
    if (it == m_holders.end())
        return false;
    m_holders.erase(it);
    return true;
}

LMessagePtr<CWyvMessage>* newHeldMessagePtr(const LMessagePtr<CWyvMessage>& message)
{
    // The copy keeps its own reference until passed to deleteHeldMessagePtr.
    return new LMessagePtr<CWyvMessage>(message);
}

void deleteHeldMessagePtr(const void* held) { delete static_cast<const LMessagePtr<CWyvMessage>*>(held); }

} // namespace wyv
