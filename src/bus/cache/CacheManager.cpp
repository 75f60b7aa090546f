/*
 * Decides which subscriptions get a cache object and answers repeated queries from stored
 * responses. A filter filed for a request's type opts the request in; addResponse then files its
 * answers under address, type and content, and findCachedResponse hands out a cursor that
 * nextCachedResponse walks. Creating a cache object asks the strategy first, then the creator
 * filed for the address's kind, so both must be set up beforehand. The maps carry no lock; the
 * engine pointer and the disk cache factory are atomic.
 */
#include "bus/cache/CacheManager.h"

#include "bus/broker/EventServiceBroker.h"
#include "bus/broker/MessageBroker.h"
#include "sys/error/Assert.h"
#include "sys/message/TypedMessage.h"
#include "sys/trace/TraceStream.h"

#include <atomic>

namespace wyv {

namespace {

constexpr const char* CACHE_SOURCE = "Cache/CacheManager";
constexpr uint8_t LAST_PART = 2;

std::atomic<CCacheManager::DiskCacheFactory> g_diskCacheFactory{nullptr};

// A response without PartialResponse is whole; one with 2 is the last part.
bool endsSeries(const CWyvMessage& response, bool absentEnds)
{
    uint8_t part = 0;
    // The first response of a series passes true and later ones false: without the field a first
    // response is a whole answer, while a later one leaves the series open. Parts 1, 1, 2 complete
    // the series at the third.
    if (!field::tryGet(response, CQueryResponse::FIELD_PARTIAL_RESPONSE, part))
        return absentEnds;
    return part == LAST_PART;
}

} // namespace

ICacheStrategy::~ICacheStrategy() = default;

// ---- entries ---------------------------------------------------------------------

// What the cache keeps it keeps long: in blocks of their own, not the arenas
// of the reads they came in.
CResponseCacheEntry::CResponseCacheEntry(LMessagePtr<CWyvMessage> request, const LMessagePtr<CWyvMessage>& response)
    : m_request(std::move(request)), m_responses{response.kept()}, m_complete(endsSeries(*response, true))
{
    m_request = m_request.kept();
}

void CResponseCacheEntry::addResponse(const LMessagePtr<CWyvMessage>& response)
{
    if (m_complete) {
        traceStream().setLevel(LOG_WARN) << "Trying to add Response after last response" << CTraceStream::endLine;
        return;
    }
    if (endsSeries(*response, false))
        m_complete = true;
    m_responses.push_back(response.kept());
}

LMessagePtr<CWyvMessage> CResponseCacheEntry::responseAt(uint32_t& index) const
{
    // The index stays put past the end, so a reader that has caught up can ask again: with two
    // responses stored it goes 0, 1, 2 and then yields null; once a third arrives, the same index
    // returns it.
    if (index >= m_responses.size())
        return LMessagePtr<CWyvMessage>();
    return m_responses[index++];
}

// ---- the manager -------------------------------------------------------------------

void CCacheManager::setDiskCacheFactory(DiskCacheFactory factory) { g_diskCacheFactory.store(factory); }

CCacheManager::CCacheManager(bool createDiskCache) : m_expiryTimerHandler(*this)
{
    // The factory is loaded once, so the null test and the call use the same pointer even if
    // another is installed meanwhile.
    if (DiskCacheFactory factory = g_diskCacheFactory.load(); createDiskCache && factory) {
        m_diskCache = factory();
        if (m_diskCache)
            m_diskCache->registerBroker();
    }
}

CCacheManager::~CCacheManager()
{
    // The strategy is let go first, while the manager it points back to still has its other
    // members; the disk cache is unregistered before its pointer is released.
    m_strategy = LSmartPointer<ICacheStrategy>();
    m_filters.clear();
    m_responseCache.clear();
    if (m_diskCache) {
        m_diskCache->unregisterBroker();
        m_diskCache = LSmartPointer<IComponent>();
    }
}

void CCacheManager::setCacheStrategy(const LSmartPointer<ICacheStrategy>& strategy)
{
    m_strategy = strategy;
    if (m_strategy)
        m_strategy->setCacheManager(this);
}

bool CCacheManager::registerCreator(const std::string& kind, const CCacheableCreator& creator)
{
    if (!m_creators.registerCreator(kind, creator, false))
        return false;
    m_filed.emplace_back(kind, creator);
    return true;
}

void CCacheManager::addFilter(const CMessageTypeDef& type, const LSmartPointer<IFilter>& filter)
{
    m_filters.emplace(type.getId(), filter);
    // The bit stays set after the filter is removed, because responses stored under it remain and
    // can be found again once the cache is active.
    m_everFiltered[type.getId()] = true;
    m_responseCacheActive = true;
}

bool CCacheManager::removeFilter(const CMessageTypeDef& type, const LSmartPointer<IFilter>& filter)
{
    bool removed = false;
    auto [first, last] = m_filters.equal_range(type.getId());
    for (auto it = first; it != last; ++it) {
        if (it->second.raw() == filter.raw()) {
            // Erasing invalidates the iterator, so the loop must end here. One call therefore
            // takes out one filing: a filter added twice needs two removals.
            m_filters.erase(it);
            removed = true;
            break;
        }
    }
    // With no filter left lookups stop, but the stored responses stay in memory, and adding a
    // filter of any type makes them reachable again.
    m_responseCacheActive = !m_filters.empty();
    return removed;
}

uint32_t CCacheManager::getExpiryTime(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type)
{
    wyvPrecondition(!m_strategy.isNull(), CACHE_SOURCE, __LINE__);
    return m_strategy->getExpiryTime(address, type);
}

bool CCacheManager::canCache(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type)
{
    return m_strategy->isCachingAllowed(address, type) && m_creators.hasCreator(address->kindPart());
}

LSmartPointer<ICacheable> CCacheManager::createCacheable(const LSmartPointer<CAddress>& address,
                                                         const CMessageTypeDef& type)
{
    wyvPrecondition(!m_strategy.isNull(), CACHE_SOURCE, __LINE__);
    if (!m_strategy->isCachingAllowed(address, type))
        return LSmartPointer<ICacheable>();
    LSmartPointer<ICacheable> object = m_creators.create(address->kindPart());
    if (object)
        object->markChanged();
    return object;
}

bool CCacheManager::filterRequest(const LMessagePtr<CWyvMessage>& request)
{
    if (!m_responseCacheActive)
        return false;
    auto [first, last] = m_filters.equal_range(request->getTypeId());
    for (auto it = first; it != last; ++it) {
        // Each filter gets a pointer of its own, so one that reseats it affects neither the caller
        // nor the next filter.
        LMessagePtr<CWyvMessage> copy = request;
        if (it->second->filterRequest(copy))
            return true;
    }
    return false;
}

CAddressTypeKey CCacheManager::keyOf(const CWyvMessage& request)
{
    return CAddressTypeKey{LSmartPointer<CAddress>(new CAddress(request.getAddress())), &request.getMessageType()};
}

CCacheManager::ResponseCache::iterator CCacheManager::findEntry(const CWyvMessage& request)
{
    // The key covers address and type alone, so two queries that differ in content share this
    // range as separate entries.
    auto [first, last] = m_responseCache.equal_range(keyOf(request));
    for (auto it = first; it != last; ++it) {
        // The asking session is no part of a query's content: one session's
        // answer serves the same query of any other.
        if (it->second.getRequest()->sameContent(request, CResponseMessage::FIELD_SESSION_ID))
            return it;
    }
    return m_responseCache.end();
}

bool CCacheManager::addResponse(const LMessagePtr<CWyvMessage>& request, const LMessagePtr<CWyvMessage>& response)
{
    // The filters are asked again for each response, so removing the filter in mid-series keeps
    // the later parts out.
    if (!filterRequest(request))
        return false;
    auto it = findEntry(*request);
    if (it == m_responseCache.end())
        m_responseCache.emplace(keyOf(*request), CResponseCacheEntry(request, response));
    else
        it->second.addResponse(response); // a complete series drops it, with a warning
    return true;
}

CachedResponseCursor CCacheManager::findCachedResponse(const LMessagePtr<CWyvMessage>& request) const
{
    CachedResponseCursor cursor;
    if (!m_responseCacheActive || !m_everFiltered[request->getTypeId()])
        return cursor;
    auto it = const_cast<CCacheManager*>(this)->findEntry(*request);
    if (it != m_responseCache.end()) {
        traceStream().setArea(0x1).setLevel(LOG_INFO) << "Response Cache hit" << CTraceStream::endLine;
        // The cursor points into the map's node, which survives insertions and rehashing but not
        // an erase by cleanCache; a cursor must not be used after its entry is dropped.
        cursor.entry = &it->second;
        cursor.found = true;
    }
    return cursor;
}

LMessagePtr<CWyvMessage> CCacheManager::nextCachedResponse(CachedResponseCursor& cursor) const
{
    if (!cursor.found)
        return LMessagePtr<CWyvMessage>();
    return cursor.entry->responseAt(cursor.index);
}

void CCacheManager::cleanCache(const LSmartPointer<CAddress>& pattern)
{
    CEventServiceBroker* engine = m_engine.load();
    wyvAssert(engine != nullptr, "Broker invalid", CACHE_SOURCE, __LINE__);
    engine->broker().cleanCache(pattern);
    for (auto it = m_responseCache.begin(); it != m_responseCache.end();) {
        // Stepping on before the erase keeps the loop going, since erasing invalidates iterators
        // to the erased element alone.
        auto current = it++;
        const CAddress address(current->second.getRequest()->getAddress());
        if (address.matches(*pattern))
            m_responseCache.erase(current);
    }
}

} // namespace wyv
