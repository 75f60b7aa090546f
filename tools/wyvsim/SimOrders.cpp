/*
 * Turns small tables of rows into the messages of the account, order, schedule, order book and
 * price history feeds. orderFeeds() gives a feed a snapshot builder, which works from a request,
 * and an event builder, which works from an address and an event number; orderQueries() lists the
 * one-shot answers. The builders create a message for the address, fill its groups, close an inner
 * group before the one around it, and seal the result. Scripts count their events from 1, and an
 * exception raised past the last row ends the stream. No state is kept between calls here, so the
 * same event number can be asked for again and is built afresh.
 */
#include "tools/wyvsim/SimOrders.h"

#include "tools/wyvsim/SimOmsViews.h"

#include "da/message/CBrokerScheduleItem.h"
#include "da/message/CBrokerScheduleList.h"
#include "da/message/CBrokerageScheduleQryReq.h"
#include "da/message/CBrokerageScheduleQryResp.h"
#include "da/message/CBrokerageScheduleUpd.h"
#include "da/message/CExecutionReportItem.h"
#include "da/message/CExecutionReportList.h"
#include "da/message/CHistoricalPriceQryResp.h"
#include "da/message/CHistoricalTradeQryReq.h"
#include "da/message/CHoldingItem.h"
#include "da/message/CInstrumentItem.h"
#include "da/message/COrderQtyDataItem.h"
#include "da/message/CPartyIDsItem.h"
#include "da/message/CPartyIDsList.h"
#include "da/message/CHoldingList.h"
#include "da/message/CHoldingsQryReq.h"
#include "da/message/CHoldingsQryResp.h"
#include "da/message/CHoldingsUpd.h"
#include "da/message/CAccountLinksQryResp.h"
#include "da/message/CSearchAccountQryResp.h"
#include "da/message/COrderAuthorisationQryReq.h"
#include "da/message/COrderAuthorisationQryResp.h"
#include "da/message/COrderAuthorisationUpd.h"
#include "da/message/CLinkedOrdersQryReq.h"
#include "da/message/CLinkedOrdersQryResp.h"
#include "da/message/CLinkedOrdersUpd.h"
#include "da/message/COrderAuditQryReq.h"
#include "da/message/COrderAuditQryResp.h"
#include "da/message/COrderAuditUpd.h"
#include "da/message/COrderAuthoriseQryReq.h"
#include "da/message/COrderAuthoriseQryResp.h"
#include "da/message/COrderBookFullQryReq.h"
#include "da/message/COrderBookFullQryResp.h"
#include "da/message/COrderBookFullUpd.h"
#include "da/message/COrderFillQryReq.h"
#include "da/message/COrderFillQryResp.h"
#include "da/message/COrderFillUpd.h"
#include "da/message/COrderItem.h"
#include "da/message/COrderViewQryReq.h"
#include "da/message/COrderViewQryResp.h"
#include "da/message/COrderViewUpd.h"
#include "da/message/COrdersList.h"
#include "da/message/CPriceHistItem.h"
#include "da/message/CPriceHistList.h"
#include "sys/error/WyvException.h"

#include <algorithm>
#include <ctime>
#include <string>

namespace wyv::sim {

namespace {

// Past the script of a feed: nothing more to send on that subscription.
[[noreturn]] void quiet() { throw CWyvRuntimeError("script done"); }

// Three parts are marked 0, 1 and 2. The first part is tested before the last, so a lone part
// would get 0; callers set the mark only when there is more than one part.
uint8_t partMark(int part, int parts) { return static_cast<uint8_t>(part == 0 ? 0 : part + 1 == parts ? 2 : 1); }

// Text before the first dot: "ACC1.HLD.OMS_7" gives "ACC1". Without a dot, find() returns npos and
// substr() gives back the whole address.
std::string itemOf(const std::string& address) { return address.substr(0, address.find('.')); }

// The account of an account's address; none of a broker's authorisations.
std::string accountOf(const std::string& address)
{
    // The empty result is a signal to orderTerms(), which then leaves the party group out of the
    // report.
    return address.find(".OAU.") == std::string::npos ? itemOf(address) : std::string();
}

// ---- holdings: "<account>.HLD.OMS_<broker>"; an account starting "BIG" holds 1,200, one starting "H500" 500.

struct CHoldingRow {
    std::string code;
    // Signed on purpose: the second holdings event sends -30.
    int32_t total;
};

// The table sizes decide how holdingSnapshot() splits its answer: 1,200 rows make three parts, 500
// make two, and the default three rows make one part without a mark.
std::vector<CHoldingRow> holdingsOf(const std::string& account)
{
    // rfind() with position 0 can match only at the start, so this is a prefix test. The same
    // idiom picks the "FLOW" and "LINKS" accounts further down.
    if (account.rfind("BIG", 0) == 0 || account.rfind("H500", 0) == 0) {
        std::vector<CHoldingRow> rows;
        // The first letter is enough here, as just the two prefixes get this far. "BIG" accounts
        // get SEC1000 to SEC2199, and each total equals the row's index, so a row in the wrong
        // place shows.
        for (int i = 0, n = account[0] == 'B' ? 1200 : 500; i < n; ++i)
            rows.push_back({"SEC" + std::to_string(1000 + i), i});
        return rows;
    }
    return {{"abc", 7}, {"BHP", 500}, {"ANZ", 20}};
}

// Writes rows [from, to), stopping early at the end of the table, then closes the list; nothing
// can be added to it afterwards.
void fillHoldings(CHoldingList& list, const std::vector<CHoldingRow>& rows, size_t from, size_t to)
{
    for (size_t i = from; i < to && i < rows.size(); ++i) {
        auto e = list.addEntry();
        e->setSecurityCode(rows[i].code.c_str());
        e->setTotalHolding(rows[i].total);
        e->setMarketID("ASX");
        // The index counts over the whole table, not over the part: the first row of the second
        // part is row 400 and has balance 1400.
        e->setBalance(1000 + static_cast<int64_t>(i));
        e->closeGroup();
    }
    list.closeGroup();
}

std::vector<Message> holdingSnapshot(const CWyvMessage& request)
{
    const auto rows = holdingsOf(itemOf(request.getAddress()));
    constexpr size_t PER_PART = 400;
    // Division rounded up: 500 rows give (500 + 399) / 400 = 2 parts, of 400 and 100 rows.
    // holdingsOf() never returns an empty table, so there is at least one message.
    const int parts = static_cast<int>((rows.size() + PER_PART - 1) / PER_PART);
    std::vector<Message> out;
    for (int p = 0; p < parts; ++p) {
        LMessagePtr<CHoldingsQryResp> r(
            CHoldingsQryResp::createFromAddressText(request.getTransactionId(), request.getAddress(), 1, 0));
        fillHoldings(*r->addHoldingAcctList(), rows, p * PER_PART, (p + 1) * PER_PART);
        if (parts > 1)
            r->setPartialResponse(partMark(p, parts), false);
        out.push_back(sealed(r));
    }
    return out;
}

// Event 1 sets BHP to 100, event 2 to -30, and event 3 ends the stream. Event 0 doesn't reach this
// function, because the feed's own lambda answers it with an update that has no holdings.
Message holdingEvent(const std::string& address, uint32_t n)
{
    if (n > 2)
        quiet();
    LMessagePtr<CHoldingsUpd> u(CHoldingsUpd::createFromAddressText(address.c_str(), n));
    fillHoldings(*u->addHoldingAcctList(), {{"BHP", n == 2 ? -30 : 100}}, 0, 1);
    return sealed(u);
}

// ---- order views, fills and authorisations.

struct CReportRow {
    // orderTerms() derives instrument, side, quantity and price from this id, so rows with the
    // same id describe the same order at different moments. The tables fill this struct by
    // position, so the order of its members matters.
    std::string clOrdID;
    // Empty for an order without such an id; the field is then left out of the message.
    std::string strOrderID;
    char execType;
    // This alone decides the filled and remaining quantities; execType is passed on without
    // affecting them.
    char ordStatus;
    // A work order's own request id and work instruction, a linked order's work order.
    std::string origClOrdID = "";
    // Sixth in a row's list, so a row that needs it but has no origClOrdID must write "" in the
    // fifth place, as the CR1 and CR2 rows do.
    std::string linkID = "";
    std::string execInst = "";
};

// Sets the optional ids that a row has. An empty one stays unset instead of going out as empty
// text, so a receiver can tell that it is absent.
void extras(CExecutionReportItem& e, const CReportRow& r)
{
    if (!r.origClOrdID.empty())
        e.setOrigClOrdID(r.origClOrdID.c_str());
    if (!r.linkID.empty())
        e.setClOrdLinkID(r.linkID.c_str());
    if (!r.execInst.empty())
        e.setExecInst(r.execInst.c_str());
}

// What a row says of its order, as an order view's row shows it: the
// account (its address's item), an instrument, side, quantity and price of
// the order its ClOrdID names, and the part of it filled by its status.
void orderTerms(CExecutionReportItem& e, const CReportRow& r, const std::string& account)
{
    static const char* const SYMBOLS[] = {"BHP", "CBA", "ANZ", "NAB"};
    // A hash of the id stands in for stored order data, with unsigned arithmetic that may wrap.
    // "B1" gives 66 * 31 + 49 = 2095, hence quantity 200 * (1 + 5) = 1200, symbol 2095 % 4 = 3
    // (NAB) and an odd value, a sell.
    uint32_t h = 0;
    for (const char c : r.clOrdID)
        h = h * 31 + static_cast<unsigned char>(c);
    // Runs from 200 to 2000 in steps of 200, so the half used for a part fill is exact.
    const uint32_t quantity = 200 * (1 + h % 10);
    // Stays 0 for the statuses not named below, such as '0', '5' or 'J'.
    uint32_t filled = 0;
    // Part filled, or cancelled with the rest unfilled.
    if (r.ordStatus == '1' || r.ordStatus == '4')
        filled = quantity / 2;
    else if (r.ordStatus == '2')
        filled = quantity;
    // A finished order leaves nothing to fill.
    const bool done =
        r.ordStatus == '2' || r.ordStatus == '3' || r.ordStatus == '4' || r.ordStatus == '8' || r.ordStatus == 'C';
    // The entry is closed before the list that holds it. With no account, the whole group is
    // absent rather than empty.
    if (!account.empty()) {
        auto parties = e.addPartyIDs();
        auto party = parties->addEntry();
        party->setPartyID(account.c_str());
        party->setPartyRole(3);
        party->closeGroup();
        parties->closeGroup();
    }
    // Symbol and side come from the same low bits of the hash, so they go together: BHP and ANZ
    // orders are buys, CBA and NAB orders are sells.
    const char* symbol = SYMBOLS[h % 4];
    auto instrument = e.addInstrument();
    instrument->setSymbol(symbol);
    instrument->setSecurityExchange("ASX");
    instrument->closeGroup();
    auto qty = e.addOrderQtyData();
    qty->setOrderQty(quantity);
    qty->closeGroup();
    e.setCumQty(filled);
    // Filled and remaining add up to the order quantity while the order is open. Order N1 has
    // quantity 1600: part filled it shows 800 and 800, and once cancelled 800 and 0.
    e.setLeavesQty(done ? 0 : quantity - filled);
    e.setSide(static_cast<uint8_t>(h % 2 ? '2' : '1')); // sell, buy
    e.setOrdType('2');                                  // limit
    // Step 0 of the symbol's price walk, whatever the event number, so an order's price doesn't
    // change from one report to the next.
    e.setPrice(simPrice(std::string(symbol) + ".EQ.ASX", 0));
}

// Writes one entry per row in table order and closes the list. reportEvent() sets the same fields
// on a single group, so a field added here is needed there too.
void fillReports(CExecutionReportList& list, const std::vector<CReportRow>& rows, const std::string& account)
{
    for (const auto& r : rows) {
        auto e = list.addEntry();
        e->setClOrdID(r.clOrdID.c_str());
        if (!r.strOrderID.empty())
            e->setStrOrderID(r.strOrderID.c_str());
        // The character's code goes on the wire: '0' is sent as 48, not as zero.
        e->setExecType(static_cast<uint8_t>(r.execType));
        e->setOrdStatus(static_cast<uint8_t>(r.ordStatus));
        orderTerms(*e, r, account);
        extras(*e, r);
        e->closeGroup();
    }
    list.closeGroup();
}

// The outer vector is the messages and the inner one the rows of each. Response can be any answer
// type with createFromAddressText() and addExecutionReports(), which lets views, fills, audits,
// links and authorisations share this code.
template <typename Response>
std::vector<Message> reportSnapshot(const CWyvMessage& request, const std::vector<std::vector<CReportRow>>& parts)
{
    std::vector<Message> out;
    for (size_t p = 0; p < parts.size(); ++p) {
        // The last argument counts the parts from 1, while the part mark set below is 0, 1 or 2 by
        // position.
        LMessagePtr<Response> r(Response::createFromAddressText(request.getTransactionId(), request.getAddress(), 1,
                                                                static_cast<uint32_t>(p + 1)));
        fillReports(*r->addExecutionReports(), parts[p], accountOf(request.getAddress()));
        if (parts.size() > 1)
            r->setPartialResponse(partMark(static_cast<int>(p), static_cast<int>(parts.size())), false);
        out.push_back(sealed(r));
    }
    return out;
}

// Builds script row n as an update with a single report group, not a list.
template <typename Update>
Message reportEvent(const std::string& address, uint32_t n, const std::vector<CReportRow>& script)
{
    // Rows are counted from 1. Without the test for 0, the unsigned n - 1 would wrap round and
    // index far outside the script.
    if (n == 0 || n > script.size())
        quiet();
    // Row 1 passes 11, which keeps the updates above the 1 to 3 that reportSnapshot() passes for
    // its parts.
    LMessagePtr<Update> u(Update::createFromAddressText(address.c_str(), 10 + n));
    auto e = u->addExecutionReportGroup();
    const CReportRow& r = script[n - 1];
    e->setClOrdID(r.clOrdID.c_str());
    if (!r.strOrderID.empty())
        e->setStrOrderID(r.strOrderID.c_str());
    e->setExecType(static_cast<uint8_t>(r.execType));
    e->setOrdStatus(static_cast<uint8_t>(r.ordStatus));
    orderTerms(*e, r, accountOf(address));
    extras(*e, r);
    e->closeGroup();
    return sealed(u);
}

// The first event is asked for at subscription (to refuse a bad address);
// script events start at 1.
template <typename Update>
std::function<Message(const std::string&, uint32_t)> scripted(std::vector<CReportRow> script)
{
    // The script is captured by value because the feed calls this function long after scripted()
    // has returned.
    return [script](const std::string& address, uint32_t n) {
        if (n == 0) {
            // This update has an address and no report group, so a receiver's orders don't change.
            LMessagePtr<Update> u(Update::createFromAddressText(address.c_str(), 0));
            return sealed(u);
        }
        return reportEvent<Update>(address, n, script);
    };
}

// ---- brokerage schedules: 600 bands in two parts, then one changed band.

void fillBands(CBrokerScheduleList& list, int from, int to)
{
    // Three bands share a schedule: band 4 is SCHED1 with order value 2000. The 600 bands make
    // SCHED0 to SCHED199, and the cut between the two parts, at band 300, falls between SCHED99
    // and SCHED100.
    for (int i = from; i < to; ++i) {
        auto e = list.addEntry();
        e->setBrokerageScheduleCode(("SCHED" + std::to_string(i / 3)).c_str());
        e->setSecurityType(1);
        e->setOrderValue(int64_t{1000} * (1 + i % 3));
        e->setCommissionRate(0.11f);
        e->setMinimumCommission(30);
        e->setAdminFee(0);
        e->setShortSortOrder(static_cast<uint16_t>(i / 3));
        e->setDescription("Standard");
        e->closeGroup();
    }
    list.closeGroup();
}

// ---- order books: orders of brokers 120, 7 and 9, with cross references and hidden volumes.

void fillOrders(COrdersList& list, int count)
{
    // Must keep three entries to match i % 3 below. Order 5 (i = 4) has price 1004, broker 7 and
    // cross reference "X4".
    static const uint16_t brokers[] = {120, 7, 9};
    for (int i = 0; i < count; ++i) {
        auto e = list.addEntry();
        // Ids start at 1 in each message, so the 100 orders of an update include ids 1 to 6 of the
        // snapshot.
        e->setOrderID(static_cast<uint32_t>(i + 1));
        e->setOrderPrice(1000 + i);
        e->setOrderVolume(100);
        e->setBrokerNumber(brokers[i % 3]);
        e->setCrossReference(("X" + std::to_string(i)).c_str());
        e->setUndisclosedVolume(500);
        e->setHiddenVolume(40);
        e->closeGroup();
    }
    list.closeGroup();
}

// ---- price history: bars of the period asked for (PriceHistoryPeriod, a day
// when none), the last one the current period's, each a walk of the
// security's simulated prices; one dilution event (factor 0.5) before the
// middle bar of the first part, dated and without a price (a closing price
// of 0x7FFFFFFF is the other mark the gateway knows, but shows as a price
// to a client that reads the answer raw).

constexpr uint16_t FIELD_PRICE_HISTORY_PERIOD = 8327;
constexpr int32_t DAY = 86400;

// The start of each of `count` periods up to now, oldest first; days skip
// the weekend.
std::vector<int32_t> periodStarts(int32_t period, int count)
{
    // The bars depend on the clock. The walk goes back from the start of the current period, in
    // UTC, and keeps going until it has `count` starts, so skipped days are made up with older
    // ones.
    const auto now = static_cast<int32_t>(::time(nullptr));
    std::vector<int32_t> starts;
    for (int32_t at = now - now % period; static_cast<int>(starts.size()) < count; at -= period) {
        // The 4 makes Sunday 0 and Saturday 6: day 0 gives 4, day 2 gives 6 and is skipped, day 3
        // gives 0 and is skipped. On a weekend the newest daily bar is therefore Friday's.
        const int weekday = static_cast<int>((at / DAY + 4) % 7); // 1970-01-01 was a Thursday
        // Periods shorter than a day keep their weekend bars.
        if (period < DAY || (weekday != 0 && weekday != 6))
            starts.push_back(at);
    }
    // The starts were collected newest first; the reversed copy puts them in the order the answer
    // needs.
    return {starts.rbegin(), starts.rend()};
}

void fillBar(CPriceHistItem& e, const std::string& quoteAddress, int32_t start, int32_t period)
{
    // Four steps of the walk a bar; the same bar always gives the same prices.
    const auto n = static_cast<uint32_t>(start / period) * 4u;
    const int32_t open = simPrice(quoteAddress, n), close = simPrice(quoteAddress, n + 3);
    // Open and close take part in the maximum, and in the minimum below, so a bar's high and low
    // enclose both.
    const int32_t high = std::max({open, close, simPrice(quoteAddress, n + 1), simPrice(quoteAddress, n + 2)});
    const int32_t low = std::min({open, close, simPrice(quoteAddress, n + 1), simPrice(quoteAddress, n + 2)});
    // Between 1 and 23, so a bar is never without trades. When n / 4 is 30, there are 1 + 7 = 8
    // trades and the volume is 100 * 8 * 3 = 2400.
    const uint32_t trades = 1 + (n / 4) % 23;
    e.setPriceDate(TTime(start));
    e.setOpeningPrice(open);
    e.setHighPrice(high);
    e.setLowPrice(low);
    e.setClosingPrice(close);
    // The mean of the four prices rather than a weighted one. It still lies between low and high,
    // as a reader would expect of it.
    e.setVWAP((open + high + low + close) / 4);
    e.setNumberOfTrades(trades);
    e.setTotalTradedVolume(uint64_t{100} * trades * (1 + (n / 4) % 7));
    e.setDilutionFactor(1.0f);
}

// Builds one part per call. Each call works out the starts for all parts * rows bars again and
// takes its own slice, so parts share nothing but the clock.
Message priceHistoryAnswer(const CWyvMessage& request, int part, int parts, int rows)
{
    LMessagePtr<CHistoricalPriceQryResp> r(
        CHistoricalPriceQryResp::createFromAddressText(request.getTransactionId(), request.getAddress(), 1, 0));
    uint32_t asked = 0;
    // A period from 1 second to 7 days is taken as asked; a missing, zero or longer one becomes a
    // day.
    const int32_t period = field::tryGet(request, FIELD_PRICE_HISTORY_PERIOD, asked) && asked > 0 && asked <= 7u * DAY
                               ? static_cast<int32_t>(asked)
                               : DAY;
    // The security's live quotes are those of its equity address.
    const std::string address = request.getAddress();
    // The item and the last piece of the address are kept and the middle replaced: "BHP.X.ASX"
    // becomes "BHP.EQ.ASX". An address without a dot gets ".ASX".
    const auto dot = address.rfind('.');
    const std::string quoteAddress =
        itemOf(address) + ".EQ" + (dot == std::string::npos ? std::string(".ASX") : address.substr(dot));
    // With rows = 0 this still asks for one start, but the loop below doesn't run and the answer
    // holds an empty, closed list.
    const std::vector<int32_t> starts = periodStarts(period, std::max(1, parts * rows));
    auto list = r->addPriceHist();
    for (int i = 0; i < rows; ++i) {
        const int32_t start = starts[static_cast<size_t>(part) * static_cast<size_t>(rows) + static_cast<size_t>(i)];
        // With 10 rows the event goes in before bar 5 and has that bar's date, so the first part
        // holds 11 entries. With one row, rows / 2 is 0 and it precedes the only bar.
        if (part == 0 && i == rows / 2) {
            auto dilution = list->addEntry();
            dilution->setPriceDate(TTime(start));
            dilution->setDilutionFactor(0.5f);
            dilution->closeGroup();
        }
        auto e = list->addEntry();
        fillBar(*e, quoteAddress, start, period);
        e->closeGroup();
    }
    list->closeGroup();
    if (parts > 1)
        r->setPartialResponse(partMark(part, parts), false);
    return sealed(r);
}

} // namespace

// A feed that may answer in several messages leaves its snapshot function null and sets `parts`;
// order-books does the opposite. wrap() in SimScenario.cpp tests `parts` to tell the two kinds
// apart, so set one of them for a new feed.
std::vector<CSimFeed> orderFeeds()
{
    std::vector<CSimFeed> feeds;
    CSimFeed holdings{CHoldingsQryReq::TYPE_ID, "holdings", nullptr, [](const std::string& address, uint32_t n) {
                          if (n == 0) {
                              LMessagePtr<CHoldingsUpd> u(CHoldingsUpd::createFromAddressText(address.c_str(), 0));
                              return sealed(u);
                          }
                          return holdingEvent(address, n);
                      }};
    holdings.parts = holdingSnapshot;
    feeds.push_back(holdings);

    CSimFeed views{
        COrderViewQryReq::TYPE_ID, "order-views", nullptr,
        [script = scripted<COrderViewUpd>({{"C9", "S9", '0', '0'}, {"R1", "", 'J', 'Z'}}),
         flow = scripted<COrderViewUpd>({{"N1", "SN1", '0', '0'}, {"N1", "SN1", 'F', '1'}, {"N1", "SN1", '4', '4'}})](
            const std::string& address, uint32_t n) {
            // streamViewEvent() is asked first, event 0 included; the two scripts here apply when
            // it has no event for the address.
            if (auto stream = streamViewEvent(address, n))
                return *stream;
            // An account starting "FLOW": one order's life, new, part filled, cancelled.
            if (itemOf(address).rfind("FLOW", 0) == 0)
                return flow(address, n);
            return script(address, n);
        }};
    views.parts = [](const CWyvMessage& request) {
        // Special snapshots also come first, so an address they cover never sees the table below.
        if (auto special = specialViewSnapshot(request))
            return *special;
        // Three parts, marked 0, 1 and 2. Order A1 is in two of them: new and without an order id
        // in the second, then as S1 with 500 of 1000 filled in the third, so the parts have to be
        // applied in order.
        return reportSnapshot<COrderViewQryResp>(
            request,
            {{{"B1", "S2", '0', '0'}}, {{"R1", "", 'L', '0'}, {"A1", "", '0', '0'}}, {{"A1", "S1", 'F', '1'}}});
    };
    feeds.push_back(views);

    CSimFeed fills{COrderFillQryReq::TYPE_ID, "fills", nullptr,
                   scripted<COrderFillUpd>({{"F3", "S3", 'F', '2'}, {"F4", "S4", 'F', '2'}})};
    // One part, hence no mark. F2 comes before F1, so the rows aren't in order of id.
    fills.parts = [](const CWyvMessage& request) {
        return reportSnapshot<COrderFillQryResp>(request, {{{"F2", "S2", 'F', '2'}, {"F1", "S1", 'F', '2'}}});
    };
    feeds.push_back(fills);

    // An order's audit trail and a link's orders: a snapshot of two parts,
    // then one update.
    CSimFeed audits{COrderAuditQryReq::TYPE_ID, "audits", nullptr, scripted<COrderAuditUpd>({{"U3", "S3", '5', '5'}})};
    // U1 and U2 are two records of the same order, S1, sent in separate parts.
    audits.parts = [](const CWyvMessage& request) {
        return reportSnapshot<COrderAuditQryResp>(request, {{{"U1", "S1", '0', '0'}}, {{"U2", "S1", '5', '5'}}});
    };
    feeds.push_back(audits);

    // An account starting "LINKS": two work orders with two linked orders
    // under the first, then the second linked order moves to the other work order.
    CSimFeed linked{CLinkedOrdersQryReq::TYPE_ID, "linked-orders", nullptr,
                    [script = scripted<CLinkedOrdersUpd>({{"L3", "S3", '0', '0'}}),
                     links = scripted<CLinkedOrdersUpd>({{"CR2", "CO2", '0', '0', "", "WR2"}})](
                        const std::string& address, uint32_t n) {
                        return itemOf(address).rfind("LINKS", 0) == 0 ? links(address, n) : script(address, n);
                    }};
    // The fifth value of a row is the work order's own id and the sixth the work order it is
    // linked to: WR1 fills the fifth and CR1 the sixth. The first part has the work orders, so
    // they arrive before the orders that refer to them.
    linked.parts = [](const CWyvMessage& request) {
        if (itemOf(request.getAddress()).rfind("LINKS", 0) == 0)
            return reportSnapshot<CLinkedOrdersQryResp>(
                request, {{{"WR1", "WO1", '0', '0', "WR1", "", "2"}, {"WR2", "WO2", '0', '0', "WR2", "", "2"}},
                          {{"CR1", "CO1", '0', '0', "", "WR1"}, {"CR2", "CO2", '0', '0', "", "WR1"}}});
        return reportSnapshot<CLinkedOrdersQryResp>(request, {{{"L1", "S1", '0', '0'}}, {{"L2", "S2", '0', '0'}}});
    };
    feeds.push_back(linked);

    // The second event gives K1, known from the snapshot, a new status; K3 and K4 are orders that
    // the snapshot didn't have.
    CSimFeed authorisations{
        COrderAuthorisationQryReq::TYPE_ID, "authorisations", nullptr,
        scripted<COrderAuthorisationUpd>({{"K3", "", '0', 'J'}, {"K1", "", '0', '4'}, {"K4", "", '0', 'e'}})};
    authorisations.parts = [](const CWyvMessage& request) {
        return reportSnapshot<COrderAuthorisationQryResp>(request, {{{"K1", "", '0', 'J'}, {"K2", "", '0', 'J'}}});
    };
    feeds.push_back(authorisations);

    CSimFeed schedules{
        CBrokerageScheduleQryReq::TYPE_ID, "schedules", nullptr, [](const std::string& address, uint32_t n) {
            // Event 0 isn't treated apart here: events 0 and 1 both send the changed band, passing
            // 5 and 6, above the 3 and 4 of the snapshot's parts. Event 2 ends the stream.
            if (n > 1)
                quiet();
            LMessagePtr<CBrokerageScheduleUpd> u(CBrokerageScheduleUpd::createFromAddressText(address.c_str(), 5 + n));
            auto e = u->addBrokerScheduleGroup();
            e->setBrokerageScheduleCode("SCHED0");
            e->setSecurityType(1);
            // Schedule code and order value are those of band 0, the first in the snapshot; its
            // commission rate goes from 0.11 to 0.2. Fields that this update doesn't set, such as
            // the minimum commission, are absent from it.
            e->setOrderValue(1000);
            e->setCommissionRate(0.2f);
            e->setShortSortOrder(0);
            e->closeGroup();
            return sealed(u);
        }};
    schedules.parts = [](const CWyvMessage& request) {
        if (auto special = specialSchedules(request))
            return *special;
        std::vector<Message> out;
        for (int p = 0; p < 2; ++p) {
            LMessagePtr<CBrokerageScheduleQryResp> r(CBrokerageScheduleQryResp::createFromAddressText(
                request.getTransactionId(), request.getAddress(), 1, static_cast<uint32_t>(3 + p)));
            fillBands(*r->addBrokerSchedules(), p * 300, p * 300 + 300);
            // The same marks that partMark() gives for the first and last of two parts.
            r->setPartialResponse(p == 0 ? 0 : 2, false);
            out.push_back(sealed(r));
        }
        return out;
    };
    feeds.push_back(schedules);

    feeds.push_back(
        {COrderBookFullQryReq::TYPE_ID, "order-books",
         [](const CWyvMessage& request) {
             LMessagePtr<COrderBookFullQryResp> r(
                 COrderBookFullQryResp::createFromAddressText(request.getTransactionId(), request.getAddress(), 1, 0));
             // Six orders fit in one message, so this feed uses the plain snapshot function. Its
             // event function has no last event: it answers any n with a full book of 100 orders.
             fillOrders(*r->addOrderBookList(), 6);
             return sealed(r);
         },
         [](const std::string& address, uint32_t n) {
             // 100 orders: more than the room of the type's own constructor.
             LMessagePtr<COrderBookFullUpd> u(buildMessage<COrderBookFullUpd>(20000, [&](COrderBookFullUpd* m) {
                 m->initFromAddressText(COrderBookFullUpd::getType(), address.c_str(), n);
             }));
             fillOrders(*u->addOrderBookList(), 100);
             return sealed(u);
         }});
    return feeds;
}

// An authorisation is taken as the broker gave it: an acceptance is
// accepted, anything else is not, with a text saying so.
Message authoriseAnswer(const CWyvMessage& request, int, int, int)
{
    LMessagePtr<COrderAuthoriseQryResp> r(
        COrderAuthoriseQryResp::createFromAddressText(request.getTransactionId(), request.getAddress(), 1, 0));
    uint8_t accepted = 0;
    // Accepted needs the field to be present with the value 1; a missing field or another value is
    // a refusal.
    const bool accept = field::tryGet(request, 8226, accepted) && accepted == 1;
    r->setAccepted(accept ? 1 : 0);
    if (!accept)
        r->setErrorMsg("Not accepted");
    return sealed(r);
}

// The part and row arguments are ignored by the first three answers, which are one message each;
// price history uses them. An answer to a number without a request class here is listed by that
// number.
std::vector<CSimQuery> orderQueries()
{
    return {{COrderAuthoriseQryReq::TYPE_ID, "authorise", authoriseAnswer},
            // Account searches (398): every search answers the user's accounts ACC1 and 123.
            {398, "accounts",
             [](const CWyvMessage& request, int, int, int) {
                 LMessagePtr<CSearchAccountQryResp> r(CSearchAccountQryResp::createFromAddressText(
                     request.getTransactionId(), request.getAddress(), 1, 0));
                 auto list = r->addUserAccountList();
                 // The search keys, surname and given name, make an account's name.
                 struct CAccount {
                     const char *id, *surname, *key1, *key2;
                 };
                 const CAccount accounts[] = {{"ACC1", "Smith", "SMITH", "ALICE"}, {"123", "Jones", "JONES", "BOB"}};
                 for (const auto& [id, surname, key1, key2] : accounts) {
                     auto e = list->addEntry();
                     e->setAccountID(id);
                     e->setSurname(surname);
                     e->setAccountSearchKey1(key1);
                     e->setAccountSearchKey2(key2);
                     // A schedule of the brokerage feed: an order request needs the account's.
                     e->setBrokerScheduleCode("SCHED0");
                     e->setWarrantsTrading('1'); // the service's flag character
                     e->closeGroup();
                 }
                 list->closeGroup();
                 r->setFullSnapshot(true);
                 return sealed(r);
             }},
            // Account links (8389): the two accounts the searches
            // answer, so the account aggregations and the orders of every
            // account have something to show.
            {8389, "account-links",
             [](const CWyvMessage& request, int, int, int) {
                 LMessagePtr<CAccountLinksQryResp> r(CAccountLinksQryResp::createFromAddressText(
                     request.getTransactionId(), request.getAddress(), 1, 0));
                 auto list = r->addAccountLinks();
                 for (const char* account : {"ACC1", "123"}) {
                     auto e = list->addEntry();
                     e->setAccountCode(account);
                     e->closeGroup();
                 }
                 list->closeGroup();
                 return sealed(r);
             }},
            {369, "price-history", priceHistoryAnswer}};
}

// Gives an empty string for request types other than the historical trade query.
std::string requestNote(const CWyvMessage& request)
{
    if (request.getTypeId() != CHistoricalTradeQryReq::TYPE_ID)
        return std::string();
    const CFieldValue v = request.findFieldValue(526);
    // The length is checked before load16() reads two bytes. A two-byte 120 gives
    // "MyBrokerNumber=120"; an absent field, or one of another length, gives "none".
    return v.data && v.length == 2 ? "MyBrokerNumber=" + std::to_string(wire::load16(v.data)) : "MyBrokerNumber=none";
}

} // namespace wyv::sim
