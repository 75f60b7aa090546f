// The engine's publishers and the delivery of events.
#include "bus/broker/EventServiceBroker.h"

#include "da/message/CAddressItem.h"
#include "da/message/CAddressList.h"

#include "bus/broker/BrokerCodes.h"
#include "sys/error/Assert.h"
#include "sys/message/GroupHelper.h"
#include "sys/runtime/CatchLadder.h"
#include "sys/trace/TraceStream.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <tuple>
#include <vector>

namespace wyv {

namespace {

// Keeps the event publishers and hands each published event to its subscribers. Publishers sit in
// two tables, one by exact address and type, the other by type id for addresses with wildcards. An
// exact publisher is started once and counts its subscribers until a release brings it to zero; a
// wildcard publisher is started and stopped per subscription. m_passedOn keeps counts that a later
// publisher must take over. Publishing tries the exact entries, then the patterns, then the parent
// types, and m_delivered runs through that whole walk so a subscriber met twice gets the event
// once.
constexpr const char* ESB_SOURCE = "sys/EventServiceBroker/EsbPublishers";

using namespace bus;

CTraceStream& esbLine(int32_t level) { return bus::line(level); }

// Traces the text before throwing it, so the broken rule shows in the log whatever becomes of the
// exception. Callers pass their own __LINE__, which is what tells the checks apart.
[[noreturn]] void failPostcondition(int line)
{
    const std::string text = "Postcondition violated on line: " + std::to_string(line) + " file: " + ESB_SOURCE;
    traceStream().setLevel(LOG_ERROR) << text << CTraceStream::endLine;
    throwLogicError(text);
}

} // namespace

// ---- publishers ---------------------------------------------------------------------------

void CEventServiceBroker::registerPublisher(const LSmartPointer<CAddress>& address, const CMessageTypeDef& eventType,
                                            const LSmartPointer<IPublisher>& publisher)
{
    // A pattern has no single key to look up, so wildcard publishers are filed under the type id
    // alone and one id may hold many of them. Every use walks the range and tests the addresses.
    if (address->hasValidWildcards()) {
        auto [first, last] = m_wildcardPublishers.equal_range(eventType.getId());
        for (auto it = first; it != last; ++it) {
            // The duplicate test runs one way: the pattern already held has to match the new one.
            // A publisher that holds a wide pattern is refused a narrower one of the same type
            // that the wide one matches.
            if (identityOf(it->second.getPublisher()) == identityOf(publisher) && it->second.getAddress() &&
                it->second.getAddress()->matches(*address)) {
                traceStream().setLevel(LOG_WARN)
                    << "Wildcard Publisher exists, ignore registration: " << address->text() << ", "
                    << typeLabel(eventType) << CTraceStream::endLine;
                return;
            }
        }
        auto added = m_wildcardPublishers.emplace(eventType.getId(), CPublisherEntry(address, publisher));
        if (m_wildcardPublishers.count(eventType.getId()) == 0)
            failPostcondition(__LINE__);
        attachEarlierSubscriptionsWildcard(address, eventType, added->second);
        return;
    }
    // The key keeps a bare pointer to the type definition, so eventType must outlive the table
    // entry. The address is shared through its smart pointer.
    const CAddressTypeKey key{address, &eventType};
    // The first publisher of a key stays. Neither the same one nor another replaces it, and only a
    // repeat by the same one is logged.
    if (auto it = m_exactPublishers.find(key); it != m_exactPublishers.end()) {
        if (identityOf(it->second.getPublisher()) == identityOf(publisher))
            traceStream().setLevel(LOG_WARN) << "Publisher exists, ignore registration: " << address->text() << ", "
                                             << typeLabel(eventType) << CTraceStream::endLine;
    } else {
        auto added = m_exactPublishers.emplace(key, CPublisherEntry(address, publisher)).first;
        // Passes the entry as it lies in the table, because the earlier subscriptions are counted
        // into it; counts added to a copy would be lost.
        attachEarlierSubscriptions(key, added->second);
    }
    if (m_exactPublishers.count(key) != 1)
        failPostcondition(__LINE__);
}

void CEventServiceBroker::unregisterPublisher(const LSmartPointer<CAddress>& address, const CMessageTypeDef& eventType,
                                              const LSmartPointer<IPublisher>& publisher)
{
    if (address->hasValidWildcards()) {
        auto [first, last] = m_wildcardPublishers.equal_range(eventType.getId());
        for (auto it = first; it != last;) {
            // Steps on before the erase, which invalidates only the iterator of the erased
            // element. One call may remove several patterns of the same publisher, as long as each
            // matches the given address.
            auto current = it++;
            if (identityOf(current->second.getPublisher()) == identityOf(publisher) && current->second.getAddress() &&
                current->second.getAddress()->matches(*address))
                m_wildcardPublishers.erase(current);
        }
        return;
    }
    const CAddressTypeKey key{address, &eventType};
    // Only the publisher that holds the key can take it out. If another one holds it, the entry
    // stays and the check at the end throws, so callers must unregister what they registered
    // themselves.
    if (auto it = m_exactPublishers.find(key);
        it != m_exactPublishers.end() && identityOf(it->second.getPublisher()) == identityOf(publisher)) {
        // The next publisher of the key is to learn of them in its turn.
        if (const int32_t passed = passedOnCountOf(key, it->second); passed > 0)
            m_passedOn[key].count += passed;
        // The count lives in the entry, so it had to be worked out above, before the entry goes.
        m_exactPublishers.erase(it);
    }
    if (m_exactPublishers.count(key) != 0)
        failPostcondition(__LINE__);
}

// Counts the subscriptions in this engine's own tables that concern the key: exact entries and
// patterns that cover the address. Cache entries and the publisher's own subscriptions are left
// out. With three exact entries, one a cache and one the publisher's own, and one covering
// pattern, the result is 2.
int32_t CEventServiceBroker::heldSubscriptionsOf(const CAddressTypeKey& key, const CRefCounter* publisher) const
{
    int32_t held = 0;
    for (const CSubscriptionEntry& entry : exactEntries(key))
        held += !entry.isCache() && identityOf(entry.getRequestor()) != publisher ? 1 : 0;
    auto [from, to] = m_wildcardSubscriptions.equal_range(key.type->getId());
    for (auto it = from; it != to; ++it)
        held += it->second.covers(*key.address) && identityOf(it->second.getRequestor()) != publisher ? 1 : 0;
    return held;
}

void CEventServiceBroker::attachEarlierSubscriptions(const CAddressTypeKey& key, CPublisherEntry& publisher)
{
    int32_t earlier = heldSubscriptionsOf(key, identityOf(publisher.getPublisher()));
    // The passed-on count moves into the new publisher and leaves the map, or the next publisher
    // of the key would count the same subscriptions again.
    if (auto it = m_passedOn.find(key); it != m_passedOn.end()) {
        earlier += it->second.count;
        m_passedOn.erase(it);
    }
    if (earlier <= 0 || !publisher.getPublisher())
        return;
    esbLine(LOG_INFO) << "Publisher registered after " << earlier << " subscription(s): " << key.address->text() << ", "
                      << typeLabel(*key.type) << CTraceStream::endLine;
    // Two subscriptions held here and one passed on make a count of 3 but a single start below.
    // releasePublisher then stops the publisher on the release that brings the count to zero, not
    // on the first.
    for (int32_t i = 0; i < earlier; ++i)
        publisher.addSubscriber();
    publisher.getPublisher()->startPublishing(key.address, *key.type);
}

void CEventServiceBroker::attachEarlierSubscriptionsWildcard(const LSmartPointer<CAddress>& pattern,
                                                             const CMessageTypeDef& type,
                                                             const CPublisherEntry& publisher)
{
    const LSmartPointer<IPublisher>& target = publisher.getPublisher();
    if (!target)
        return;
    const CRefCounter* self = identityOf(target);
    // Wildcard publishers count nobody: each subscription it covers starts it.
    std::vector<LSmartPointer<CAddress>> starts;
    // Leaves out the same entries as heldSubscriptionsOf: those of caches and those of the
    // publisher itself, which must not be started by its own subscription.
    m_exactSubscriptions.forEach([&](const CAddressTypeKey& key, const CSubscriptionEntry& entry) {
        if (key.type->getId() == type.getId() && pattern->matches(*key.address) && !entry.isCache() &&
            identityOf(entry.getRequestor()) != self)
            starts.push_back(key.address);
    });
    for (auto it = m_passedOn.begin(); it != m_passedOn.end();) {
        if (it->first.type->getId() != type.getId() || !pattern->matches(*it->first.address)) {
            ++it;
            continue;
        }
        // The address goes in once per passed-on subscription, so a count of 2 gives two starts,
        // to be matched by two stops. The max guards the cast: a negative count would turn into a
        // huge size_t.
        starts.insert(starts.end(), static_cast<size_t>(std::max(it->second.count, 0)), it->first.address);
        it = m_passedOn.erase(it);
    }
    auto [from, to] = m_wildcardSubscriptions.equal_range(type.getId());
    // Here a pattern is held against a pattern: the publisher's has to match the subscriber's. The
    // publisher is then started with the subscriber's pattern, not with its own.
    for (auto it = from; it != to; ++it)
        if (it->second.getPattern() && pattern->matches(*it->second.getPattern()) &&
            identityOf(it->second.getRequestor()) != self)
            starts.push_back(it->second.getPattern());
    // The calls wait until all three walks are over. A publisher that registers or subscribes from
    // within startPublishing would otherwise change a table in the middle of its walk.
    for (const auto& at : starts)
        target->startPublishing(at, type);
}

// Works out how many of a publisher's counted subscribers are not held in this engine's tables. A
// count of 5 with 3 held here gives 2; a count of 2 with 3 held gives 0, never a negative number.
int32_t CEventServiceBroker::passedOnCountOf(const CAddressTypeKey& key, const CPublisherEntry& publisher) const
{
    const int32_t counted = std::max(publisher.getSubscribers(), 0);
    return std::max(counted - heldSubscriptionsOf(key, identityOf(publisher.getPublisher())), 0);
}

// Takes one subscription off the count and removes the entry with the last one, so a later
// registration finds no empty count. A key without an entry is left alone.
void CEventServiceBroker::dropPassedOn(const CAddressTypeKey& key)
{
    auto it = m_passedOn.find(key);
    if (it != m_passedOn.end() && --it->second.count <= 0)
        m_passedOn.erase(it);
}

// Undoes one subscription at its publisher. For an address without wildcards an exact publisher
// settles the matter and the patterns are not tried; they are asked only if the key has no exact
// publisher. A requestor that is itself the publisher is logged and changes nothing there.
bool CEventServiceBroker::releasePublisher(const CAddressTypeKey& key, bool wildcard,
                                           const LSmartPointer<IServiceRequestor>& requestor)
{
    bool found = false;
    if (!wildcard) {
        if (auto it = m_exactPublishers.find(key); it != m_exactPublishers.end()) {
            CPublisherEntry& entry = it->second;
            if (identityOf(entry.getPublisher()) == identityOf(requestor)) {
                esbLine(LOG_WARN) << "Self unsubscription for: " << key.address->text() << ", " << typeLabel(*key.type)
                                  << CTraceStream::endLine;
            } else {
                found = true;
                if (entry.getPublisher() && entry.removeSubscriber() == 0)
                    entry.getPublisher()->stopPublishing(key.address, *key.type);
            }
            return found;
        }
    }
    auto [first, last] = m_wildcardPublishers.equal_range(key.type->getId());
    for (auto it = first; it != last; ++it) {
        const CPublisherEntry& entry = it->second;
        if (!entry.getAddress() || !entry.getAddress()->matches(*key.address))
            continue;
        if (identityOf(entry.getPublisher()) == identityOf(requestor)) {
            esbLine(LOG_WARN) << "Self unsubscription for: " << key.address->text() << ", " << typeLabel(*key.type)
                              << CTraceStream::endLine;
            found = false;
        } else {
            found = true;
            // No count is kept for wildcard publishers, so every release passes a stop on, just as
            // every subscription passed a start on.
            if (entry.getPublisher())
                entry.getPublisher()->stopPublishing(key.address, *key.type);
        }
    }
    return found;
}

bool CEventServiceBroker::releasePublisherFor(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type,
                                              const LSmartPointer<IServiceRequestor>& requestor)
{
    return releasePublisher(CAddressTypeKey{address, &type}, address->hasValidWildcards(), requestor);
}

size_t CEventServiceBroker::subscriptionCount(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) const
{
    // Looks at the exact table alone, so subscribers by pattern do not show here. endAtServer
    // relies on this number to hold back an unsubscription while the key is still in use.
    return m_exactSubscriptions.count(CAddressTypeKey{address, &type});
}

// Tells of exact publishers only: a wildcard publisher that would serve the address does not
// count. A null or malformed address and a type that is no event fail the preconditions before the
// table is touched.
bool CEventServiceBroker::hasPublisher(const LSmartPointer<CAddress>& address, const CMessageTypeDef& eventType) const
{
    wyvPrecondition(eventType.isA(CEventMessage::getType()), ESB_SOURCE, __LINE__);
    wyvPrecondition(!address.isNull() && address->isWellFormed(), ESB_SOURCE, __LINE__);
    const size_t n = m_exactPublishers.count(CAddressTypeKey{address, &eventType});
    if (n > 1)
        failPostcondition(__LINE__);
    return n == 1;
}

// Counts the patterns that match the address for this very type; subscriptions to its parent types
// are not added, though publishing would reach them.
size_t CEventServiceBroker::wildcardSubscriptionCount(const LSmartPointer<CAddress>& address,
                                                      const CMessageTypeDef& eventType) const
{
    wyvPrecondition(eventType.isA(CEventMessage::getType()), ESB_SOURCE, __LINE__);
    wyvPrecondition(!address.isNull() && address->isWellFormed(), ESB_SOURCE, __LINE__);
    size_t n = 0;
    auto [first, last] = m_wildcardSubscriptions.equal_range(eventType.getId());
    for (auto it = first; it != last; ++it)
        n += it->second.getPattern() && it->second.getPattern()->matches(*address) ? 1 : 0;
    return n;
}

size_t CEventServiceBroker::cacheEntryCount(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type,
                                            int32_t n) const
{
    size_t count = 0;
    // The reference count has to equal n exactly; entries with more references are not counted.
    for (const CSubscriptionEntry& entry : exactEntries(CAddressTypeKey{address, &type}))
        count += entry.isCache() && entry.getReferences() == n ? 1 : 0;
    return count;
}

// ---- publishing ---------------------------------------------------------------------------

void CEventServiceBroker::publish(const LMessagePtr<CWyvMessage>& event) { publish(event, event->getMessageType()); }

void CEventServiceBroker::publish(const LMessagePtr<CWyvMessage>& event, const CMessageTypeDef& type)
{
    // The cast is not checked at run time, so only event messages may be published through here.
    const auto* typed = static_cast<const CEventMessage*>(event.buffer());
    // The Address and MoreAddresses in one walk, not a scan each (the
    // latter's went to the end of every event: about 100 instructions an
    // event). A walk that stops short leaves both to their own lookups,
    // which refuse the event where they always did.
    CFieldValue found[2];
    const bool walked = typed->findFieldValues<CWyvMessage::FIELD_ADDRESS, CEventMessage::FIELD_MORE_ADDRESSES>(found);
    const char* at = walked && found[0].data ? reinterpret_cast<const char*>(found[0].data) : event->getAddress();
    if (!at)
        at = "";
    // The text up to its NUL, as an address made of it would hold; no
    // address is made: the number the event carries finds its route.
    const std::string_view own(at, walked && found[0].data ? strnlen(at, found[0].length) : std::strlen(at));
    // The text view points into the event's own bytes, so the event must stay alive until all
    // deliveries are done. strnlen stops at the first NUL or at the field's length, so a field
    // without a NUL is not read past its end.
    publishAs(event, type, CEventAddress{own, routeNumberOf(*event.block(), own)});
    LSmartPointer<CAddressList> more;
    const bool hasMore = walked ? found[1].data != nullptr : typed->tryGetMoreAddresses(more);
    if (walked && hasMore) // as tryGetMoreAddresses makes it
        more = CAddressList::createForRead(typed, found[1].data, CEventMessage::FIELD_MORE_ADDRESSES);
    if (hasMore) {
        // The marks are not cleared between addresses: a subscriber that follows two addresses of
        // the same event gets it under the first only.
        while (LSmartPointer<CAddressItem> item = more->nextEntry()) {
            const char* text = nullptr;
            if (item->tryGetAddress(text)) {
                const std::string_view other(text);
                // The note on the block belongs to the event's own address. Further addresses have
                // none, so their numbers are looked up by text each time.
                publishAs(event, type, CEventAddress{other, ownNumberOf(m_exactSubscriptions.numbers().find(other))});
            }
        }
    }
    // The marks belong to one event. Left in place they would make the next event look delivered
    // already, and publishAs could not take an empty set as proof that no mark repeats.
    m_delivered.clear();
}

// A quick test by type alone, ignoring the address: true means a subscriber may exist, false that
// neither the type nor an ancestor publishing would visit has its bit set.
bool CEventServiceBroker::mayWantEvent(const CMessageTypeDef& type) const
{
    const uint16_t id = type.getId();
    // One bit per type id in 64-bit words: id 130 is in word 130 >> 6 = 2, at bit 130 & 63 = 2.
    if (m_interest[id >> 6].load(std::memory_order_acquire) & (uint64_t{1} << (id & 63)))
        return true;
    // publishAs goes on to every ancestor but the root message type.
    for (uint32_t i = 0; i < type.parentCount(); ++i) {
        const CMessageTypeDef* parent = type.parent(i);
        if (parent && parent->getId() != CWyvMessage::ROOT_TYPE_ID && mayWantEvent(*parent))
            return true;
    }
    return false;
}

const LMessagePtr<CWyvMessage>* CEventServiceBroker::markDelivery(const CSubscriptionEntry& entry,
                                                                  const LMessagePtr<CWyvMessage>& event,
                                                                  LMessagePtr<CWyvMessage>& rebuilt, bool unique)
{
    // The mark is the pair of requestor and handler, so a requestor that subscribed with two
    // different handlers gets the event once in each.
    const CDeliveryMark mark{identityOf(entry.getRequestor()), entry.getHandler()};
    if (!unique && m_delivered.contains(mark))
        return nullptr;
    // A filter gets the subscriber's own copy: it may point it to a rebuilt
    // event, which is then what this subscriber gets. Without one the event
    // itself goes, uncounted.
    const LMessagePtr<CWyvMessage>* delivered = &event;
    if (entry.getFilter()) {
        // The result may point at rebuilt, which is why the caller owns it and has to keep it
        // until the delivery is over.
        rebuilt = event;
        // A refusal leaves no mark. The same subscriber may still get the event through another of
        // its subscriptions, at a parent type or a further address.
        if (!entry.getFilter()->filterEvent(rebuilt))
            return nullptr;
        delivered = &rebuilt;
    }
    // insertNew is meant for a mark known to be absent. Passing unique wrongly would skip the
    // lookup above as well and deliver twice.
    if (unique)
        m_delivered.insertNew(mark);
    else
        m_delivered.insert(mark);
    return delivered;
}

std::span<CSubscriptionEntry> CEventServiceBroker::exactEntries(const CAddressTypeKey& key)
{
    ExactSlot* slot = m_exactSubscriptions.find(key);
    // The span views the slot's own storage, so it holds only until the table changes. A key
    // without a slot gives an empty span, which callers can walk without a test.
    return slot ? std::span<CSubscriptionEntry>(slot->run()) : std::span<CSubscriptionEntry>();
}

std::span<const CSubscriptionEntry> CEventServiceBroker::exactEntries(const CAddressTypeKey& key) const
{
    const ExactSlot* slot = m_exactSubscriptions.find(key);
    return slot ? std::span<const CSubscriptionEntry>(slot->run()) : std::span<const CSubscriptionEntry>();
}

CRouteNumber CEventServiceBroker::ownNumberOf(CRouteNumber number) const
{
    return number && m_exactSubscriptions.held(number) == ExactSubscriptions::EHeld::Here ? number : CRouteNumber{};
}

CRouteNumber CEventServiceBroker::routeNumberOf(const WYV_Data_Block& block, std::string_view text)
{
    const CAddressNumbers& numbers = m_exactSubscriptions.numbers();
    // A note of 0 means never noted. One without a number carries in its upper half how many
    // numbers had been made by then: if it says 7 and 9 exist now, the text is looked up again; if
    // there are still 7, the answer is no number.
    uint64_t note = block.routeNote();
    CRouteNumber number = CAddressNumbers::numberOfNote(note);
    // Not noted where it entered (published to the engine itself), or noted
    // without a number while one has been made since: the text may have one now.
    bool lookUp = note == 0 || (!number && static_cast<uint32_t>(note >> 32) != numbers.madeCount());
    if (!lookUp && number) {
        // A noted number is believed only once this engine's table confirms it. Absent ends the
        // matter without a lookup, while Stale means the number no longer serves and the text must
        // be looked up.
        switch (m_exactSubscriptions.held(number)) {
            case ExactSubscriptions::EHeld::Here: return number;
            case ExactSubscriptions::EHeld::Absent: return {};
            case ExactSubscriptions::EHeld::Stale: lookUp = true; break;
        }
    }
    if (!lookUp)
        return {};
    // Noted again for the other engine, which then spares the lookup.
    note = numbers.noteOf(text);
    block.setRouteNote(note);
    return ownNumberOf(CAddressNumbers::numberOfNote(note));
}

// Serves one type at one address: exact entries, then patterns, then the parents through
// publishAsParents, which comes back here for each. More specific types therefore come first, and
// a subscriber to both a type and its parent is served for the type.
void CEventServiceBroker::publishAs(const LMessagePtr<CWyvMessage>& event, const CMessageTypeDef& type,
                                    const CEventAddress& address)
{
    // A type nobody ever subscribed to here has no entry in either table:
    // its two lookups are spared, not its ancestors'.
    if (!hadSubscription(type.getId())) {
        publishAsParents(event, type, address);
        return;
    }
    // A key holds one entry per requestor (a second subscription replaces
    // the first): with nothing marked yet, none of this range's marks is
    // there, nor can one come twice in it.
    bool unique = m_delivered.size() == 0;
    // An address without a number has no exact entry here, so the exact walk is skipped and only
    // patterns and parents remain.
    ExactSlot* slot = address.number ? m_exactSubscriptions.find(address.number, type.getId()) : nullptr;
    uint64_t generation = m_exactSubscriptions.generation();
    size_t i = 0;
    while (slot && i < slot->run().size()) {
        CSubscriptionEntry& entry = slot->run()[i++];
        // Each subscriber has its own guard, so a handler that throws does not keep the event from
        // the ones after it.
        runGuarded("in broker publish", LOG_ERROR, [&] {
            LMessagePtr<CWyvMessage> rebuilt;
            const LMessagePtr<CWyvMessage>* delivered = markDelivery(entry, event, rebuilt, unique);
            if (!delivered)
                return;
            // This subscriber still waits for its snapshot, so the event is kept with its
            // outstanding request and replaySynch hands it over later. What is kept is the
            // filtered event, which the replay delivers without filtering again.
            if (entry.isSynch()) {
                auto held = m_outstanding.find(entry.getTransactionId());
                if (held != m_outstanding.end()) {
                    esbLine(LOG_DEBUG) << "saving event for synch" << CTraceStream::endLine;
                    if (!held->second.eventQueue)
                        held->second.eventQueue = new CEventQueue;
                    held->second.eventQueue->push(*delivered);
                }
                return;
            }
            deliverEvent(entry, *delivered);
        });
        // A handler changed the table (handlers only queue their calls, but
        // one that did must not leave this walk on a moved slot): the key's
        // entries are walked again from the first, the marks passing those
        // that had the event.
        if (m_exactSubscriptions.generation() != generation) [[unlikely]] {
            // With three entries and a change after the second, the walk restarts at 0, the marks
            // pass the first two and the third gets the event. unique must be off from here on, as
            // the marks are now needed.
            slot = m_exactSubscriptions.find(address.text, type.getId());
            generation = m_exactSubscriptions.generation();
            unique = false;
            i = 0;
        }
    }
    auto [from, to] = m_wildcardSubscriptions.equal_range(type.getId());
    for (auto it = from; it != to; ++it) {
        const CWildcardSubscriptionEntry& entry = it->second;
        if (!entry.covers(address.text))
            continue;
        // Patterns always go through the mark lookup, since the same requestor and handler may
        // have been served by an exact entry just before.
        runGuarded("in broker w publish", LOG_ERROR, [&] {
            LMessagePtr<CWyvMessage> rebuilt;
            if (const LMessagePtr<CWyvMessage>* delivered = markDelivery(entry, event, rebuilt))
                deliverEvent(entry, *delivered);
        });
    }
    publishAsParents(event, type, address);
}

// Visits the direct parents; publishAs climbs on from each. Where two parents share an ancestor,
// it is reached twice, and the marks keep the second visit from delivering again.
void CEventServiceBroker::publishAsParents(const LMessagePtr<CWyvMessage>& event, const CMessageTypeDef& type,
                                           const CEventAddress& address)
{
    // The root's id as a constant: asking the registry for the root type at
    // each ancestor cost about 100 instructions a quote.
    for (uint32_t i = 0; i < type.parentCount(); ++i) {
        const CMessageTypeDef* parent = type.parent(i);
        if (parent && parent->getId() != CWyvMessage::ROOT_TYPE_ID)
            publishAs(event, *parent, address);
    }
}

} // namespace wyv
