/*
 * Holds combinations by code and turns them into query answers. Lists and updates both pass
 * through addItem, which builds a record and hands it to storeCombination, where the first record
 * of a code wins. An update also goes straight into the caller's symbol store, while list entries
 * get there when the caller runs fillSymbolMap after addSymbolList. sendCombinationSymbols writes
 * the records back out, one by name or all in as many parts as needed.
 */
#include "dom/symbol/CombinationSymbolManager.h"

#include "da/message/CCombinationSymbolItem.h"
#include "da/message/CCombinationSymbolList.h"
#include "da/message/CCombinationSymbolQryResp.h"
#include "da/message/CCombinationSymbolUpd.h"
#include "da/message/CSymbolItem.h"
#include "bus/broker/MessageBroker.h"
#include "sys/trace/TraceStream.h"

namespace wyv {

namespace {
constexpr uint32_t SYMBOL_AREA = 0x40000;
// Free bytes an answer must still have before another entry is begun; with 999 left the part is
// sent and a new one opened.
constexpr int32_t PART_MARGIN = 1000;
constexpr uint8_t SUCCESS = 1;
constexpr uint8_t ILLEGAL_TRANSACTION = 14;

CTraceStream& line(int32_t level) { return traceStream().setArea(SYMBOL_AREA).setLevel(level); }
} // namespace

CCombinationSymbolManager::CCombinationSymbolManager(CMessageBroker* broker) : m_broker(broker) {}

CCombinationSymbolManager::~CCombinationSymbolManager() = default;

CMessageBroker& CCombinationSymbolManager::broker() const { return m_broker ? *m_broker : *CMessageBroker::instance(); }

void CCombinationSymbolManager::clear()
{
    m_combinations.clear();
    line(LOG_INFO) << "TMC symbol manager cleared." << CTraceStream::endLine;
}

void CCombinationSymbolManager::addSymbolList(const LSmartPointer<CCombinationSymbolList>& list)
{
    while (LSmartPointer<CCombinationSymbolItem> entry = list->nextEntry())
        addItem(entry, false, nullptr, nullptr);
}

void CCombinationSymbolManager::addSymbolUpdate(const LMessagePtr<CWyvMessage>& update, CSymbolStore& target)
{
    LMessagePtr<CCombinationSymbolUpd> typed = message_downcast<CCombinationSymbolUpd>(update);
    LSmartPointer<CCombinationSymbolItem> group;
    if (!typed->tryGetCombinationSymbolGroup(group))
        return;
    const std::string market = afterLastDot(update->getAddress());
    addItem(group, true, &target, &market);
}

void CCombinationSymbolManager::addItem(const LSmartPointer<CCombinationSymbolItem>& item, bool isUpdate,
                                        CSymbolStore* target, const std::string* market)
{
    LSmartPointer<CSymbolItem> group;
    if (!item->tryGetSymbolGroup(group)) {
        line(LOG_ERROR) << "Encountered invalid combination symbol item: " << item->dump(0) << CTraceStream::endLine;
        return;
    }
    // A known code is turned away here, before its record is built, so the caller's store is left
    // alone too. List entries skip this test; a repeated code among them is dropped in
    // storeCombination.
    if (isUpdate) {
        auto held = m_combinations.find(group->getSecurityCode());
        if (held != m_combinations.end()) {
            line(LOG_ERROR) << "Got a symbol update for TMC when it was already in the map: " << item->dump(0)
                            << CTraceStream::endLine;
            line(LOG_ERROR) << "Original TMC: " << held->second->Symbol.toString() << CTraceStream::endLine;
            return;
        }
    }
    LSmartPointer<CCombinationSymbolData> record(new CCombinationSymbolData);
    record->readFromItem(item);
    // Only an update brings a market, the end of its address, and it replaces whatever
    // readFromItem set; list entries keep what readFromItem gave them.
    if (market)
        record->Symbol.MarketID = *market;
    storeCombination(record);
    if (target)
        target->insertIfAbsent(record->Symbol);
}

void CCombinationSymbolManager::storeCombination(const LSmartPointer<CCombinationSymbolData>& record)
{
    WYV_TRACE(SYMBOL_AREA, LOG_DEBUG) << "Storing incoming TMC update: " << record->Symbol.toString()
                                      << CTraceStream::endLine;
    // emplace leaves an existing record in place, so a duplicate changes nothing but the log.
    if (!m_combinations.emplace(record->Symbol.Symbol, record).second)
        line(LOG_ERROR) << "Failed to store TMC update: " << record->Symbol.toString()
                        << ", is it a duplicate? Ignored." << CTraceStream::endLine;
}

void CCombinationSymbolManager::fillSymbolMap(CSymbolStore& target) const
{
    // Cleared first, since inserting alone would leave symbols that the manager no longer holds.
    target.clear();
    for (const auto& entry : m_combinations)
        target.insertIfAbsent(entry.second->Symbol);
}

void CCombinationSymbolManager::sendCombinationSymbols(const LMessagePtr<CWyvMessage>& request, const std::string& item)
{
    // Room for the part and increment fields is set aside at once, so they still fit when a part
    // is full. The result may be null, and each use below then returns without sending anything
    // further.
    const auto create = [&](uint8_t code) {
        LMessagePtr<CCombinationSymbolQryResp> response(CCombinationSymbolQryResp::createResponseTo(request, code, 0));
        if (response) {
            response->reservePartialResponse();
            response->reserveIncrement();
        }
        return response;
    };
    if (item != "ALLSYMB") {
        auto found = m_combinations.find(item);
        if (found == m_combinations.end()) {
            line(LOG_ERROR) << "failed to find requested symbol: " << item << CTraceStream::endLine;
            // An unknown code is answered with a refusal that holds no list.
            LMessagePtr<CCombinationSymbolQryResp> refusal = create(ILLEGAL_TRANSACTION);
            if (!refusal)
                return;
            refusal->setIncrement(false, true);
            refusal->seal();
            broker().sendQueryResponse(LMessagePtr<CWyvMessage>(refusal));
            return;
        }
        LMessagePtr<CCombinationSymbolQryResp> one = create(SUCCESS);
        if (!one)
            return;
        LSmartPointer<CCombinationSymbolList> list = one->addCombinationSymbols();
        LSmartPointer<CCombinationSymbolItem> entry = list->addEntry();
        found->second->writeToItem(entry);
        entry->closeGroup();
        list->closeGroup();
        one->setIncrement(false, true);
        one->seal();
        broker().sendQueryResponse(LMessagePtr<CWyvMessage>(one));
        return;
    }
    LMessagePtr<CCombinationSymbolQryResp> response = create(SUCCESS);
    if (!response)
        return;
    LSmartPointer<CCombinationSymbolList> list = response->addCombinationSymbols();
    bool sent = false;
    for (const auto& [code, record] : m_combinations) {
        // Tested before an entry is written, so a split is followed by at least one more entry and
        // the last part is never empty. The first part carries 0 without increment, those between
        // 1 with increment, the last 2 with increment: three parts go out as 0, 1, 2.
        if (response->getFreeSpace() < PART_MARGIN) {
            list->closeGroup();
            response->setPartialResponse(sent ? 1 : 0, true);
            response->setIncrement(sent, true);
            response->seal();
            WYV_TRACE(SYMBOL_AREA, LOG_DEBUG) << "Sending TMC update: " << response->dump(0) << CTraceStream::endLine;
            broker().sendQueryResponse(LMessagePtr<CWyvMessage>(response));
            sent = true;
            response = create(SUCCESS);
            if (!response)
                return;
            list = response->addCombinationSymbols();
        }
        LSmartPointer<CCombinationSymbolItem> entry = list->addEntry();
        record->writeToItem(entry);
        entry->closeGroup();
    }
    list->closeGroup();
    // An answer that fitted in one message has no part number, which combinationSymbolQryResp in
    // the cache takes as the whole list. With no combinations held, an empty list is sent the same
    // way.
    if (sent) {
        response->setPartialResponse(2, true);
        response->setIncrement(true, true);
    } else {
        response->setIncrement(false, true);
    }
    response->seal();
    WYV_TRACE(SYMBOL_AREA, LOG_DEBUG) << "Sending last TMC update: " << response->dump(0) << CTraceStream::endLine;
    broker().sendQueryResponse(LMessagePtr<CWyvMessage>(response));
}

} // namespace wyv
