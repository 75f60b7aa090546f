// The symbol cache's store, answers and service.
#include "dom/symbol/SymbolCache.h"

#include "da/message/CSymbolItem.h"
#include "da/message/CSymbolList.h"
#include "da/message/CSymbolQryReq.h"
#include "da/message/CSymbolQryResp.h"
#include "da/message/CSymbolUpd.h"
#include "da/message/CWriteDiskCacheActReq.h"
#include "dom/symbol/MarketStatusAddress.h"
#include "bus/broker/MessageBroker.h"
#include "sys/error/Assert.h"
#include "sys/trace/TraceStream.h"

namespace wyv {

namespace {

constexpr const char* SYMBOL_SOURCE = "Symbol/SymbolCache";
constexpr uint32_t SYMBOL_AREA = 0x40000;
constexpr int32_t PART_MARGIN = 1000;
constexpr uint8_t SUCCESS = 1;
constexpr uint8_t HIDDEN = 1; // ListAction of a symbol left out of snapshots

CTraceStream& errorLine() { return traceStream().setArea(SYMBOL_AREA).setLevel(LOG_ERROR); }

// Bytes of a field: id, a length prefix for texts, the value.
size_t textSize(const std::string& text)
{
    // The count includes one byte past the text, and a count of 127 or more takes a two-byte
    // prefix. "ABC" gives n = 4 and 2 + 1 + 4 = 7; 126 characters give n = 127 and 2 + 2 + 127 =
    // 131.
    const size_t n = text.size() + 1;
    return 2 + (n < 127 ? 1 : 2) + n;
}

} // namespace

IDiskCacheable::~IDiskCacheable() = default;

// Adds up the bytes an entry takes without writing it. Empty texts and absent numbers cost
// nothing. With Symbol "ABC", MarketID "XY", a Type and an UpdSeqNo the sum is 2 + 7 + 6 + 4 + 6 =
// 25.
size_t symbolEntrySize(const CSymbolData& r, bool includeMktSpecificCode)
{
    size_t n = 2; // the entry's length slot
    for (const std::string* text :
         {&r.Symbol, &r.MarketID, &r.SymbolName, &r.SymbolLongName, &r.ISIN, &r.Underlying, &r.TimeZoneId, &r.Address})
        if (!text->empty())
            n += textSize(*text);
    if (includeMktSpecificCode && !r.MktSpecificSymbolCode.empty())
        n += textSize(r.MktSpecificSymbolCode);
    // Each number costs two bytes of id and its own width, so 4, 3 and 6 stand for values of two,
    // one and four bytes.
    n += r.Type.present ? 4 : 0;
    n += r.State.present ? 3 : 0;
    n += r.ExpiryDate.present ? 6 : 0;
    n += r.StrikePrice.present ? 6 : 0;
    n += r.CallOrPut.present ? 3 : 0;
    n += r.ContractSize.present ? 6 : 0;
    n += r.UpdSeqNo.present ? 6 : 0;
    n += r.UpdSeqNoDate.present ? 6 : 0;
    n += r.ListAction != 0 ? 3 : 0;
    return n;
}

// These ids are defaults that a derived constructor may replace, as CCombinationSymbolCache does;
// startServing and stopServing look their types up by them.
CSymbolCache::CSymbolCache(CMessageBroker* broker)
    : m_broker(broker), m_updateType(CSymbolUpd::TYPE_ID), m_requestType(CSymbolQryReq::TYPE_ID),
      m_responseType(CSymbolQryResp::TYPE_ID), m_onlineStatus(DISCONNECTED)
{
}

CSymbolCache::~CSymbolCache() = default;

CMessageBroker& CSymbolCache::broker() const { return m_broker ? *m_broker : *CMessageBroker::instance(); }

bool CSymbolCache::cachingEnabled() const { return broker().isCachingEnabled(); }

void CSymbolCache::precondition(bool condition, int line) const { wyvPrecondition(condition, SYMBOL_SOURCE, line); }

std::string CSymbolCache::tag() const { return "[" + (m_ownAddress ? m_ownAddress->text() : std::string()) + "]"; }

std::string CSymbolCache::getName() const
{
    RecursiveLockGuard guard(m_lock);
    return m_name;
}

void CSymbolCache::setName(const std::string& name)
{
    RecursiveLockGuard guard(m_lock);
    m_name = name;
}

// Serving depends on this mark: without it startServing and stopServing return at once, and
// symbolQryReq and sendSymbols fail their precondition.
void CSymbolCache::markChanged()
{
    RecursiveLockGuard guard(m_lock);
    m_marked = true;
}

MessageHandler CSymbolCache::getMessageHandler(const LSmartPointer<CAddress>&, const CMessageTypeDef& type)
{
    return type.getId() == CSymbolUpd::TYPE_ID ? static_cast<MessageHandler>(&CSymbolCache::symbolUpd) : nullptr;
}

MessageHandler CSymbolCache::getResponseHandler(const LSmartPointer<CAddress>&, const CMessageTypeDef& type)
{
    return type.getId() == CSymbolQryResp::TYPE_ID ? static_cast<MessageHandler>(&CSymbolCache::symbolQryResp)
                                                   : nullptr;
}

std::string CSymbolCache::allSymbolsAddress(const std::string& kind) const
{
    return "ALLSYMB." + kind + "." + m_namespace;
}

// Kind "K" and namespace "M" give "K_M.DC.DSK", while allSymbolsAddress gives "ALLSYMB.K.M".
std::string CSymbolCache::diskCacheAddress() const { return m_kind + "_" + m_namespace + ".DC.DSK"; }

void CSymbolCache::clearCache()
{
    RecursiveLockGuard guard(m_lock);
    m_symbols.clear();
    m_highest = 0;
}

// Stores one symbol from an update or a response and keeps m_highest at the largest number seen.
// The bytes are kept as they came where putWritten accepts them; otherwise the item is decoded and
// stored as a record.
void CSymbolCache::saveSymbolItem(const LSmartPointer<CSymbolItem>& item, bool fromResponse)
{
    RecursiveLockGuard guard(m_lock);
    uint32_t seq = 0;
    bool hasSeq = item->tryGetUpdSeqNo(seq);
    // A low number in an update is reported but does not stop the store: with m_highest 50, an
    // update numbered 40 is logged, saved, and leaves m_highest at 50.
    if (hasSeq && seq < m_highest && !fromResponse)
        errorLine() << "Got symbol update with lower seqnum than max seen: " << seq << ", max: " << m_highest
                    << CTraceStream::endLine;
    if (!hasSeq)
        errorLine() << "Got symbol update with NO seqnum! Max seen: " << m_highest << CTraceStream::endLine;

    const char* code = "";
    item->tryGetSecurityCode(code);
    const CStoredSymbol* held = m_symbols.find(code);
    // An item without a number takes over the one already held, so the symbol does not lose it.
    // That needs a decoded record, hence putWritten is not tried then, as the raw bytes have no
    // number.
    const bool adopt = held && held->hasUpdSeqNo() && !hasSeq;
    // An entry as the cache would write it is kept as it came.
    if (adopt || !m_symbols.putWritten(item->groupStart(), item->groupEnd(), m_marked)) {
        CSymbolData record;
        record.readFromItem(item, LSmartPointer<CAddress>());
        if (adopt) {
            // held points into m_symbols, so its number is read before put changes the store.
            record.UpdSeqNo = {true, held->updSeqNo()};
            seq = held->updSeqNo();
            hasSeq = true;
        }
        m_symbols.put(record, m_marked);
    }
    if (m_marked && !hasSeq)
        errorLine() << "NO seqnum when saving symbol in symbol cache!" << CTraceStream::endLine;
    if (hasSeq && seq > m_highest)
        m_highest = seq;
}

void CSymbolCache::symbolUpd(const LMessagePtr<CWyvMessage>& update)
{
    RecursiveLockGuard guard(m_lock);
    LMessagePtr<CSymbolUpd> typed = message_downcast<CSymbolUpd>(update);
    LSmartPointer<CSymbolItem> group;
    if (!typed->tryGetSymbolGroup(group)) {
        errorLine() << "Got empty symbol update. Ignored." << CTraceStream::endLine;
        return;
    }
    saveSymbolItem(group, false);
}

void CSymbolCache::symbolQryReq(const LMessagePtr<CWyvMessage>& request)
{
    RecursiveLockGuard guard(m_lock);
    precondition(m_marked, __LINE__);
    sendSnapshot(LMessagePtr<CWyvMessage>(message_downcast<CSymbolQryReq>(request)));
}

// Opens one part of an answer and hands its open list back through list. Only the first part made
// by sendSymbols asks for the full snapshot mark.
LMessagePtr<CWyvMessage> CSymbolCache::makeSymbolResponse(const LMessagePtr<CWyvMessage>& request,
                                                          LSmartPointer<CSymbolList>& list, bool fullSnapshot,
                                                          uint8_t resultCode)
{
    LMessagePtr<CSymbolQryResp> response(CSymbolQryResp::createResponseTo(request, resultCode, 0));
    // The closing fields always fit, however full the part gets.
    response->reservePartialResponse();
    response->reserveIncrement();
    if (fullSnapshot)
        response->setFullSnapshot(true);
    list = response->addSymbols();
    return LMessagePtr<CWyvMessage>(response);
}

// Sends the symbols that are not hidden, in as many parts as they need. m_lock is held throughout,
// so all parts show the same state of the store; it is taken a second time when symbolQryReq leads
// here, which a recursive lock allows.
void CSymbolCache::sendSymbols(const LMessagePtr<CWyvMessage>& request)
{
    RecursiveLockGuard guard(m_lock);
    precondition(m_marked, __LINE__);
    bool needCode = false;
    message_downcast<CSymbolQryReq>(request)->tryGetNeedMktSpecificSymbolCode(needCode);

    LSmartPointer<CSymbolList> list;
    LMessagePtr<CWyvMessage> answer = makeSymbolResponse(request, list, true, SUCCESS);
    // Measured with the reserves made and the list open, so it is the most a single entry can
    // have. A larger one would fit no part.
    const int32_t emptyRoom = answer->getFreeSpace();
    bool partSent = false;
    const auto sendPart = [&](uint8_t part) {
        list->closeGroup();
        auto& response = static_cast<CQueryResponse&>(*answer);
        response.setPartialResponse(part, true);
        // Three parts carry 0, 1, 2 and increment false, true, true, so a receiver can tell a new
        // list from its continuation.
        response.setIncrement(part != 0, true);
        answer->seal();
        broker().sendQueryResponse(answer);
    };
    m_symbols.forEachDescending([&](const CStoredSymbol& record) {
        if (record.listAction() == HIDDEN)
            return;
        const auto size = static_cast<int32_t>(record.entrySize(needCode));
        if (size > emptyRoom) {
            errorLine() << "Symbol too large for an answer, left out: " << std::string(record.code())
                        << CTraceStream::endLine;
            return;
        }
        // Either test opens a new part: 900 bytes free is under the margin even for an entry of
        // 100, and 1500 free is too little for one of 1600. The entry is then appended to the new
        // part, so the last part is never empty.
        if (answer->getFreeSpace() < PART_MARGIN || size > answer->getFreeSpace()) {
            sendPart(partSent ? 1 : 0);
            answer = makeSymbolResponse(request, list, false, SUCCESS);
            partSent = true;
        }
        record.appendEntry(*answer.buffer(), needCode);
    });
    if (partSent) {
        sendPart(2);
        return;
    }
    // A single message carries no part number; with no symbols to send its list is empty, but the
    // requester still gets an answer.
    list->closeGroup();
    static_cast<CQueryResponse&>(*answer).setIncrement(false, true);
    answer->seal();
    broker().sendQueryResponse(answer);
}

void CSymbolCache::startServing()
{
    RecursiveLockGuard guard(m_lock);
    // A second call must not register the service and publisher again.
    if (!m_marked || m_serving)
        return;
    const CMessageTypeRegistry& types = *CMessageTypeRegistry::instance();
    broker().provideServiceComponent(m_ownAddress, types.getType(m_requestType), static_cast<IPublisher*>(this),
                                     static_cast<MessageHandler>(&CSymbolCache::symbolQryReq));
    broker().registerPublisherComponent(m_ownAddress, types.getType(m_updateType), this);
    m_serving = true;
}

void CSymbolCache::stopServing()
{
    RecursiveLockGuard guard(m_lock);
    if (!m_marked || !m_serving)
        return;
    const CMessageTypeRegistry& types = *CMessageTypeRegistry::instance();
    broker().unregisterPublisherComponent(m_ownAddress, types.getType(m_updateType), this);
    broker().revokeServiceComponent(m_ownAddress, types.getType(m_requestType), static_cast<IPublisher*>(this));
    m_serving = false;
}

// The request holds no symbols, only the request type and the address where they can be asked for.
LMessagePtr<CWyvMessage> CSymbolCache::makeDiskWriteRequest()
{
    RecursiveLockGuard guard(m_lock);
    LMessagePtr<CWriteDiskCacheActReq> request(
        CWriteDiskCacheActReq::createFromAddressText(diskCacheAddress().c_str(), 0));
    request->setMessageType(m_requestType);
    request->setSourceAddress(allSymbolsAddress(m_kind).c_str());
    return LMessagePtr<CWyvMessage>(request);
}

// A failed disk write is only logged; no member is touched, so no lock is taken.
void CSymbolCache::onDiskWriteAnswer(const LMessagePtr<CWyvMessage>& answer)
{
    if (static_cast<const CResponseMessage&>(*answer).getResultCode() != SUCCESS)
        errorLine() << "failed symbol to write to disk cache. Ignored." << CTraceStream::endLine;
}

size_t CSymbolCache::symbolCount() const
{
    RecursiveLockGuard guard(m_lock);
    return m_symbols.size();
}

uint32_t CSymbolCache::highestUpdSeqNo() const
{
    RecursiveLockGuard guard(m_lock);
    return m_highest;
}

bool CSymbolCache::isServing() const
{
    RecursiveLockGuard guard(m_lock);
    return m_serving;
}

uint8_t CSymbolCache::onlineStatus() const
{
    RecursiveLockGuard guard(m_lock);
    return m_onlineStatus;
}

CSymbolCache::SymbolMap CSymbolCache::symbols() const
{
    RecursiveLockGuard guard(m_lock);
    return m_symbols.decodeAll();
}

// ---- the full snapshot sender ------------------------------------------------------

CSymbolCacheFullSnapshotSender::CSymbolCacheFullSnapshotSender(CMessageBroker* broker) : CSymbolCache(broker)
{
    m_needMktSpecificCode = false;
}

// symbolQryReq ends up here, so a query is answered from the whole store, not with a single
// symbol.
void CSymbolCacheFullSnapshotSender::sendSnapshot(const LMessagePtr<CWyvMessage>& request) { sendSymbols(request); }

} // namespace wyv
