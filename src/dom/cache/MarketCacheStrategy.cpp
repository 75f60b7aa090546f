/*
 * Tracks the online state of market namespaces and lets it decide whether objects may be cached
 * and when cached ones are cleaned. Status answers and updates both end in onNamespaceStatus,
 * which records the state and asks the cache manager for a clean on a change to ONLINE. Namespaces
 * come in through addNamespace, either at set-up or from a registration request, and must be in
 * the table before their status arrives. The lock covers the namespace table and the address list,
 * and is released before the broker or the cache manager is called.
 */
#include "dom/cache/MarketCacheStrategy.h"

#include "bus/broker/MessageBroker.h"
#include "bus/cache/CacheManager.h"
#include "da/message/CMarketOnlineStatusQryReq.h"
#include "da/message/CMarketOnlineStatusQryResp.h"
#include "da/message/CMarketOnlineStatusUpd.h"
#include "da/message/CRegisterMarketActReq.h"
#include "da/message/CSuccessResponse.h"
#include "da/message/CUnSubscription.h"
#include "dom/market/status/OnlineStatus.h"
#include "sys/error/Assert.h"
#include "sys/trace/TraceStream.h"

namespace wyv {

namespace {
constexpr const char* STRATEGY_SOURCE = "Market/MarketCacheStrategy";
constexpr uint8_t SUCCESS = 1;

std::string namespaceOf(const char* address) { return afterLastDot(address); }
} // namespace

CMarketCacheStrategy::CMarketCacheStrategy(uint32_t defaultExpiry, CMessageBroker* broker)
    : m_broker(broker), m_defaultExpiry(defaultExpiry)
{
}

CMarketCacheStrategy::~CMarketCacheStrategy() = default;

CMessageBroker& CMarketCacheStrategy::broker() const { return m_broker ? *m_broker : *CMessageBroker::instance(); }

// The same pattern serves as table key, as caching test and as argument of the clean: "CLI"
// becomes "*.*.CLI", which covers "WYVCLI.MKTST.CLI".
LSmartPointer<CAddress> CMarketCacheStrategy::patternOf(const std::string& nameSpace)
{
    return LSmartPointer<CAddress>(new CAddress("*.*." + nameSpace));
}

uint32_t CMarketCacheStrategy::getExpiryTime(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type)
{
    // Order decides when rules overlap, so a narrow pattern has to stand before a broad one of the
    // same type. A rule without a type is passed over.
    for (const CExpiryRule& rule : m_expiryTable)
        if (rule.type && rule.type->getId() == type.getId() && rule.pattern->matches(*address))
            return rule.seconds;
    return m_defaultExpiry.load();
}

bool CMarketCacheStrategy::isCachingAllowed(const LSmartPointer<CAddress>& address, const CMessageTypeDef&)
{
    LockGuard guard(m_lock);
    bool allowed = true;
    // The keys are patterns, so an address cannot be looked up directly and the table is scanned.
    // An address outside the known namespaces may be cached, as may one whose market is in a state
    // other than RECOVERY.
    for (const auto& [pattern, state] : m_namespaces)
        if (state == RECOVERY && pattern->matches(*address))
            allowed = false;
    return allowed;
}

void CMarketCacheStrategy::setCacheManager(CCacheManager* manager) { m_cacheManager.store(manager); }

void CMarketCacheStrategy::setExpiryTable(const std::vector<CExpiryRule>& rules) { m_expiryTable = rules; }

void CMarketCacheStrategy::setDefaultExpiry(uint32_t seconds) { m_defaultExpiry.store(seconds); }

void CMarketCacheStrategy::addNamespace(const LSmartPointer<CAddress>& address)
{
    LockGuard guard(m_lock);
    m_registered.push_back(address);
    // emplace keeps an existing entry, so registering a known namespace again does not reset its
    // state to DISCONNECTED.
    m_namespaces.emplace(patternOf(address->lastPart()), DISCONNECTED);
}

void CMarketCacheStrategy::onNamespaceStatus(uint8_t state, const std::string& nameSpace)
{
    const LSmartPointer<CAddress> pattern = patternOf(nameSpace);
    bool clean = false;
    {
        LockGuard guard(m_lock);
        // A freshly built pattern finds the entry because the map hashes and compares the
        // addresses themselves, not the pointers.
        auto it = m_namespaces.find(pattern);
        if (it == m_namespaces.end()) {
            traceStream().setLevel(LOG_ERROR) << "unhandled namespace in cache strategy" << CTraceStream::endLine;
            return;
        }
        // Must be worked out before the new state is stored. DISCONNECTED to ONLINE triggers a
        // clean, a repeated ONLINE does not, and RECOVERY to ONLINE does again.
        clean = state == ONLINE && it->second != ONLINE;
        it->second = state;
    }
    if (!clean)
        return;
    CCacheManager* manager = m_cacheManager.load();
    // Before set-up has finished (the manager is filed with the broker last)
    // or after shutdown there is nothing cached to clean.
    if (!manager || !manager->broker())
        return;
    traceStream().setArea(0).setLevel(LOG_INFO) << "Trigger cache clean for " << nameSpace << CTraceStream::endLine;
    // Called without m_lock, so isCachingAllowed can be answered while the clean runs.
    manager->cleanCache(pattern);
}

void CMarketCacheStrategy::onMarketStatusResponse(const LMessagePtr<CWyvMessage>& response)
{
    const auto& answer = static_cast<const CResponseMessage&>(*response);
    // A failed status query counts as OFFLINE, so the next ONLINE is a change and triggers a
    // clean. The downcast is left to the success case, where the answer carries a market state.
    uint8_t state = OFFLINE;
    if (answer.getResultCode() == SUCCESS)
        state = message_downcast<CMarketOnlineStatusQryResp>(response)->getMarketOnline();
    onNamespaceStatus(state, namespaceOf(response->getAddress()));
}

void CMarketCacheStrategy::onMarketStatusUpdate(const LMessagePtr<CWyvMessage>& update)
{
    const uint8_t state = message_downcast<CMarketOnlineStatusUpd>(update)->getMarketOnline();
    onNamespaceStatus(state, namespaceOf(update->getAddress()));
}

void CMarketCacheStrategy::subscribeStatus(const LSmartPointer<CAddress>& address)
{
    // One subscription brings both the current state, through the response handler, and later
    // changes, through the update handler.
    LMessagePtr<CWyvMessage> request(CMarketOnlineStatusQryReq::createFromAddressText(address->c_str(), 0));
    broker().addSubscriber(request, this, static_cast<MessageHandler>(&CMarketCacheStrategy::onMarketStatusUpdate),
                           static_cast<MessageHandler>(&CMarketCacheStrategy::onMarketStatusResponse), 1,
                           EBrokerMode::Ordinary);
}

void CMarketCacheStrategy::registerBroker()
{
    std::vector<LSmartPointer<CAddress>> addresses;
    {
        LockGuard guard(m_lock);
        // The addresses are copied so that the broker calls below run without the lock.
        addresses.assign(m_registered.begin(), m_registered.end());
    }
    for (const auto& address : addresses)
        subscribeStatus(address);
    // The registration service is provided under m_name, so setName has to come before this.
    broker().provideServiceComponent(m_name, CRegisterMarketActReq::getType(), this,
                                     static_cast<MessageHandler>(&CMarketCacheStrategy::onRegisterMarket));
}

void CMarketCacheStrategy::unregisterBroker()
{
    std::vector<LSmartPointer<CAddress>> addresses;
    {
        LockGuard guard(m_lock);
        addresses.assign(m_registered.begin(), m_registered.end());
    }
    // The subscriptions end, but the address list and the namespace states stay, so a later
    // registerBroker subscribes the same addresses again.
    for (const auto& address : addresses) {
        LMessagePtr<CUnSubscription> off(CUnSubscription::createFromAddressText(address->c_str()));
        off->setSubsType(CMarketOnlineStatusUpd::getType());
        broker().removeSubscriber(off, this, 0, EBrokerMode::Ordinary);
    }
    broker().revokeServiceComponent(m_name, CRegisterMarketActReq::getType(), this);
}

void CMarketCacheStrategy::onRegisterMarket(const LMessagePtr<CWyvMessage>& request)
{
    LMessagePtr<CRegisterMarketActReq> registration = message_downcast<CRegisterMarketActReq>(request);
    const LSmartPointer<CAddress> address(new CAddress(registration->getConfigAddress()));
    // The namespace has to be entered before the subscription goes out; onNamespaceStatus logs and
    // drops a status for a namespace it does not know.
    addNamespace(address);
    subscribeStatus(address);
    // Success confirms the registration alone; the market's state arrives separately through the
    // status handlers.
    broker().sendActionResponse(LMessagePtr<CWyvMessage>(CSuccessResponse::createResponseTo(request)));
}

std::string CMarketCacheStrategy::getName() const { return m_name ? m_name->text() : std::string(); }

void CMarketCacheStrategy::setName(const std::string& name)
{
    m_name = LSmartPointer<CAddress>(new CAddress(name));
    // A malformed name is logged before the error is raised, so the trace shows it even if a
    // caller handles the error.
    if (!m_name->isWellFormed()) {
        const std::string text = "Postcondition violated on line: 31 file: " + std::string(STRATEGY_SOURCE);
        traceStream().setLevel(LOG_ERROR) << text << CTraceStream::endLine;
        throwLogicError(text);
    }
}

uint8_t CMarketCacheStrategy::namespaceState(const std::string& nameSpace) const
{
    LockGuard guard(m_lock);
    // Takes the bare namespace, such as "CLI", not a full address, since patternOf adds the two
    // leading wildcards.
    auto it = m_namespaces.find(patternOf(nameSpace));
    return it == m_namespaces.end() ? 0 : it->second;
}

size_t CMarketCacheStrategy::registeredAddressCount() const
{
    LockGuard guard(m_lock);
    return m_registered.size();
}

} // namespace wyv
