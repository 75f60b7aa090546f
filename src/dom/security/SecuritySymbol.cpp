// The security as a market manager's component: its symbol record, its row
// of the database's symbols table, its readiness and its end-of-day record.

#include "dom/orderbook/CacheBroker.h"
#include "dom/security/Security.h"

#include "da/message/CAddPriceHistory.h"
#include "da/message/CClearMarketData.h"
#include "da/message/CConfigMessage.h"
#include "da/message/CEquitySymbolUpd.h"
#include "da/message/CSymbolInsertSPActReq.h"
#include "da/message/CSymbolItem.h"
#include "da/message/CSymbolUpdateSPActReq.h"
#include "sys/error/Assert.h"
#include "sys/trace/TraceStream.h"
#include "sys/tz/TZDB.h"
#include "sys/tz/Timezone.h"

#include <ctime>
#include <string>

namespace wyv {

namespace {

constexpr uint32_t AREA_SYMBOL = 0x40000;
constexpr uint16_t FIELD_SYMBOL_GROUP = 1033;
constexpr uint16_t TABLE_TIMEOUT = 60;
constexpr uint16_t PRICE_HISTORY_TIMEOUT = 180;

// The day begins by the timezone that CTZDB returns. endOfDayState compares the last trade time
// with this value, so both must count seconds from the same origin.
int64_t startOfToday() { return startOfLocalDay(static_cast<int64_t>(std::time(nullptr)), *CTZDB::getTimezone()); }

// Insert and update differ only in message type and procedure name; the timeout, the fields and
// the sealing are shared here.
template <typename Request>
LMessagePtr<Request> symbolTableRequest(const char* procName, const CSymbolData& record, uint32_t updSeqNo,
                                        const LSmartPointer<CAddress>& database)
{
    LMessagePtr<Request> request(Request::createFromAddress(database, 0));
    request->setProcName(procName);
    request->putField(CRequestMessage::FIELD_TIME_OUT, &TABLE_TIMEOUT);
    // The new number goes into a copy, so building a request leaves the UpdSeqNo of the security's
    // own record unchanged.
    CSymbolData numbered = record;
    numbered.UpdSeqNo = {true, updSeqNo};
    numbered.writeFields(*request, true);
    request->seal();
    return request;
}

} // namespace

void CSecurity::registerBroker()
{
    RecursiveLockGuard guard(m_lock);
    // A cached security keeps its subscriptions as they are. Otherwise the count restarts before
    // subscribing, so snapshots of an earlier registration do not count towards the expected
    // number.
    if (m_cached)
        return;
    m_snapshots = 0;
    subscribeUpdates();
}

void CSecurity::configure(const LMessagePtr<CWyvMessage>& message)
{
    RecursiveLockGuard guard(m_lock);
    if (!message)
        return;
    // A market clear is handled first and returns, so its message is never read as a symbol
    // update.
    if (message->getTypeId() == CClearMarketData::TYPE_ID) {
        clearForMarket();
        return;
    }
    // Messages that meet neither test are ignored without a trace line.
    if (message->hasField(FIELD_SYMBOL_GROUP) || message->getTypeId() == 388)
        readSymbolUpdate(message);
}

// Called from configure with m_lock held. The casts are not checked at run time, so the caller
// must have made sure that this is a symbol update.
void CSecurity::readSymbolUpdate(const LMessagePtr<CWyvMessage>& update)
{
    // Every symbol update carries the same SymbolGroup; read it as one kind.
    const auto& typed = static_cast<const CEquitySymbolUpd&>(*update);
    LSmartPointer<CAddress> at;
    const char* config = nullptr;
    if (static_cast<const CConfigMessage&>(*update).tryGetConfigAddress(config))
        at = LSmartPointer<CAddress>(new CAddress(config));
    // The record changes only if the update carries a SymbolGroup; a config address alone has no
    // effect. Without a config address the group is read with a null one.
    LSmartPointer<CSymbolItem> group;
    if (typed.tryGetSymbolGroup(group))
        m_symbol.readFromItem(group, at);
}

void CSecurity::setMarketManager(IMarketManagerOwner* manager)
{
    RecursiveLockGuard guard(m_lock);
    m_marketManager = manager;
}

// Without a stored date the current time is returned, so two calls may then give different values.
TTime CSecurity::getSeqNoDate() const
{
    RecursiveLockGuard guard(m_lock);
    return m_symbol.UpdSeqNoDate.present ? m_symbol.UpdSeqNoDate.value
                                         : TTime(static_cast<int32_t>(std::time(nullptr)));
}

// Counts one snapshot and reports readiness when the count equals the expected number. If three
// are expected, the third call notifies the manager, while a fourth makes the count four and
// returns.
void CSecurity::snapshotCounted()
{
    // The pointer is copied under the lock and used after the inner scope ends. This function
    // therefore does not hold m_lock during componentReady, where a manager taking its own lock
    // could otherwise deadlock with a thread that locks in the opposite order.
    IMarketManagerOwner* manager = nullptr;
    {
        RecursiveLockGuard guard(m_lock);
        if (m_cached || ++m_snapshots != expectedSnapshots())
            return;
        manager = m_marketManager;
    }
    if (manager)
        manager->componentReady(*this);
}

void CSecurity::writeSymbolItem(const LSmartPointer<CSymbolItem>& entry) const
{
    RecursiveLockGuard guard(m_lock);
    m_symbol.writeToItem(entry, true);
}

void CSecurity::writeCombinationSymbolItem(const LSmartPointer<CCombinationSymbolItem>&) const
{
    // The condition is constantly false, so a call that reaches this version always fails the
    // precondition.
    wyvPrecondition(false, "Security/Security", __LINE__);
}

bool CSecurity::isInSymbolsTable() const
{
    RecursiveLockGuard guard(m_lock);
    return m_inSymbolsTable;
}

void CSecurity::insertSymbol(uint32_t updSeqNo, const LSmartPointer<CAddress>& database)
{
    RecursiveLockGuard guard(m_lock);
    auto request = symbolTableRequest<CSymbolInsertSPActReq>("SymbolInsert", m_symbol, updSeqNo, database);
    WYV_TRACE(AREA_SYMBOL, LOG_DEBUG) << "Symbol insert: [" << updSeqNo << "]" << (m_address ? m_address->text() : "")
                                      << CTraceStream::endLine;
    cacheBroker().sendActionRequestByValue(request.copyOut<CWyvMessage>(), this, handlerOf(&CSecurity::symbolTableResp),
                                           EBrokerMode::Ordinary);
    // Set once the request is sent, without waiting for the reply; symbolTableResp does not change
    // it.
    m_inSymbolsTable = true;
}

// Compares the row of the symbols table with the record held here and sends an update only if they
// differ. Returns true if an update was sent.
bool CSecurity::updateSymbolIfChanged(const LSmartPointer<CSymbolItem>& row, uint32_t updSeqNo,
                                      const LSmartPointer<CAddress>& database)
{
    RecursiveLockGuard guard(m_lock);
    TTime date;
    // The date is taken over before the comparison, so getSeqNoDate gives the table's date even
    // when the symbol is unchanged. A row without a date leaves the earlier one in place.
    if (row->tryGetUpdSeqNoDate(date))
        m_symbol.UpdSeqNoDate = {true, date};
    // The row itself shows that the symbol is in the table, whether or not an update follows.
    m_inSymbolsTable = true;
    // The row is read into a temporary record, so the table never overwrites the symbol data held
    // here; on a difference the held data goes to the table.
    CSymbolData stored;
    stored.readFromItem(row, LSmartPointer<CAddress>());
    if (stored.sameSymbol(m_symbol))
        return false;
    auto request = symbolTableRequest<CSymbolUpdateSPActReq>("SymbolUpdate", m_symbol, updSeqNo, database);
    WYV_TRACE(AREA_SYMBOL, LOG_DEBUG) << "Symbol update: [" << updSeqNo << "]" << (m_address ? m_address->text() : "")
                                      << CTraceStream::endLine;
    cacheBroker().sendActionRequestByValue(request.copyOut<CWyvMessage>(), this, handlerOf(&CSecurity::symbolTableResp),
                                           EBrokerMode::Ordinary);
    return true;
}

void CSecurity::symbolTableResp(const LMessagePtr<CWyvMessage>& response)
{
    // The result is dropped because nothing here depends on the outcome of the insert or update.
    requestFailed(response, "SymbolTableResp:request error:");
}

void CSecurity::priceHistoryResp(const LMessagePtr<CWyvMessage>& response)
{
    requestFailed(response, "SerializePriceHist: request error:");
}

// Gives 2 without a last price and a trade time, 0 if the last trade came after the start of the
// day, else 1. With a day starting at 1000000, a trade at 1000000 gives 1 and one at 1000001 gives
// 0. A last price with no trade time also gives 1. startOfDay is filled in each case.
int CSecurity::endOfDayState(int64_t& startOfDay) const
{
    startOfDay = startOfToday();
    if (!m_prices.hasLastPrice && m_lastTradeTime.getCount() == 0)
        return 2;
    return static_cast<int64_t>(m_lastTradeTime.getCount()) > startOfDay ? 0 : 1;
}

// Returns the state from endOfDayState, or 2 as well when there is no history database. Zero means
// that the record was sent; the reply comes later to priceHistoryResp.
int CSecurity::SerializePriceHist()
{
    RecursiveLockGuard guard(m_lock);
    int64_t today = 0;
    const int state = endOfDayState(today);
    const char* code = m_code.c_str();
    if (state == 2) {
        WYV_TRACE(0, LOG_DEBUG) << "SerializePriceHist: " << code << " holds no last price nor trade time"
                                << CTraceStream::endLine;
        return 2;
    }
    if (state == 1) {
        WYV_TRACE(0, LOG_DEBUG) << "SerializePriceHist: " << code << " has not traded today" << CTraceStream::endLine;
        return 1;
    }
    IMarketManagerOwner* manager = m_marketManager;
    // A missing manager yields a null address too, so the one test below covers both cases.
    const LSmartPointer<CAddress> database = manager ? manager->historyDatabaseAddress() : LSmartPointer<CAddress>();
    if (!database) {
        WYV_TRACE(0, LOG_WARN) << "SerializePriceHist: " << code << " has no history database" << CTraceStream::endLine;
        return 2;
    }
    LMessagePtr<CAddPriceHistory> record(CAddPriceHistory::createFromAddress(database, 0));
    record->setProcName("InsertPriceHistoryEOD");
    record->putField(CRequestMessage::FIELD_TIME_OUT, &PRICE_HISTORY_TIMEOUT);
    record->setPriceDate(TTime(static_cast<int32_t>(today)));
    record->setSymbol(code);
    // Without a MarketID the exchange is the last part of the security's address, or empty text if
    // it has no address either. toCsv uses the same rule.
    record->setSecurityExchange(m_symbol.MarketID.empty() ? (m_address ? m_address->lastPart() : "")
                                                          : m_symbol.MarketID.c_str());
    const CPriceRecord& p = m_prices;
    // Opening, high, last and low price and VWAP have their own presence flags, so a price of zero
    // can be sent. Closing price, volume, turnover and number of trades have none here: zero
    // counts as absent and the field is left out.
    if (p.hasOpeningPrice)
        record->setOpeningPrice(p.openingPrice);
    if (p.hasHighPrice)
        record->setHighPrice(p.highPrice);
    if (p.hasLastPrice)
        record->setLastPrice(p.lastPrice);
    record->setLastTradedTime(m_lastTradeTime);
    if (p.hasLowPrice)
        record->setLowPrice(p.lowPrice);
    if (p.closingPrice != 0)
        record->setClosingPrice(p.closingPrice);
    if (p.totalTradedVolume)
        record->setTotalTradedVolume(p.totalTradedVolume);
    if (p.turnover)
        record->setTotalTradedValue(static_cast<int64_t>(p.turnover));
    if (p.numberOfTrades)
        record->setNumberOfTrades(p.numberOfTrades);
    if (p.hasVwap)
        record->setVWAP(p.vwap);
    // Open interest is set even when it is zero, as is the last traded time above.
    record->setOpenInterest(m_openInterest);
    record->seal();
    cacheBroker().sendActionRequestByValue(record.copyOut<CWyvMessage>(), this, handlerOf(&CSecurity::priceHistoryResp),
                                           EBrokerMode::Ordinary);
    return 0;
}

// Gives the values of the end-of-day record as one line, in the order SerializePriceHist sets
// them. A security in state 1 or 2 gives an empty string.
std::string CSecurity::toCsv() const
{
    RecursiveLockGuard guard(m_lock);
    int64_t today = 0;
    if (endOfDayState(today) != 0)
        return std::string();
    const CPriceRecord& p = m_prices;
    std::string line;
    // The comma is added even when the value is absent, so later columns keep their place. A day T
    // with no opening price and a high price H gives "T,,H,".
    const auto column = [&line](bool present, auto value) {
        if (present)
            line += std::to_string(value);
        line += ',';
    };
    line += m_code;
    line += ',';
    line += m_symbol.MarketID.empty() ? std::string(m_address ? m_address->lastPart() : "") : m_symbol.MarketID;
    line += ',';
    column(true, today);
    column(p.hasOpeningPrice, p.openingPrice);
    column(p.hasHighPrice, p.highPrice);
    column(p.hasLastPrice, p.lastPrice);
    column(m_lastTradeTime.getCount() != 0, m_lastTradeTime.getCount());
    column(p.hasLowPrice, p.lowPrice);
    column(p.closingPrice != 0, p.closingPrice);
    column(p.totalTradedVolume != 0, p.totalTradedVolume);
    column(p.turnover != 0, p.turnover);
    column(p.numberOfTrades != 0, p.numberOfTrades);
    column(p.hasVwap, p.vwap);
    // The last column is added without the helper, so the line ends with no comma; it has no line
    // break either.
    line += std::to_string(m_openInterest);
    return line;
}

} // namespace wyv
