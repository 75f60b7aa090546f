#pragma once
// The small value records of a broker engine's tables: keys, subscription,
// publisher and provider entries, delivery marks, outstanding requests and
// the event queue of a synchronous subscription. Only the engine's own broker
// thread touches them.

#include "bus/broker/BrokerLinks.h"
#include "bus/broker/HandOver.h"
#include "bus/broker/RequestTimer.h"
#include "sys/component/Component.h"
#include "sys/message/Address.h"
#include "sys/message/Filter.h"
#include "sys/message/MessagePtr.h"
#include "sys/message/MessageTypeRegistry.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wyv {

// "Name:0x1f": a type in log lines.
std::string typeLabel(const CMessageTypeDef& type);

// Components are the same when they reach the same counted base, whatever
// interface the pointers name; a null pointer is identity 0.
template <typename T>
const CRefCounter* identityOf(const T* component)
{
    return component ? static_cast<const CRefCounter*>(component) : nullptr;
}
template <typename T>
const CRefCounter* identityOf(const LSmartPointer<T>& component)
{
    return identityOf(component.raw());
}

// An address and a message type. Keys are equal when their type ids are and
// their addresses match (wildcards included); the hash puts the address's
// byte sum above the type id's low 9 bits.
struct CAddressTypeKey {
    LSmartPointer<CAddress> address;
    const CMessageTypeDef* type = nullptr;

    // "address,Name:0x1f" (the engine's dump).
    std::string toString() const;
};

struct CAddressTypeKeyHash {
    size_t operator()(const CAddressTypeKey& key) const
    {
        return static_cast<uint32_t>((key.address->hash() << 9) | (key.type->getId() & 0x1FFu));
    }
};

struct CAddressTypeKeyEqual {
    bool operator()(const CAddressTypeKey& a, const CAddressTypeKey& b) const
    {
        // The same object spares reading both texts.
        return a.type->getId() == b.type->getId() &&
               (a.address.raw() == b.address.raw() || a.address->matches(*b.address));
    }
};

// Invokes a handler on its component; nothing when either is missing.
inline void invokeHandler(IServiceRequestor* target, MessageHandler handler, const LMessagePtr<CWyvMessage>& message)
{
    if (target && handler)
        (target->*handler)(message);
}

class CSubscriptionEntry {
public:
    CSubscriptionEntry(LSmartPointer<IServiceRequestor> requestor, MessageHandler handler,
                       LSmartPointer<IFilter> filter, bool cache, uint32_t transactionId, bool synch);

    bool hasExpiryTimer() const { return m_expiryTimer != -1; }
    long getExpiryTimer() const { return m_expiryTimer; }
    void setExpiryTimer(long id) { m_expiryTimer = id; }

    // Counts: below 0 means "does not count". add turns a negative count
    // into 1; release warns ("Bad subs refcount") on a negative one and
    // leaves it, else subtracts 1. Both give the new count.
    int32_t addReference();
    int32_t releaseReference();
    void invalidateReferences() { m_references = -1; }
    int32_t getReferences() const { return m_references; }

    uint32_t getTransactionId() const { return m_transactionId; }
    bool isSynch() const { return m_synch; }
    void clearSynch() { m_synch = false; }
    bool isCache() const { return m_cache; }
    // It took over from a live subscription of the same link: a failure of
    // its own request leaves it live.
    bool replacedLive() const { return m_replacedLive; }
    void setReplacedLive(bool on) { m_replacedLive = on; }
    const LSmartPointer<IFilter>& getFilter() const { return m_filter; }
    const LSmartPointer<IServiceRequestor>& getRequestor() const { return m_requestor; }
    MessageHandler getHandler() const { return m_handler; }
    // The link whose outbox its events are appended to (IBrokerLink::appendsFor
    // its handler), found once as it is made; null: its handler takes them.
    IBrokerLink* eventLink() const { return m_eventLink; }
    // Where its subscription's answers went: a later failure answer (an
    // event of it dropped) goes there too.
    MessageHandler getResponseHandler() const { return m_responseHandler; }
    void setResponseHandler(MessageHandler handler) { m_responseHandler = handler; }

    // The link its subscription request went out on (null: none, or lost)
    // and the handler of its answers, which a renewal keeps.
    const CRefCounter* upstreamLink() const { return m_upstreamLink; }
    MessageHandler upstreamResponseHandler() const { return m_upstreamResponseHandler; }
    void setUpstream(const CRefCounter* link, MessageHandler responseHandler)
    {
        m_upstreamLink = link;
        m_upstreamResponseHandler = responseHandler;
    }
    // Its link was lost: nothing comes for it until it is renewed.
    bool isStale() const { return m_stale; }
    void loseUpstream()
    {
        m_upstreamLink = nullptr;
        m_stale = true;
    }
    // A renewal: its request goes out again under a new transaction, and
    // what comes meanwhile waits for the new snapshot.
    bool isRenewing() const { return m_renewing; }
    void renewAs(uint32_t transactionId)
    {
        m_transactionId = transactionId;
        m_synch = true;
        m_renewing = true;
    }
    void renewed() { m_stale = m_renewing = false; }
    // Still lost; nothing is held for it meanwhile.
    void renewalFailed()
    {
        m_renewing = false;
        m_synch = false;
    }

    // The subscribers a cache entry counts, each once, whatever number of
    // subscriptions of it came: a repeated one counts nothing more, and the
    // unsubscription of one it does not count releases nothing. A null one
    // is counted and released as it comes, uncounted here.
    // True when the holder was not counted yet (it is now).
    bool addHolder(const LSmartPointer<IServiceRequestor>& holder);
    // True when the holder was counted (it is not any more).
    bool removeHolder(const CRefCounter* holder);
    std::vector<LSmartPointer<IServiceRequestor>> takeHolders() { return std::exchange(m_holders, {}); }
    // The ticket of the subscription this entry's thread handed over to the
    // other, which counts it there (HandOver.h); null when none was.
    const HandOverPtr& handOver() const { return m_handOver; }
    void setHandOver(HandOverPtr handOver) { m_handOver = std::move(handOver); }

private:
    LSmartPointer<IServiceRequestor> m_requestor;
    MessageHandler m_handler;
    IBrokerLink* m_eventLink = nullptr; // m_requestor's
    LSmartPointer<IFilter> m_filter;
    long m_expiryTimer = -1;
    int32_t m_references = 0;
    uint32_t m_transactionId;
    bool m_synch;
    bool m_cache;
    bool m_replacedLive = false;
    bool m_stale = false;
    bool m_renewing = false;
    const CRefCounter* m_upstreamLink = nullptr;
    MessageHandler m_upstreamResponseHandler = nullptr;
    MessageHandler m_responseHandler = nullptr;
    std::vector<LSmartPointer<IServiceRequestor>> m_holders;
    HandOverPtr m_handOver;
};

// An event for the entry's subscriber: appended to its link's outbox, or
// handed to its handler.
inline void deliverEvent(const CSubscriptionEntry& entry, const LMessagePtr<CWyvMessage>& event)
{
    if (IBrokerLink* link = entry.eventLink())
        CDeliveryRun::append(*link, event);
    else
        invokeHandler(entry.getRequestor().raw(), entry.getHandler(), event);
}

class CWildcardSubscriptionEntry : public CSubscriptionEntry {
public:
    CWildcardSubscriptionEntry(LSmartPointer<CAddress> pattern, LSmartPointer<IServiceRequestor> requestor,
                               MessageHandler handler, LSmartPointer<IFilter> filter)
        : CSubscriptionEntry(std::move(requestor), handler, std::move(filter), false, 0, false),
          m_pattern(std::move(pattern))
    {
    }
    // A null pattern matches every address.
    const LSmartPointer<CAddress>& getPattern() const { return m_pattern; }
    bool covers(const CAddress& address) const { return !m_pattern || m_pattern->matches(address); }
    // The same of an address's text, which ends with a NUL.
    bool covers(std::string_view text) const
    {
        return !m_pattern || m_pattern->text() == text || m_pattern->matchesText(text.data());
    }

private:
    LSmartPointer<CAddress> m_pattern;
};

class CPublisherEntry {
public:
    CPublisherEntry(LSmartPointer<CAddress> address, LSmartPointer<IPublisher> publisher)
        : m_publisher(std::move(publisher)), m_address(std::move(address))
    {
    }
    const LSmartPointer<CAddress>& getAddress() const { return m_address; }
    const LSmartPointer<IPublisher>& getPublisher() const { return m_publisher; }
    // -1 while registered and not yet attached; add makes a negative count 0
    // first; remove never goes below -1. Both give the new count.
    int32_t addSubscriber()
    {
        if (m_subscribers < 0)
            m_subscribers = 0;
        return ++m_subscribers;
    }
    int32_t removeSubscriber()
    {
        if (m_subscribers >= 0)
            --m_subscribers;
        return m_subscribers;
    }
    int32_t getSubscribers() const { return m_subscribers; }

private:
    LSmartPointer<IPublisher> m_publisher;
    int32_t m_subscribers = -1;
    LSmartPointer<CAddress> m_address;
};

// The handler runs on the provider's requestor part, which a provider that
// forms a handler always has.
struct CProviderEntry {
    CProviderEntry(LSmartPointer<IServiceProvider> provider, MessageHandler handler)
        : provider(std::move(provider)), target(dynamic_cast<IServiceRequestor*>(this->provider.raw())),
          handler(handler)
    {
    }
    LSmartPointer<IServiceProvider> provider;
    IServiceRequestor* target; // the same object as provider
    MessageHandler handler;
};

// A (requestor, handler) pair that already had the event being published.
// The requestor is named by identity only: the set lives inside one publish,
// while the entries keep their requestors alive.
struct CDeliveryMark {
    const CRefCounter* requestor;
    MessageHandler handler;
    bool operator==(const CDeliveryMark& o) const { return requestor == o.requestor && handler == o.handler; }
};

struct CDeliveryMarkHash {
    size_t operator()(const CDeliveryMark& mark) const
    {
        uint64_t words[2] = {0, 0};
        static_assert(sizeof(MessageHandler) <= sizeof words);
        std::memcpy(words, &mark.handler, sizeof(MessageHandler));
        const auto p = reinterpret_cast<uintptr_t>(mark.requestor);
        return static_cast<size_t>((p >> 4) ^ (words[0] * 0x9E3779B97F4A7C15ull) ^ (words[1] << 1));
    }
};

// The marks of the event being published: open addressing in a table that
// only grows, emptied by a new generation, so a publish allocates nothing
// once the table fits its subscribers.
class CDeliveryMarks {
public:
    bool contains(const CDeliveryMark& mark) const
    {
        if (m_count == 0)
            return false;
        for (size_t i = slotOf(mark);; i = (i + 1) & (m_slots.size() - 1)) {
            const CSlot& slot = m_slots[i];
            if (slot.generation != m_generation)
                return false;
            if (slot.mark == mark)
                return true;
        }
    }
    void insert(const CDeliveryMark& mark)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        size_t i = slotOf(mark);
        while (m_slots[i].generation == m_generation) {
            if (m_slots[i].mark == mark)
                return;
            i = (i + 1) & (m_slots.size() - 1);
        }
        m_slots[i] = CSlot{mark, m_generation};
        ++m_count;
    }
    // A mark the caller knows is not in the table: no compares on the way.
    void insertNew(const CDeliveryMark& mark)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        size_t i = slotOf(mark);
        while (m_slots[i].generation == m_generation)
            i = (i + 1) & (m_slots.size() - 1);
        m_slots[i] = CSlot{mark, m_generation};
        ++m_count;
    }
    void clear()
    {
        m_count = 0;
        if (++m_generation == 0) { // wrapped: no stale slot may pass as current
            for (CSlot& slot : m_slots)
                slot.generation = 0;
            m_generation = 1;
        }
    }
    size_t size() const { return m_count; }

private:
    struct CSlot {
        CDeliveryMark mark{nullptr, nullptr};
        uint32_t generation = 0;
    };
    size_t slotOf(const CDeliveryMark& mark) const
    {
        return (CDeliveryMarkHash()(mark) * 0x9E3779B97F4A7C15ull >> 20) & (m_slots.size() - 1);
    }
    void grow()
    {
        std::vector<CSlot> old(std::max<size_t>(16, m_slots.size() * 2));
        old.swap(m_slots);
        const uint32_t current = m_generation;
        m_count = 0;
        m_generation = 1;
        for (const CSlot& slot : old)
            if (slot.generation == current)
                insert(slot.mark);
    }

    std::vector<CSlot> m_slots;
    uint32_t m_generation = 1;
    size_t m_count = 0;
};

// Events held back for a synchronous subscription until its snapshot came.
class CEventQueue : public CRefCounter {
public:
    void push(const LMessagePtr<CWyvMessage>& event) { m_events.push_back(event); }
    LMessagePtr<CWyvMessage> pop()
    {
        LMessagePtr<CWyvMessage> event = std::move(m_events.front());
        m_events.pop_front();
        return event;
    }
    bool empty() const { return m_events.empty(); }

private:
    std::deque<LMessagePtr<CWyvMessage>> m_events;
};

struct COutstandingRequest {
    COutstandingRequest(LMessagePtr<CWyvMessage> request, LSmartPointer<IFilter> filter,
                        LSmartPointer<IServiceRequestor> requestor, MessageHandler responseHandler, long timer)
        : requestor(std::move(requestor)), responseHandler(responseHandler), request(std::move(request)), timer(timer),
          filter(std::move(filter))
    {
    }

    LSmartPointer<CEventQueue> eventQueue;
    LSmartPointer<IServiceRequestor> requestor;
    MessageHandler responseHandler;
    LMessagePtr<CWyvMessage> request;
    long timer;
    LSmartPointer<IFilter> filter;
    CStopWatch stopwatch;
};

// A timer's argument: a message pointer made on the heap to travel with it.
LMessagePtr<CWyvMessage>* newHeldMessagePtr(const LMessagePtr<CWyvMessage>& message);
void deleteHeldMessagePtr(const void* held);

} // namespace wyv
