// The symbols table of the history database brought in line with the live
// securities: each kind adopts its update sequence number, compares the
// table's rows with its securities (deleting, updating or keeping each) and
// inserts the securities the table lacks.

#include "dom/market/manager/MarketManager.h"
#include "dom/market/manager/MarketManagerSupport.h"
#include "dom/security/Security.h"

#include "da/message/CSymbolDeleteSPActReq.h"
#include "da/message/CSymbolItem.h"
#include "da/message/CSymbolList.h"
#include "da/message/CSymbolSelectSPQryResp.h"
#include "da/message/CSymbolUpdSeqNoSPQryResp.h"
#include "sys/tz/TZDB.h"
#include "sys/tz/Timezone.h"

#include <atomic>
#include <cstring>

namespace wyv {

using namespace market_kind;

namespace {
// Shared by every market manager: whether the last SymbolDelete answer was a success.
std::atomic<bool> lastSymbolDeleteSucceeded{true};
// In seconds, as putTimeOut takes them: a delete request is given one minute.
constexpr uint16_t TABLE_TIMEOUT = 60;
} // namespace

// The first and second select answers run through the same code and differ in the flag that says
// which market's rows they carry. Combination symbols have no handlers here and take no part in
// the table's check.
#define WYV_SYNC_HANDLERS(Kind, record)                                                             \
    void CMarketManager::on##Kind##SymbolUpdSeqNoResp(const LMessagePtr<CWyvMessage>& response)     \
    {                                                                                               \
        onSymbolUpdSeqNoResp(response, record);                                                     \
    }                                                                                               \
    void CMarketManager::on##Kind##SymbolSelectResp(const LMessagePtr<CWyvMessage>& response)       \
    {                                                                                               \
        onSymbolSelectResp(response, record, false);                                                \
    }                                                                                               \
    void CMarketManager::on##Kind##SecondSymbolSelectResp(const LMessagePtr<CWyvMessage>& response) \
    {                                                                                               \
        onSymbolSelectResp(response, record, true);                                                 \
    }                                                                                               \
    void CMarketManager::on##Kind##SymbolDeleteResp(const LMessagePtr<CWyvMessage>& response)       \
    {                                                                                               \
        onSymbolDeleteResp(response, (record).m_Kind);                                              \
    }
WYV_SYNC_HANDLERS(Equity, m_EquitySymbols)
WYV_SYNC_HANDLERS(Warrant, m_WarrantSymbols)
WYV_SYNC_HANDLERS(Option, m_OptionSymbols)
WYV_SYNC_HANDLERS(Index, m_IndexSymbols)
WYV_SYNC_HANDLERS(Currency, m_CurrencySymbols)
#undef WYV_SYNC_HANDLERS

uint32_t CMarketManager::startOfToday() const
{
    // The day starts by the zone that CTZDB gives, so the value moves on with that zone's
    // midnight.
    return static_cast<uint32_t>(startOfLocalDay(static_cast<int64_t>(now()), *CTZDB::getTimezone()));
}

// Settles the number a kind counts on from: the larger of the table's numbers for its one or two
// markets, or the previous number if the request failed, raised to the start of today and then
// moved on by one. A table number of 1699990000 on a day starting at 1700000000 gives 1700000001.
void CMarketManager::onSymbolUpdSeqNoResp(const LMessagePtr<CWyvMessage>& response, SymbolKindLoad& record)
{
    const std::string p = "MktMgr[" + ns() + "] ";
    const std::string kind = kindName(record.m_Kind);
    const uint32_t today = startOfToday();
    uint32_t seq = 0;
    const uint8_t code = resultCodeOf(response);
    if (code == 1) {
        const auto typed = message_downcast<CSymbolUpdSeqNoSPQryResp>(response);
        WYV_TRACE(AREA_MARKET_MANAGER, LOG_DEBUG) << "Got: " << response->dump(0) << CTraceStream::endLine;
        const std::string second = m_SecondMarketAddress ? m_SecondMarketAddress->lastPart() : "";
        uint32_t seq2 = 0;
        LSmartPointer<CSymbolList> rows;
        const bool listed = typed->tryGetSymbolUpdSeqNoSPQryData(rows);
        while (LSmartPointer<CSymbolItem> row = listed ? rows->nextEntry() : LSmartPointer<CSymbolItem>()) {
            const char* market = nullptr;
            uint32_t rowSeq = 0;
            // A row without its market or its number says nothing about either.
            if (!row->tryGetMarketID(market) || !row->tryGetUpdSeqNo(rowSeq))
                continue;
            if (ns() == market) {
                seq = rowSeq;
                if (!m_SecondMarketAddress)
                    break;
            } else if (m_SecondMarketAddress && second == market) {
                seq2 = rowSeq;
            }
        }
        // Both markets' symbols are numbered from this one record, so it has to go on from the
        // higher of the two: 1200 and 1500 give 1500.
        if (m_SecondMarketAddress && seq2 > seq)
            seq = seq2;
    } else {
        traceStream().setArea(AREA_MARKET_MANAGER).setLevel(LOG_ERROR)
            << p << kind << "SymbolUpdSeqNoQryResp request error: " << resultCodeName(code) << CTraceStream::endLine;
        seq = static_cast<uint32_t>(record.m_PrevUpdSeqNo);
    }
    // This also covers a table without a row for the market, where seq is still 0. The lower bound
    // keeps the numbers comparable with the clock, on which serveSymbolQryReq relies to judge a
    // request's age.
    if (seq < today) {
        WYV_TRACE(AREA_MARKET_MANAGER, LOG_INFO)
            << p << "Loaded seqno was (" << seq << ") but start of day unix time is (" << today
            << "), so will move seqno's to todays date." << CTraceStream::endLine;
        seq = today;
    }
    // Stored first because nextUpdSeqNo counts on from the record; the next line then adopts the
    // number after it.
    record.m_UpdSeqNo = static_cast<int32_t>(seq);
    record.m_UpdSeqNo = static_cast<int32_t>(nextUpdSeqNo(record));
    WYV_TRACE(AREA_MARKET_MANAGER, LOG_INFO)
        << p << "Adopted SeqNo (" << kind << ")=" << static_cast<uint32_t>(record.m_UpdSeqNo) << CTraceStream::endLine;
    m_SeqNoReceivedTypes |= record.m_Kind;
    requestSymbolSeqNos();
    if (isStepComplete(UNDEF_STATE))
        repeatLastSignal();
}

// The answered and the failed path both end here. With a second market, the first select to finish
// returns early, because insertNewSymbols adds what the table lacks and has to wait for both
// markets' rows. Clearing the request bit makes onSymbolSelectResp drop an answer that comes
// later.
void CMarketManager::finishKind(SymbolKindLoad& record)
{
    if (!record.m_FirstSelectDone || (m_SecondMarketAddress && !record.m_SecondSelectDone))
        return;
    m_SelectRequestedTypes &= ~record.m_Kind;
    insertNewSymbols(record);
}

// Handles one message of a select's answer, reconciling its rows as they arrive. The select counts
// as done at a message with partial mark 2 or without a mark; the kind is finished once the second
// market's select, if there is one, is done too.
void CMarketManager::onSymbolSelectResp(const LMessagePtr<CWyvMessage>& response, SymbolKindLoad& record, bool second)
{
    const std::string market = second && m_SecondMarketAddress ? std::string(m_SecondMarketAddress->lastPart()) : ns();
    const std::string p = "MktMgr[" + market + "] ";
    const std::string kind = kindName(record.m_Kind);
    if (!(m_SelectRequestedTypes & record.m_Kind)) {
        if (traceWanted(AREA_MARKET_MANAGER, LOG_INFO))
            selectLine(LOG_INFO, AREA_MARKET_MANAGER, p) << "SymbolSelect abandoned," << kind << CTraceStream::endLine;
        return;
    }
    const uint8_t code = resultCodeOf(response);
    if (code != 1)
        return onSymbolSelectFailed(record, second, market, code);
    const auto typed = message_downcast<CSymbolSelectSPQryResp>(response);
    uint32_t rows = 0, deletes = 0, updates = 0;
    LSmartPointer<CSymbolList> list;
    // An answer without rows is reported but not handled as a failure: it goes on to the checks
    // below, and the kind can still finish and insert its securities.
    if (!typed->tryGetSymbolSelectSPQryData(list)) {
        selectLine(LOG_ERROR_ALERT, AREA_MARKET_MANAGER, p)
            << "HistDB returned empty SymbolSelect response for " << kind << CTraceStream::endLine;
    } else {
        while (LSmartPointer<CSymbolItem> row = list->nextEntry()) {
            ++rows;
            const SelectedRow outcome = reconcileSelectedRow(record, row, p);
            deletes += outcome == SelectedRow::DELETED;
            updates += outcome == SelectedRow::UPDATED;
        }
    }
    WYV_TRACE(AREA_MARKET_MANAGER, LOG_INFO) << p << "..." << kind << " DB loaded " << rows << " items: Deletes("
                                             << deletes << ") Updates(" << updates << ")" << CTraceStream::endLine;
    // A mark of 0 or 1 means that more parts follow, the same numbering that serveSymbolQryReq
    // gives its own answers.
    if (typed->hasPartialResponse() && typed->getPartialResponse() != 2)
        return;
    (second ? record.m_SecondSelectDone : record.m_FirstSelectDone) = true;
    if (record.m_FirstSelectDone && (!m_SecondMarketAddress || record.m_SecondSelectDone)) {
        WYV_TRACE(AREA_MARKET_MANAGER, LOG_INFO)
            << p << kind << " DB loading complete. Inserting new items..." << CTraceStream::endLine;
        finishKind(record);
        requestSymbolSeqNos();
        if (isStepComplete(UNDEF_STATE))
            processSignal(SYMBOLS_LOADED);
    }
}

CTraceStream& CMarketManager::selectLine(int32_t level, uint32_t area, const std::string& prefix)
{
    return traceStream().setArea(area).setLevel(level) << prefix;
}

// A timed-out select is asked again twice; after that, or after any other
// error, the kind goes on without the table's check.
void CMarketManager::onSymbolSelectFailed(SymbolKindLoad& record, bool second, const std::string& market, uint8_t code)
{
    const std::string p = "MktMgr[" + market + "] ";
    const std::string kind = kindName(record.m_Kind);
    selectLine(LOG_WARN, AREA_MARKET_MANAGER, p)
        << "[" << kind << "]SymbolSelectQryResp" << (second ? "Additional request error: " : " request error: ")
        << resultCodeName(code) << CTraceStream::endLine;
    // Code 2 is a time-out. The count of tries belongs to the kind, so time-outs of both markets'
    // selects draw on the same allowance.
    if (code == 2 && record.m_SelectTries <= 2) {
        selectLine(LOG_ERROR, AREA_MARKET_MANAGER, p)
            << "HistDB timed out, try #" << record.m_SelectTries << ", retrying..." << CTraceStream::endLine;
        selectSymbols(record.m_Kind, market, second);
        ++record.m_SelectTries;
    } else {
        if (code == 2)
            selectLine(LOG_ERROR_ALERT, AREA_MARKET_MANAGER, p)
                << "HistDB timed out " << record.m_SelectTries << "x, proceeding without DB check for " << kind
                << " symbols..." << CTraceStream::endLine;
        else
            selectLine(LOG_ERROR_ALERT, AREA_MARKET_MANAGER, p)
                << "HistDB query failed, proceeding without DB check for " << kind << " symbols..."
                << CTraceStream::endLine;
        (second ? record.m_SecondSelectDone : record.m_FirstSelectDone) = true;
    }
    // After a retry this returns without effect, since the done flag of the select asked again is
    // still unset. When the retries are given up, the flag set above lets the kind finish; without
    // it the loading would wait for an answer that does not come.
    finishKind(record);
    requestSymbolSeqNos();
    if (isStepComplete(LOAD_SYMBOLS))
        processSignal(SYMBOLS_LOADED);
}

// A row of a live security is kept, and updated when the security changed;
// a row of no live security is deleted unless it already marks a deletion.
CMarketManager::SelectedRow CMarketManager::reconcileSelectedRow(SymbolKindLoad& record,
                                                                 const LSmartPointer<CSymbolItem>& row,
                                                                 const std::string& p)
{
    // SecurityType is optional in a row: one without it is of the kind asked.
    uint16_t type = record.securityTypeCode();
    row->tryGetSecurityType(type);
    if (type != record.securityTypeCode()) {
        selectLine(LOG_ERROR, AREA_MARKET_MANAGER, p)
            << "SymbolSelect got Symbol with SecurityType: " << type << ", expected: " << record.securityTypeCode()
            << CTraceStream::endLine;
        return SelectedRow::SKIPPED;
    }
    LSmartPointer<CAddress> address(new CAddress(row->getSecurityAddress()));
    Component component;
    const auto mapped = m_CodeToAddress.find(row->getSecurityCode());
    if (mapped != m_CodeToAddress.end()) {
        address = LSmartPointer<CAddress>(new CAddress(mapped->second));
        component = findComponent(address, record.updateType());
    }
    // A number on offer, taken when the row leads to a change. With the record at 500, n is 501:
    // an unchanged row numbered 340 is stored under 340 and the record stays at 500, while a
    // changed or deleted row takes 501 and the next row is offered 502.
    const uint32_t n = nextUpdSeqNo(record);
    CSecurity* security = component ? dynamic_cast<CSecurity*>(component.raw()) : nullptr;
    if (security) {
        uint32_t d = row->getUpdSeqNo();
        const bool changed = security->updateSymbolIfChanged(row, n, m_DbAddress);
        if (changed) {
            record.m_UpdSeqNo = static_cast<int32_t>(n);
            d = n;
        }
        storeSymbol(record, SymbolEntry(address, d, true, false));
        return changed ? SelectedRow::UPDATED : SelectedRow::KEPT;
    }
    uint8_t action = 0;
    if (!row->tryGetListAction(action) || action != 1) {
        deleteSelectedRow(record, row, address, n, p);
        return SelectedRow::DELETED;
    }
    uint32_t old = 0;
    if (!row->tryGetUpdSeqNo(old))
        selectLine(LOG_ERROR, AREA_MARKET_SYMBOLS, p)
            << "Failed to get old sequence number of previously deleted symbol: [" << address->text() << "]"
            << CTraceStream::endLine;
    // The deletion keeps its old number, so a query from a lower number still learns of it. One
    // without a number is left out of the set, while its row stays in the table.
    if (old != 0)
        storeSymbol(record, SymbolEntry(address, old, true, true));
    return SelectedRow::KEPT;
}

// Puts a deletion entry under n in the place of the row's entry and asks the database to delete
// the row. The set is changed without waiting for the answer, and onSymbolDeleteResp does not undo
// it on failure.
void CMarketManager::deleteSelectedRow(SymbolKindLoad& record, const LSmartPointer<CSymbolItem>& row,
                                       const LSmartPointer<CAddress>& address, uint32_t n, const std::string& p)
{
    // The order must match the indices chosen for which below; otherwise one kind's answers would
    // reach another kind's handler.
    static const MessageHandler deleteHandlers[] = {
        handler(&CMarketManager::onEquitySymbolDeleteResp), handler(&CMarketManager::onWarrantSymbolDeleteResp),
        handler(&CMarketManager::onOptionSymbolDeleteResp), handler(&CMarketManager::onIndexSymbolDeleteResp),
        handler(&CMarketManager::onCurrencySymbolDeleteResp)};
    LMessagePtr<CSymbolDeleteSPActReq> remove(CSymbolDeleteSPActReq::createFromAddress(m_DbAddress, 0));
    remove->setProcName("SymbolDelete");
    remove->setMarketID(row->getMarketID());
    remove->setSecurityCode(row->getSecurityCode());
    remove->setUpdSeqNo(n);
    putTimeOut(*remove, TABLE_TIMEOUT);
    remove->seal();
    record.m_UpdSeqNo = static_cast<int32_t>(n);
    uint32_t old = 0;
    // The address can stay empty because the set compares flag and number alone. The xref flag has
    // to be true, as in the entries stored by this code, or the old entry would not be found.
    if (row->tryGetUpdSeqNo(old))
        record.eraseSymbol(SymbolEntry(LSmartPointer<CAddress>(), old, true, false));
    WYV_TRACE(AREA_MARKET_SYMBOLS, LOG_INFO)
        << p << " Symbol delete: [" << address->text() << "], seqnum: " << n << CTraceStream::endLine;
    const size_t which = record.m_Kind == EQUITY    ? 0
                         : record.m_Kind == WARRANT ? 1
                         : record.m_Kind == OPTION  ? 2
                         : record.m_Kind == INDEX   ? 3
                                                    : 4;
    cacheBroker().sendActionRequestByValue(remove.copyOut<CWyvMessage>(), subscriber(), deleteHandlers[which],
                                           EBrokerMode::Ordinary);
    // Keeps the deletion visible: a client that asks from a number below n gets this entry with
    // list action 1.
    storeSymbol(record, SymbolEntry(address, n, true, true));
}

// Reports the first failure after a success as an alert and those that follow as plain errors. The
// outcomes failure, failure, success, failure log alert, error, nothing, alert. As the flag is
// shared, a failure of one kind also lowers the level of the next kind's.
void CMarketManager::onSymbolDeleteResp(const LMessagePtr<CWyvMessage>& response, uint32_t kind)
{
    const uint8_t code = resultCodeOf(response);
    if (code == 1) {
        lastSymbolDeleteSucceeded = true;
        return;
    }
    traceStream().setLevel(lastSymbolDeleteSucceeded ? LOG_ERROR_ALERT : LOG_ERROR)
        << kindName(kind) << ", Symbols table delete response error: " << resultCodeName(code) << CTraceStream::endLine;
    lastSymbolDeleteSucceeded = false;
}

// Gives a number and a set entry to each of the kind's securities not yet in the table. With the
// record at 700, two such securities get 701 and 702. A failed select leads here as well, once the
// kind goes on without the check.
int32_t CMarketManager::insertNewSymbols(SymbolKindLoad& record)
{
    int32_t inserts = 0;
    const uint16_t type = record.updateType().getId();
    forEachComponent([&](const LSmartPointer<CAddress>& address, uint16_t filed, const Component& component) {
        if (filed != type)
            return;
        CSecurity* security = dynamic_cast<CSecurity*>(component.raw());
        if (!security || security->isInSymbolsTable())
            return;
        const uint32_t n = nextUpdSeqNo(record);
        security->insertSymbol(n, m_DbAddress);
        // The record has to move on inside the loop: otherwise nextUpdSeqNo would offer the next
        // security the same number and the set would refuse its entry.
        record.m_UpdSeqNo = static_cast<int32_t>(n);
        storeSymbol(record, SymbolEntry(LSmartPointer<CAddress>(new CAddress(address->text())), n, true, false));
        ++inserts;
    });
    WYV_TRACE(AREA_MARKET_MANAGER, LOG_INFO)
        << "MktMgr[" << ns() << "] "
        << "Checked " << record.m_Symbols.size() << " " << kindName(record.m_Kind) << " symbols. Performed " << inserts
        << " inserts." << CTraceStream::endLine;
    // Set even when nothing was inserted: it says that the kind's loading is over, and a later
    // onSymbolUpd clears it.
    m_LoadedTypes |= record.m_Kind;
    return inserts;
}

} // namespace wyv
