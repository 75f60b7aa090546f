/*
 * Downloads a market's combinations in parts, follows their updates and answers requests for them.
 * One subscription brings both: responses go through combinationSymbolQryResp into the manager and
 * from there into the base's m_symbols, updates through combinationSymbolUpd into both at once.
 * The request service is offered once the last part has arrived, and a request held in m_pending
 * is answered then. The handlers take m_lock, which also covers the manager, as that has no lock
 * of its own.
 */
#include "dom/symbol/CombinationSymbolCache.h"

#include "da/message/CCombinationSymbolList.h"
#include "da/message/CCombinationSymbolQryReq.h"
#include "da/message/CCombinationSymbolQryResp.h"
#include "da/message/CCombinationSymbolUpd.h"
#include "bus/broker/MessageBroker.h"
#include "sys/trace/TraceStream.h"

namespace wyv {

namespace {
constexpr uint32_t SYMBOL_AREA = 0x40000;
constexpr uint8_t SUCCESS = 1;
// Parts are numbered 0 for the first, 1 for those between and 2 for the last.
constexpr uint8_t LAST_PART = 2;
constexpr uint16_t SYMBOL_TIMEOUT = 90;

CTraceStream& line(int32_t level) { return traceStream().setArea(SYMBOL_AREA).setLevel(level); }
} // namespace

// The base's stopServing revokes by these type ids, so they must name the same types that
// startCombinationServing registers.
CCombinationSymbolCache::CCombinationSymbolCache(CMessageBroker* broker)
    : CSymbolCache(broker), m_manager(new CCombinationSymbolManager(broker))
{
    m_kind = "CBSM";
    m_updateType = CCombinationSymbolUpd::TYPE_ID;
    m_requestType = CCombinationSymbolQryReq::TYPE_ID;
    m_responseType = CCombinationSymbolQryResp::TYPE_ID;
}

CCombinationSymbolCache::~CCombinationSymbolCache() = default;

MessageHandler CCombinationSymbolCache::getMessageHandler(const LSmartPointer<CAddress>&, const CMessageTypeDef& type)
{
    return type.getId() == CCombinationSymbolUpd::TYPE_ID
               ? static_cast<MessageHandler>(&CCombinationSymbolCache::combinationSymbolUpd)
               : nullptr;
}

MessageHandler CCombinationSymbolCache::getResponseHandler(const LSmartPointer<CAddress>&, const CMessageTypeDef& type)
{
    return type.getId() == CCombinationSymbolQryResp::TYPE_ID
               ? static_cast<MessageHandler>(&CCombinationSymbolCache::combinationSymbolQryResp)
               : nullptr;
}

void CCombinationSymbolCache::sendSnapshot(const LMessagePtr<CWyvMessage>& request)
{
    RecursiveLockGuard guard(m_lock);
    // The address without its last two parts is the item asked for: "ALLSYMB.CBSM.XYZ" gives
    // "ALLSYMB", which means every combination.
    m_manager->sendCombinationSymbols(request, CAddress(request->getAddress()).withoutLastTwoParts());
}

void CCombinationSymbolCache::subscribeDiskCache(bool) { CSymbolCache::subscribeDiskCache(false); }

void CCombinationSymbolCache::subscribeSymbolUpdates()
{
    RecursiveLockGuard guard(m_lock);
    const std::string at = allSymbolsAddress(m_kind);
    LMessagePtr<CCombinationSymbolQryReq> request(CCombinationSymbolQryReq::createFromAddressText(at.c_str(), 0));
    field::set<uint16_t>(*request, CRequestMessage::FIELD_TIME_OUT, SYMBOL_TIMEOUT);
    line(LOG_INFO) << "Subscribing for combination symbol updates: " << at << " last seq num=" << m_highest
                   << CTraceStream::endLine;
    broker().addSubscriber(LMessagePtr<CWyvMessage>(request), this,
                           static_cast<MessageHandler>(&CCombinationSymbolCache::combinationSymbolUpd),
                           static_cast<MessageHandler>(&CCombinationSymbolCache::combinationSymbolQryResp), 1,
                           EBrokerMode::Ordinary);
}

// A failed response, or one without a list, returns before the clear, so the combinations already
// held stay in use.
void CCombinationSymbolCache::combinationSymbolQryResp(const LMessagePtr<CWyvMessage>& response)
{
    RecursiveLockGuard guard(m_lock);
    const uint8_t code = static_cast<const CResponseMessage&>(*response).getResultCode();
    if (code != SUCCESS) {
        symbolQryFailed(m_kind, code);
        return;
    }
    LMessagePtr<CCombinationSymbolQryResp> typed = message_downcast<CCombinationSymbolQryResp>(response);
    LSmartPointer<CCombinationSymbolList> list;
    if (!typed->tryGetCombinationSymbols(list)) {
        line(LOG_ERROR) << "Got combination symbol response with no list in it. Ignored." << CTraceStream::endLine;
        return;
    }
    const bool has = typed->hasPartialResponse();
    const uint8_t partial = has ? typed->getPartialResponse() : LAST_PART;
    // A first part or an undivided response starts a new list, so old combinations go; parts 1 and
    // 2 must add to it. Parts 0, 1, 2 thus clear once, while a response without the field clears,
    // counts as the last part and completes the download alone.
    if (!has || partial == 0)
        m_manager->clear();
    processCombinationList(list, partial);
}

void CCombinationSymbolCache::processCombinationList(const LSmartPointer<CCombinationSymbolList>& list, uint8_t partial)
{
    m_manager->addSymbolList(list);
    // m_symbols is rebuilt from everything the manager holds, so after each part it matches the
    // parts taken so far.
    m_manager->fillSymbolMap(m_symbols);
    if (partial != LAST_PART)
        return;
    line(LOG_INFO) << "Downloaded symbol cache for " << m_kind << ": (" << static_cast<uint32_t>(m_symbols.size())
                   << ") total items in cache now." << CTraceStream::endLine;
    startCombinationServing();
    if (m_pending) {
        // The member is emptied before the answer goes out, so the next download does not answer
        // the same request again; the local keeps the message alive for the address below.
        const LMessagePtr<CWyvMessage> pending = std::move(m_pending);
        m_pending = LMessagePtr<CWyvMessage>();
        LMessagePtr<CCombinationSymbolQryReq> request = message_downcast<CCombinationSymbolQryReq>(pending);
        m_manager->sendCombinationSymbols(LMessagePtr<CWyvMessage>(request),
                                          CAddress(pending->getAddress()).withoutLastTwoParts());
    }
}

void CCombinationSymbolCache::startCombinationServing()
{
    // m_marked is needed before anything is offered, and m_serving keeps a repeated download from
    // registering twice. The base's startServing does not fit here, since it binds symbolQryReq.
    if (!m_marked || m_serving)
        return;
    broker().provideServiceComponent(m_ownAddress, CCombinationSymbolQryReq::getType(), static_cast<IPublisher*>(this),
                                     static_cast<MessageHandler>(&CCombinationSymbolCache::combinationSymbolQryReq));
    broker().registerPublisherComponent(m_ownAddress, CCombinationSymbolUpd::getType(), this);
    m_serving = true;
}

void CCombinationSymbolCache::combinationSymbolQryReq(const LMessagePtr<CWyvMessage>& request)
{
    RecursiveLockGuard guard(m_lock);
    m_manager->sendCombinationSymbols(request, CAddress(request->getAddress()).withoutLastTwoParts());
}

void CCombinationSymbolCache::combinationSymbolUpd(const LMessagePtr<CWyvMessage>& update)
{
    RecursiveLockGuard guard(m_lock);
    LMessagePtr<CCombinationSymbolUpd> typed = message_downcast<CCombinationSymbolUpd>(update);
    if (!typed->hasCombinationSymbolGroup()) {
        line(LOG_ERROR) << "Got empty combination symbol update. Ignored." << CTraceStream::endLine;
        return;
    }
    // The manager puts a new combination into m_symbols as well, so no rebuild is needed as after
    // a list.
    m_manager->addSymbolUpdate(update, m_symbols);
}

size_t CCombinationSymbolCache::combinationCount() const
{
    RecursiveLockGuard guard(m_lock);
    return m_manager->size();
}

} // namespace wyv
