// The symbol cache's loading: disk first, then the server's changes after
// the highest UpdSeqNo held; timeouts, failures and the market's online
// status.
#include "dom/symbol/SymbolCache.h"

#include "da/message/CMarketOnlineStatusQryReq.h"
#include "da/message/CMarketOnlineStatusQryResp.h"
#include "da/message/CMarketOnlineStatusUpd.h"
#include "da/message/CReadDiskCacheQryReq.h"
#include "da/message/CSymbolItem.h"
#include "da/message/CSymbolList.h"
#include "da/message/CSymbolQryReq.h"
#include "da/message/CSymbolQryResp.h"
#include "da/message/CUnSubscription.h"
#include "dom/symbol/MarketStatusAddress.h"
#include "bus/broker/MessageBroker.h"
#include "sys/message/MessageDump.h"
#include "sys/error/Assert.h"
#include "sys/trace/TraceStream.h"

namespace wyv {

namespace {

constexpr const char* SYMBOL_SOURCE = "Symbol/SymbolCache";
constexpr uint32_t SYMBOL_AREA = 0x40000;
constexpr uint8_t SUCCESS = 1;
// The one result code that is retried; the other failures end the disk phase or go back to the
// waiting client.
constexpr uint8_t TIMEOUT = 2;
constexpr uint8_t SERVICE_UNAVAILABLE = 11;
// Set on the server subscription only; the disk read is sent without it.
constexpr uint16_t SYMBOL_TIMEOUT = 90;
// Also assumed when a response carries no partial marker, so an unsplit answer completes the load
// at once.
constexpr uint8_t LAST_PART = 2;

CTraceStream& line(int32_t level) { return traceStream().setArea(SYMBOL_AREA).setLevel(level); }

// The text after the last dot of the message's address, which onlineStatusUpd requires to equal
// m_namespace.
std::string namespaceOf(const CWyvMessage& message) { return afterLastDot(message.getAddress()); }

} // namespace

// Starts the load on behalf of the first request, which is parked in m_pending and answered by
// reportLoadComplete or, on a server error, by symbolQryFailed. The namespace and kind must be
// taken from the address first, because the subscriptions below build their addresses from them.
bool CSymbolCache::consumeMessage(const LMessagePtr<CWyvMessage>& request)
{
    RecursiveLockGuard guard(m_lock);
    precondition(m_marked, __LINE__);
    m_ownAddress = LSmartPointer<CAddress>(new CAddress(request->getAddress()));
    m_namespace = m_ownAddress->lastPart();
    m_kind = m_ownAddress->kindPart();
    m_pending = request;
    subscribeOnlineStatus();
    // Decides where the load begins. With caching on, the path is disk, then server; with caching
    // off, subscribeDiskCache goes straight to the server.
    m_diskPhase = cachingEnabled();
    subscribeDiskCache(m_diskPhase);
    return true;
}

void CSymbolCache::unregisterBroker()
{
    RecursiveLockGuard guard(m_lock);
    stopServing();
    // Without an own address consumeMessage has not run, so there are no subscriptions to take
    // back and no namespace to name them with.
    if (m_ownAddress) {
        LMessagePtr<CUnSubscription> off(
            CUnSubscription::createFromAddressText(marketStatusAddress(m_namespace).c_str()));
        off->setSubsType(CMarketOnlineStatusUpd::getType());
        broker().removeSubscriber(off, this, 0, EBrokerMode::Ordinary);
        unsubscribeSymbolUpdates();
    }
}

// Chooses the source of the next load step. True sends a one-off read to the disk cache; false
// opens the lasting server subscription. Callers leaving the disk phase clear m_diskPhase first,
// since the response handler relies on that flag to know which source has answered.
void CSymbolCache::subscribeDiskCache(bool useDisk)
{
    RecursiveLockGuard guard(m_lock);
    if (!useDisk) {
        subscribeSymbolUpdates();
        // Set on the server path only, so a market that comes back while the disk is still being
        // read does not make subscriberHook open a server subscription early.
        m_subscribed = true;
        return;
    }
    const std::string at = diskCacheAddress();
    LMessagePtr<CReadDiskCacheQryReq> read(CReadDiskCacheQryReq::createFromAddressText(at.c_str(), 0));
    // The read asks for the type of a server response, which lets symbolQryResp handle the disk's
    // answer as well.
    read->setMessageType(m_responseType);
    line(LOG_INFO) << "Subscribing to disk cache " << at << CTraceStream::endLine;
    broker().sendQueryRequestByValue(LMessagePtr<CWyvMessage>(read), this,
                                     static_cast<MessageHandler>(&CSymbolCache::symbolQryResp), EBrokerMode::Ordinary);
}

void CSymbolCache::subscribeSymbolUpdates()
{
    RecursiveLockGuard guard(m_lock);
    if (!cachingEnabled())
        m_highest = 0; // without a disk cache every subscription asks for the whole list
    const std::string at = allSymbolsAddress(m_kind);
    LMessagePtr<CSymbolQryReq> request(CSymbolQryReq::createFromAddressText(at.c_str(), 0));
    if (m_needMktSpecificCode)
        request->setNeedMktSpecificSymbolCode(true);
    // The point the server continues from. If the disk gave records up to number 120, the request
    // carries 120 and the changes after it are wanted; 0 asks for the whole list.
    request->setUpdSeqNo(m_highest);
    field::set<uint16_t>(*request, CRequestMessage::FIELD_TIME_OUT, SYMBOL_TIMEOUT);
    if (CTraceStream::isEnabled(SYMBOL_AREA, LOG_INFO))
        line(LOG_INFO) << "Subscribing for symbol updates: " << at << " last seq num=" << m_highest
                       << CTraceStream::endLine;
    // The first handler takes the later events, the second the answer to this request. That answer
    // shares symbolQryResp with the disk read.
    broker().addSubscriber(LMessagePtr<CWyvMessage>(request), this,
                           static_cast<MessageHandler>(&CSymbolCache::symbolUpd),
                           static_cast<MessageHandler>(&CSymbolCache::symbolQryResp), 1, EBrokerMode::Ordinary);
}

// Address and update type have to match what subscribeSymbolUpdates registered. Clearing
// m_subscribed makes subscriberHook do nothing until subscribeDiskCache(false) sets it again.
void CSymbolCache::unsubscribeSymbolUpdates()
{
    RecursiveLockGuard guard(m_lock);
    LMessagePtr<CUnSubscription> off(CUnSubscription::createFromAddressText(allSymbolsAddress(m_kind).c_str()));
    off->setSubsType(CMessageTypeRegistry::instance()->getType(m_updateType));
    broker().removeSubscriber(off, this, 0, EBrokerMode::Ordinary);
    m_subscribed = false;
}

// Receives answers from both disk and server. It sorts out failures and hands the entries to
// reportLoadComplete, where m_diskPhase decides what follows.
void CSymbolCache::symbolQryResp(const LMessagePtr<CWyvMessage>& response)
{
    RecursiveLockGuard guard(m_lock);
    const uint8_t code = static_cast<const CResponseMessage&>(*response).getResultCode();
    if (code != SUCCESS) {
        symbolQryFailed(m_kind, code);
        return;
    }
    LMessagePtr<CSymbolQryResp> typed = message_downcast<CSymbolQryResp>(response);
    LSmartPointer<CSymbolList> list;
    if (!typed->tryGetSymbols(list)) {
        line(LOG_ERROR) << "Got symbol response with no list in it. Ignored." << CTraceStream::endLine;
        return;
    }
    bool full = false;
    // A full snapshot replaces the held records instead of adding to them. The clearing has to
    // come before the entries are saved, or it would remove the new ones too.
    if (typed->tryGetFullSnapshot(full) && full)
        clearCache();
    const uint8_t partial = typed->hasPartialResponse() ? typed->getPartialResponse() : LAST_PART;
    reportLoadComplete(list, partial);
}

// Stores one part of an answer and, after the last part, moves the load on. The end of the disk
// phase starts the server phase; the end of the server phase starts serving, answers the parked
// request and has the disk cache written.
void CSymbolCache::reportLoadComplete(const LSmartPointer<CSymbolList>& list, uint8_t partial)
{
    RecursiveLockGuard guard(m_lock);
    while (LSmartPointer<CSymbolItem> entry = list->nextEntry())
        saveSymbolItem(entry, true);
    // Earlier parts only fill the store. Acting on them would ask the server from too low a number
    // or send a client an incomplete list.
    if (partial != LAST_PART)
        return;
    const size_t n = m_symbols.size();
    if (m_diskPhase) {
        line(LOG_INFO) << "Reloading symbol cache " << m_kind << " (" << static_cast<uint32_t>(n)
                       << ") total items in cache now, from disk" << CTraceStream::endLine;
        // Cleared before the server is asked, so that its answer is taken as the server's and does
        // not start this step again. The parked request keeps waiting, because the disk's list may
        // be out of date.
        m_diskPhase = false;
        subscribeDiskCache(false);
        return;
    }
    line(LOG_INFO) << "Downloading of symbol cache updates " << m_kind << " (" << static_cast<uint32_t>(n)
                   << ") total items in cache now, from server" << CTraceStream::endLine;
    startServing();
    if (m_pending) {
        // Taken out of m_pending before sending, so a later completed load, such as one after a
        // resubscription, does not answer the same request twice.
        const LMessagePtr<CWyvMessage> pending = std::move(m_pending);
        m_pending = LMessagePtr<CWyvMessage>();
        sendSnapshot(LMessagePtr<CWyvMessage>(message_downcast<CSymbolQryReq>(pending)));
    }
    if (cachingEnabled())
        broker().sendActionRequestByValue(makeDiskWriteRequest(), this,
                                          static_cast<MessageHandler>(&CSymbolCache::onDiskWriteAnswer),
                                          EBrokerMode::Ordinary);
}

// A timeout repeats the request to the same source, within a limit for the disk. Another disk
// error drops what was loaded and turns to the server. Another server error is passed to the
// waiting client.
void CSymbolCache::symbolQryFailed(const std::string& kind, uint8_t resultCode)
{
    RecursiveLockGuard guard(m_lock);
    if (resultCode == TIMEOUT) {
        const uint32_t count = m_timeouts;
        // The count is of earlier timeouts. The first finds 0 and the second 1, and both repeat
        // the read; the third finds 2 and gives up on the disk. In the server phase there is no
        // limit and the count only appears in the log line.
        if (m_diskPhase && count >= 2) {
            line(LOG_ERROR_ALERT) << tag() << " SymbolQryReq: " << kind << " timed out " << count
                                  << "x from disk. Requesting all from server." << CTraceStream::endLine;
            m_timeouts = 0;
            // Parts that arrived before the timeout may already be in the store, so they are
            // dropped before the server is asked.
            clearCache();
            m_diskPhase = false;
            subscribeDiskCache(false);
            return;
        }
        line(LOG_ERROR) << tag() << " SymbolQryReq: " << kind << " timed out " << count
                        << (m_diskPhase ? "x from disk. Rerequesting." : "x from server. Rerequesting.")
                        << CTraceStream::endLine;
        subscribeDiskCache(m_diskPhase);
        ++m_timeouts;
        return;
    }
    if (m_diskPhase) {
        // The disk cache answers SERVICE UNAVAILABLE for a file it could not
        // read, the missing file of a first start among them; its reader
        // names the reason at the level it deserves.
        line(resultCode == SERVICE_UNAVAILABLE ? LOG_INFO : LOG_ERROR)
            << tag() << " Disk cache error: " << resultCodeName(resultCode) << ". Requesting all from server."
            << CTraceStream::endLine;
        clearCache();
        m_diskPhase = false;
        subscribeDiskCache(false);
        return;
    }
    line(LOG_ERROR) << tag() << " SymbolQryReq error: " << kind << " - " << resultCodeName(resultCode)
                    << CTraceStream::endLine;
    // The waiting client gets an empty list with the server's result code. The list is closed
    // before the answer is sealed, and m_pending is emptied so that the request is answered once.
    if (m_pending && m_marked) {
        LSmartPointer<CSymbolList> list;
        LMessagePtr<CWyvMessage> answer = makeSymbolResponse(m_pending, list, false, resultCode);
        list->closeGroup();
        answer->seal();
        m_pending = LMessagePtr<CWyvMessage>();
        broker().sendQueryResponse(answer);
    }
}

void CSymbolCache::subscribeOnlineStatus()
{
    RecursiveLockGuard guard(m_lock);
    LMessagePtr<CWyvMessage> request(
        CMarketOnlineStatusQryReq::createFromAddressText(marketStatusAddress(m_namespace).c_str(), 0));
    broker().addSubscriber(request, this, static_cast<MessageHandler>(&CSymbolCache::onlineStatusEvent),
                           static_cast<MessageHandler>(&CSymbolCache::onlineStatusResp), 1, EBrokerMode::Ordinary);
}

// The first status arrives here and later changes in onlineStatusEvent; both end in
// onlineStatusUpd. A timeout subscribes again, while another failure is only logged and leaves
// m_onlineStatus as it was.
void CSymbolCache::onlineStatusResp(const LMessagePtr<CWyvMessage>& response)
{
    RecursiveLockGuard guard(m_lock);
    precondition(m_marked, __LINE__);
    const uint8_t code = static_cast<const CResponseMessage&>(*response).getResultCode();
    if (code == SUCCESS) {
        onlineStatusUpd(message_downcast<CMarketOnlineStatusQryResp>(response)->getMarketOnline(),
                        namespaceOf(*response));
    } else if (code == TIMEOUT) {
        line(LOG_WARN) << "SymbolsCache (" << m_namespace << "," << m_kind << "): online status TIMEOUT! Resubscribing."
                       << CTraceStream::endLine;
        subscribeOnlineStatus();
    } else {
        line(LOG_ERROR) << "SymbolsCache (" << m_namespace << "," << m_kind
                        << "): online status failed: " << resultCodeName(code) << CTraceStream::endLine;
    }
}

void CSymbolCache::onlineStatusEvent(const LMessagePtr<CWyvMessage>& update)
{
    RecursiveLockGuard guard(m_lock);
    precondition(m_marked, __LINE__);
    onlineStatusUpd(message_downcast<CMarketOnlineStatusUpd>(update)->getMarketOnline(), namespaceOf(*update));
}

void CSymbolCache::onlineStatusUpd(uint8_t status, const std::string& nameSpace)
{
    RecursiveLockGuard guard(m_lock);
    precondition(m_marked, __LINE__);
    wyvAssert(nameSpace == m_namespace, "invalid namespace for online status message in symbolcache", SYMBOL_SOURCE,
              __LINE__);
    // Only a return to online resubscribes. For the sequence online, offline, online, the first
    // online just sets m_beenOnline, since consumeMessage has already started the load; the second
    // calls subscriberHook. A repeated online changes nothing.
    if (m_onlineStatus != ONLINE && status == ONLINE && m_beenOnline) {
        line(LOG_WARN) << "SymbolsCache (" << m_namespace << "," << m_kind
                       << "): Going online, been online before - resubscribing." << CTraceStream::endLine;
        subscriberHook();
        m_onlineStatus = status;
        return;
    }
    m_onlineStatus = status;
    if (status == ONLINE)
        m_beenOnline = true;
}

// Renews the server subscription, and does nothing while none is open. The disk is not read again,
// as the records are still in memory; with caching on, the new request asks only for what came
// after m_highest.
void CSymbolCache::subscriberHook()
{
    RecursiveLockGuard guard(m_lock);
    if (!m_subscribed)
        return;
    precondition(!m_namespace.empty(), __LINE__);
    precondition(static_cast<bool>(m_ownAddress), __LINE__);
    unsubscribeSymbolUpdates();
    subscribeDiskCache(false);
}

} // namespace wyv
