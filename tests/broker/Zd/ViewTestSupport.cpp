/*
 * Builds filter rules and records for the view tests and carries the views' delayed work to its
 * end. A rule starts zeroed and then opens what would narrow the result: id fields get -1, include
 * flags get 1. Refresh pumps messages until no view's timer runs; after it the notified row counts
 * lie in FSeen, where Notified picks them out by handle, and RowIds reads the rows through the
 * library's own calls. FillEverything builds on FillWorld and ends by forgetting the notices that
 * the filling caused.
 */
#include "tests/broker/Zd/ViewTestSupport.h"

#include <chrono>

namespace zdtest {

TOrderFRRules AllOrders()
{
    TOrderFRRules r{};
    // The -1 stands for no particular id. The zero that {} leaves would not say the same, so a new
    // id field in the rules needs a line here as well.
    r.OrderId = r.UserId = r.InstrumentId = -1;
    // memset writes 1 into each byte, which makes each flag exactly 1 only while the elements are
    // one byte wide.
    std::memset(r.Types, 1, sizeof r.Types);
    r.IncludeBuy = r.IncludeOthers = 1;
    return r;
}

TPositionFRRules AllPositions()
{
    TPositionFRRules r{};
    r.PositionId = r.UserId = -1;
    r.IncludeCash = r.IncludeOthers = 1;
    return r;
}

TTicketFRRules AllTickets()
{
    TTicketFRRules r{};
    r.TicketId = r.UserId = r.OrderId = -1;
    r.IncludeSwap = r.IncludeOthers = 1;
    return r;
}

TCompositeFRRules AllPositionsAndTickets()
{
    TCompositeFRRules r{};
    r.PositionId = r.TicketId = r.UserId = r.OrderId = -1;
    r.IncludeCash = r.IncludeOtherPositions = r.IncludeSwap = r.IncludeOtherTickets = 1;
    return r;
}

TAggregateOrderFRRules AllAggregateOrders()
{
    TAggregateOrderFRRules r{};
    r.AggregateOrderId = r.UserId = -1;
    r.IncludeWorking = r.IncludeOthers = 1;
    return r;
}

TFMPositionFRRules AllFMPositions()
{
    TFMPositionFRRules r{};
    r.PositionId = -1;
    r.IncludeCash = r.IncludeNonCash = 1;
    return r;
}

TInstrumentFRRules AllInstruments()
{
    TInstrumentFRRules r{};
    r.InstrumentId = -1;
    r.IncludeType1 = r.IncludeType2 = r.IncludeType3 = r.IncludeInPortfolio = r.IncludeOutOfPortfolio = 1;
    return r;
}

TUserFRRules AllUsers()
{
    TUserFRRules r{};
    r.IncludeTradesForOthers = r.IncludeOwnTrades = r.IncludeOnline = r.IncludeOffline = 1;
    std::memset(r.IncludeUserTypes, 1, sizeof r.IncludeUserTypes);
    return r;
}

TOffsetOrderFRRules AllOffsetOrders()
{
    TOffsetOrderFRRules r{};
    r.OffsetOrderId = -1;
    // A negative time and a negative limit leave the result open at the early end and unlimited in
    // rows.
    r.EarliestTime = -1.0;
    r.RowLimit = -1;
    return r;
}

ZdIRaq RaqRecord(std::uint32_t id, std::uint32_t account, std::uint32_t instrument)
{
    ZdIRaq r{};
    r.RaqId = id;
    r.InstrumentId = instrument;
    r.AccountId = account;
    r.Status = 1;
    r.Side = 1;
    r.LotsQty = 1;
    r.LotSize = 1000;
    return r;
}

ZdIAggregateOrder AggregateOrder(std::uint32_t id, std::uint32_t account, std::uint32_t status)
{
    ZdIAggregateOrder a{};
    a.AggregateOrderId = id;
    a.AccountId = account;
    a.Status = status;
    // Instrument 10, like account 100 in the builders below, is the one FillWorld creates, so
    // these records refer to something that exists after it.
    a.InstrumentId = 10;
    a.Side = 1;
    return a;
}

ZdIFMPositionRecord FMPosition(std::int32_t id, std::int32_t instrument, double amount, std::uint8_t cash)
{
    ZdIFMPositionRecord r{};
    r.PositionId = id;
    r.AccountId = 100;
    r.UserId = r.OwnerId = 1;
    r.InstrumentId = instrument;
    r.Amount = amount;
    r.CashFlag = cash;
    return r;
}

ZdIOffsetOrder OffsetOrder(std::uint32_t id, std::uint32_t counterparty, std::int64_t timeMs, std::int32_t version)
{
    ZdIOffsetOrder r{};
    r.OffsetOrderId = id;
    r.AccountId = 100;
    r.InstrumentId = 10;
    r.Side = 1;
    r.CounterpartyId = counterparty;
    // The 64-bit time is split into two words: 1000 gives low 1000 and high 0, while 4294967301
    // gives low 5 and high 1. The cast to unsigned before the shift keeps the sign bit of a
    // negative time from spreading.
    r.TimeLow = static_cast<std::uint32_t>(timeMs);
    r.TimeHigh = static_cast<std::uint32_t>(static_cast<std::uint64_t>(timeMs) >> 32);
    r.UserId = 1;
    r.Status = 1;
    r.Version = version;
    return r;
}

ZdIOffsetPosition OffsetPosition(std::uint32_t counterparty, std::uint32_t instrument, std::uint32_t account,
                                 double amount, double value, std::int64_t version)
{
    // The values are matched to fields by position, so this depends on the order in which the
    // record declares them.
    return ZdIOffsetPosition{counterparty, instrument, account, amount, value, version};
}

ZdICounterparty Counterparty(std::uint32_t id, const char* name)
{
    ZdICounterparty c{};
    c.CounterpartyId = id;
    c.CounterpartyName.Assign(W(name));
    return c;
}

ZdINotionalAccount NotionalAccount(std::uint32_t id, const char* name)
{
    ZdINotionalAccount n{};
    n.NAId = id;
    n.NAName.Assign(W(name));
    n.NAName2.Assign(W(name));
    return n;
}

ZdIGroup Group(std::uint32_t id, const char* name)
{
    ZdIGroup g{};
    g.GroupId = id;
    g.GroupName2.Assign(W(name));
    return g;
}

ZdICurrency Currency(std::uint32_t id, const char* symbol)
{
    ZdICurrency c{};
    c.CurrencyId = id;
    c.CurrencySymbol.Assign(W(symbol));
    c.CurrencyName.Assign(W(symbol));
    return c;
}

ZdIOHRequest HistoryRequest(std::uint32_t id, std::uint32_t orderType)
{
    ZdIOHRequest r{};
    r.RequestId = id;
    r.AccountId = 100;
    r.InstrumentId = 10;
    r.Side = 1;
    r.LotsQty = 1;
    r.LotSize = 1000;
    r.OrderType = orderType;
    return r;
}

// Alternates between pumping messages and looking for a view whose timer still runs. Timers fire
// through the pump, so waiting without it would not finish.
void TZdViewTest::Refresh()
{
    using Clock = std::chrono::steady_clock;
    // The limit keeps a timer that restarts forever from hanging the run. When it passes, the
    // method returns without reporting a failure, and the caller's own checks have to show it.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    for (;;) {
        winmsg::PumpMessages();
        bool pending = false;
        Library().FRManager->ForEach([&](TFRManagerRecord* r) {
            if (r->View != nullptr && r->View->TimerRunning())
                pending = true;
        });
        if (!pending || Clock::now() > deadline)
            break;
        // Waits up to a millisecond for messages, so the loop does not spin while a refresh delay
        // runs.
        winmsg::PumpMessages(std::chrono::milliseconds(1));
    }
    // The last timer may have posted notices after its turn in the pump; this round delivers them.
    winmsg::PumpMessages();
}

std::vector<std::int32_t> TZdViewTest::Notified(std::int32_t handle)
{
    std::vector<std::int32_t> counts;
    // The predicate collects while it selects. Matching notices leave FSeen, and those for other
    // handles or messages stay for a later call.
    std::erase_if(FSeen, [&](const TNotice& n) {
        if (n.Message != kViewMessage || n.WParam != handle)
            return false;
        counts.push_back(n.LParam);
        return true;
    });
    return counts;
}

std::vector<std::int32_t> TZdViewTest::RowIds(std::int32_t handle)
{
    std::vector<std::int32_t> ids;
    for (std::int32_t i = 0; i < ZdAPI_FR_COMMON_GetFRCount(handle); ++i) {
        const void* row = ZdAPI_FR_COMMON_GetFRData(handle, i);
        std::int32_t id = -1;
        // The row comes as an untyped address with no promise of alignment, so its first four
        // bytes are copied out instead of being read through a pointer.
        if (row != nullptr)
            std::memcpy(&id, row, sizeof id);
        ids.push_back(id);
    }
    return ids;
}

void TZdViewTest::FillEverything()
{
    FillWorld();
    // Instruments and accounts come before the positions, tickets and orders that name them by id.
    ZdIInstrument second = Instrument(11, "GBP/USD");
    ZdAPI_PD_UpdateInstrument(&second);
    // The list repeats account 100 from FillWorld beside the new account 200, so it holds both
    // whether a fill adds to the accounts or replaces them.
    ZdIUserAccountRecord accounts[2] = {UserAccount(1, 100, 1, 1, "alice"), UserAccount(2, 200, 2, 2, "bob")};
    ZdAPI_PD_FillAccounts(accounts, 2);
    ZdIPositionRecord position = Position(1, 100, 1, 10, 1000, 1200, 1);
    ZdAPI_PD_FillPositions(&position, 1);
    ZdITicketRecord ticket = Ticket(1, 100, 10, 5, 1.2, 1);
    ZdAPI_PD_FillTickets(&ticket, 1);
    ZdIOrder order = Order(1, 100, 10, 1, 2, 1);
    ZdAPI_PD_FillOrders(&order, 1);
    ZdIRaq raq = RaqRecord(1, 100, 10);
    ZdAPI_PD_FillRaqs(&raq, 1);
    ZdIFMPositionRecord fm = FMPosition(1, 10, 100);
    ZdAPI_PD_FillFMPositions(&fm, 1, u"manager");
    ZdIAggregateOrder aggregate = AggregateOrder(1, 100, 2);
    ZdAPI_PD_FillAggregateOrders(&aggregate, 1);
    ZdICounterparty counterparty = Counterparty(1, "Bank");
    ZdAPI_PD_FillCounterParties(&counterparty, 1);
    ZdIOffsetOrder offsetOrder = OffsetOrder(1, 1, 1000, 1);
    ZdAPI_PD_FillOffsetOrders(&offsetOrder, 1);
    ZdIOffsetPosition offsetPosition = OffsetPosition(1, 10, 100, 500, 600, 1);
    ZdAPI_PD_FillOffsetPositions(&offsetPosition, 1);
    ZdINotionalAccount na = NotionalAccount(1, "Notional");
    ZdAPI_PD_FillNotionalAccounts(&na, 1);
    ZdIGroup group = Group(1, "Group");
    ZdAPI_PD_FillGroups(&group, 1);
    ZdIOHRequest history = HistoryRequest(1);
    ZdAPI_PD_CreateOHRecord(&history);
    Forget();
}

} // namespace zdtest
