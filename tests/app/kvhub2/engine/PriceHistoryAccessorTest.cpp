// The price-history accessor over scripted feeds: which items each interval
// unit subscribes, intervals built from trades, stored history and the live
// security, the list and record events of a rebuild, the trade filters, the
// combined status with its completion notice, and the items given back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/kvhub2/items/market/CourseOfSales.h"
#include "app/kvhub2/items/market/PriceHistoryDataItems.h"
#include "app/kvhub2/items/market/StandardDataItems.h"
#include "app/kvhub2/engine/PriceHistoryAccessor.h"
#include "tests/app/kvhub2/support/EngineFixture.h"

namespace ulmar::test {
namespace {

using S = TDataItemStatus;

constexpr double Day = 46000;
constexpr double Second = 1.0 / 86400;

struct TLog {
    std::vector<std::string> Lines;
    void Attach(TPriceHistoryAccessor& a)
    {
        a.OnBeginChanges = [this](TAccessor&) { Lines.push_back("begin"); };
        a.OnEndChanges = [this](TAccessor&) { Lines.push_back("end"); };
        a.OnListChange = [this](TPriceHistoryAccessor&, TBasicListChangeType t, int i, int n) {
            Lines.push_back("list " + std::to_string(t) + " " + std::to_string(i) + " " + std::to_string(n));
        };
        a.OnRecChange = [this](TPriceHistoryAccessor&, int i) { Lines.push_back("rec " + std::to_string(i)); };
        a.SubscribeRefreshedEvent(MethodDelegate<&TLog::Refreshed>(this));
    }
    void Refreshed(TAccessor*) { Lines.push_back("refreshed"); }
    std::vector<std::string> Take() { return std::exchange(Lines, {}); }
};

TTradeRec Trade(std::uint32_t seq, double time, double price, std::int64_t volume = 100)
{
    TTradeRec t;
    t.TradeSequenceNumber = seq;
    t.TradeRecordType = trNew;
    t.DateTime = time;
    t.Price = price;
    t.Volume = volume;
    return t;
}

std::string Bar(const TPriceInterval& i)
{
    auto n = [](double v) {
        std::string s = std::to_string(std::lround(v * 100));
        return s;
    };
    return n(i.Open) + "/" + n(i.High) + "/" + n(i.Low) + "/" + n(i.Close) + "x" + std::to_string(i.Volume);
}

class PriceHistoryAccessorTest : public ::testing::Test, public TEngineFixture {
protected:
    PriceHistoryAccessorTest()
    {
        Services.Permissions().AsxEquitiesData = true;
        ServiceOnline(5);
        ServiceOnline(7);
        auto* list = Mgr.SubscribeDataItem(std::make_unique<TDataDefinition_Symbols>(3), false);
        Pass();
        auto m = std::make_unique<TDataMessage_Symbols>(NowDateTime());
        m->Symbols = std::make_unique<TSymbolsDataArray_WendrixOptionWarrant>();
        m->Symbols->SetWendrixSecurityAddress(m->Symbols->Append("BHP"), "BHP.EQ.ASX");
        m->ReplacementSnapshot = true;
        Raw->Send(list->Id(), std::move(m));
        Pass();
    }
    std::unique_ptr<TPriceHistoryAccessor> Open(TPriceHistoryIntervalUnit unit, int count, bool completedOnly = false)
    {
        auto a = std::make_unique<TPriceHistoryAccessor>(Services, Mgr);
        a->Symbol = "BHP";
        a->SymbolSourceId = 3;
        a->IntervalUnit = unit;
        a->IntervalCount = count;
        a->CompletedIntervalsOnly = completedOnly;
        a->TradeAttributeFilter = true;
        a->TradeAttributeMask = 3;
        a->TradeCodeFilter = true;
        Log.Attach(*a);
        a->Open(NowDateTime());
        Pass();
        return a;
    }
    void SendTrades(TPriceHistoryAccessor& a, std::vector<TTradeRec> trades)
    {
        auto m = std::make_unique<TDataMessage_Trades>(NowDateTime());
        m->Trades = std::move(trades);
        Raw->Send(a.Sales()->Id(), std::move(m));
        Pass();
    }
    // Daily (or intraday) bars: time, open, high, low, close, volume.
    struct TB {
        double Time;
        int O, H, L, C;
        std::int64_t V;
    };
    void SendBars(const TDataItem& item, const std::vector<TB>& bars)
    {
        auto m = std::make_unique<TDataMessage_PriceHistory>(NowDateTime());
        for (const TB& b : bars) {
            TExtraPriceHistoryBar x;
            x.DateTime = b.Time;
            x.Open = b.O * 10000LL;
            x.High = b.H * 10000LL;
            x.Low = b.L * 10000LL;
            x.Close = b.C * 10000LL;
            x.Volume = b.V;
            m->Bars.Append(x);
        }
        m->ReplacementSnapshot = true;
        Raw->Send(item.Id(), std::move(m));
        Pass();
    }
    static std::vector<std::string> Bars(const TPriceHistoryAccessor& a)
    {
        std::vector<std::string> out;
        out.reserve(static_cast<size_t>(a.Count()));
        for (int i = 0; i < a.Count(); ++i)
            out.push_back(Bar(a.Interval(i)));
        return out;
    }
    TLog Log;
};

TEST(PriceHistoryAccessorUnit, IntradayHistoryIsTheCoarsestGranularityThatDividesTheCount)
{
    struct TCase {
        int Count, Seconds;
    };
    for (const TCase& c : {TCase{1, 0}, TCase{30, 0}, TCase{90, 0}, TCase{60, 60}, TCase{120, 60}, TCase{600, 300},
                           TCase{2700, 900}, TCase{3600, 1800}, TCase{86400, 86400}, TCase{172800, 86400}})
        EXPECT_EQ(TPriceHistoryAccessor::IntradayHistorySeconds(c.Count), c.Seconds) << c.Count;
}

TEST_F(PriceHistoryAccessorTest, SecondIntervalsGatherTradesAndReportAdditionsOnce)
{
    auto a = Open(phiuSecond, 1);
    ASSERT_NE(a->Sales(), nullptr);
    EXPECT_EQ(a->History(), nullptr) << "no stored history below a minute";
    EXPECT_FALSE(a->IsComplete());
    Log.Take();
    const double t0 = Day + 0.5;
    std::vector<TTradeRec> five;
    five.reserve(5);
    for (int i = 0; i < 5; ++i)
        five.push_back(Trade(i + 1, t0 + i * Second, 10 + i));
    SendTrades(*a, five);
    EXPECT_EQ(Log.Take(), (std::vector<std::string>{"begin", "list 1 0 5", "refreshed", "end"}));
    EXPECT_EQ(a->State(), S::Synchronised);
    EXPECT_TRUE(a->IsComplete());
    EXPECT_EQ(a->Count(), 5);

    // A trade in the last second changes that interval only; filtered trades change nothing.
    TTradeRec flagged = Trade(7, t0 + 4 * Second, 99);
    flagged.TradeAttributes = {1};
    TTradeRec coded = Trade(8, t0 + 4 * Second, 1);
    coded.ConditionCodes = {7};
    TTradeRec ignored = Trade(9, t0 + 4 * Second, 1);
    ignored.TradeRecordType = trIgnore;
    SendTrades(*a, {Trade(6, t0 + 4.5 * Second, 20, 50), flagged, coded, ignored});
    EXPECT_EQ(Log.Take(), (std::vector<std::string>{"begin", "rec 4", "end"}));
    EXPECT_EQ(Bar(a->Interval(4)), "1400/2000/1400/2000x150");
    EXPECT_EQ(a->Interval(4).Origin, TIntervalOrigin::Trades);

    // A reversal cancels its trade: the interval goes back to the trade left.
    TTradeRec reversal = Trade(10, t0 + 5 * Second, 20, 50);
    reversal.TradeRecordType = trReversing;
    reversal.CancelledTradeSequenceNr = 6;
    SendTrades(*a, {reversal});
    EXPECT_EQ(Bar(a->Interval(4)), "1400/1400/1400/1400x100");
    EXPECT_EQ(Log.Take(), (std::vector<std::string>{"begin", "rec 4", "end"}));
    EXPECT_EQ(a->Count(), 5) << "a reversal makes no interval of its own";
}

TEST_F(PriceHistoryAccessorTest, TradeIntervalsAreOnePerTradeAndCompletedOnlyHidesTheOpenMinute)
{
    const double now = TDataItem_WendrixServiced::MachineTimeToUtc(NowDateTime());
    auto trades = Open(phiuTrade, 1, true);
    SendTrades(*trades, {Trade(1, now - 1, 10), Trade(2, now - 1, 11)});
    EXPECT_EQ(trades->Count(), 2) << "trades are never open";
    trades.reset();
    Pass();

    // A minute still running is built but not shown until it ends.
    auto minutes = Open(phiuSecond, 60, true);
    ASSERT_NE(minutes->History(), nullptr) << "whole minutes read the stored minute bars";
    SendTrades(*minutes, {Trade(3, now - 120 * Second, 10), Trade(4, now + 30 * Second, 12)});
    EXPECT_EQ(minutes->BuiltCount(), 2);
    ASSERT_EQ(minutes->Count(), 1);
    EXPECT_DOUBLE_EQ(minutes->Interval(0).Close, 10);
}

TEST_F(PriceHistoryAccessorTest, StoredMinuteBarsComeBeforeTheTradesAndAreRegrouped)
{
    auto a = Open(phiuSecond, 120);
    ASSERT_NE(a->History(), nullptr);
    const double m = 60 * Second;
    const double t0 = Day + 0.25; // a whole number of two-minute periods
    SendBars(*a->History(), {{t0, 10, 12, 9, 11, 100},
                             {t0 + m, 11, 14, 11, 13, 50},
                             {t0 + 2 * m, 13, 13, 8, 9, 10},
                             {t0 + 4 * m, 1, 1, 1, 1, 1}}); // the last is overtaken by the trades
    SendTrades(*a, {Trade(1, t0 + 4 * m + 5 * Second, 20, 7)});
    EXPECT_EQ(Bars(*a),
              (std::vector<std::string>{"1000/1400/900/1300x150", "1300/1300/800/900x10", "2000/2000/2000/2000x7"}));
    EXPECT_EQ(a->Interval(0).Origin, TIntervalOrigin::History);
    EXPECT_DOUBLE_EQ(a->Interval(1).DateTime, t0 + 2 * m);
    EXPECT_EQ(a->Interval(2).Origin, TIntervalOrigin::Trades);
    EXPECT_DOUBLE_EQ(a->ToMachineTime(2), TDataItem_WendrixServiced::UtcToMachineTime(t0 + 4 * m));
}

TEST_F(PriceHistoryAccessorTest, DailyBarsGroupByDayWeekMonthAndYear)
{
    // Monday 2019-12-30 is serial 43829; the days cross a week, a month and a year.
    const double monday = 43829;
    const std::vector<TB> days = {{monday - 3, 10, 11, 9, 10, 1},
                                  {monday, 10, 15, 10, 14, 2},
                                  {monday + 2, 14, 14, 12, 13, 4},
                                  {monday + 3, 13, 16, 13, 16, 8},
                                  {monday + 7, 16, 17, 15, 15, 16}};
    struct TCase {
        TPriceHistoryIntervalUnit Unit;
        int Count;
        std::vector<std::string> Bars;
        int Built;
    };
    for (const TCase& c : {
             TCase{phiuDay,
                   1,
                   {"1000/1100/900/1000x1", "1000/1500/1000/1400x2", "1400/1400/1200/1300x4", "1300/1600/1300/1600x8",
                    "1600/1700/1500/1500x16"},
                   5},
             TCase{phiuWeek, 1, {"1000/1100/900/1000x1", "1000/1600/1000/1600x14", "1600/1700/1500/1500x16"}, 3},
             TCase{phiuMonth, 1, {"1000/1500/900/1400x3", "1400/1700/1200/1500x28"}, 2},
             TCase{phiuYear, 1, {"1000/1500/900/1400x3", "1400/1700/1200/1500x28"}, 2},
             // 2000 to 2099 in one: still open, so not shown.
             TCase{phiuYear, 100, {}, 1},
         }) {
        SCOPED_TRACE(int(c.Unit) * 100 + c.Count);
        auto a = Open(c.Unit, c.Count, true);
        ASSERT_NE(a->History(), nullptr);
        EXPECT_EQ(a->Sales(), nullptr);
        EXPECT_EQ(a->Security(), nullptr) << "no live day for completed intervals only";
        EXPECT_EQ(a->History()->IntervalUnit(), phiDay);
        SendBars(*a->History(), days);
        EXPECT_EQ(Bars(*a), c.Bars);
        EXPECT_EQ(a->BuiltCount(), c.Built);
        EXPECT_EQ(a->State(), S::Synchronised);
        a.reset();
        Pass();
    }
}

TEST_F(PriceHistoryAccessorTest, TheLiveSecurityExtendsTodayAndErrorsShowWithTheirText)
{
    auto a = Open(phiuDay, 1);
    ASSERT_NE(a->Security(), nullptr) << "ASX is rooted: the live day is followed";
    EXPECT_EQ(a->RootSymbolSourceId(), 1);
    const double today = std::floor(a->Security()->ServiceNow());
    SendBars(*a->History(), {{today - 1, 10, 11, 9, 10, 5}, {today, 1, 1, 1, 1, 1}});
    EXPECT_FALSE(a->IsComplete()) << "the security is not synchronised yet";
    auto m = std::make_unique<TDataMessage_Security>(NowDateTime());
    m->Assign(siOpen, 10.5);
    m->Assign(siHigh, 12.0);
    m->Assign(siLow, 10.0);
    m->Assign(siLast, 11.5);
    m->Assign(siVolume, std::int64_t{900});
    Log.Take();
    Raw->Send(a->Security()->Id(), std::move(m));
    Pass();
    EXPECT_EQ(Bars(*a), (std::vector<std::string>{"1000/1100/900/1000x5", "1050/1200/1000/1150x900"}));
    EXPECT_EQ(a->Interval(1).Origin, TIntervalOrigin::Security);
    EXPECT_EQ(Log.Take(), (std::vector<std::string>{"begin", "rec 1", "refreshed", "end"}));
    EXPECT_EQ(a->WendrixServiceId(), 5);

    auto error = std::make_unique<TDataMessage_PriceHistory>(NowDateTime());
    error->SetErrorCode(3, "No data", false);
    Raw->Send(a->History()->Id(), std::move(error));
    Pass();
    EXPECT_EQ(a->State(), S::Error);
    EXPECT_EQ(a->ErrorText(), "No data");
}

TEST_F(PriceHistoryAccessorTest, FreeingTheAccessorGivesItsItemsBack)
{
    auto a = Open(phiuSecond, 60);
    const std::int64_t sales = a->Sales()->Id();
    ASSERT_EQ(a->Sales()->UsageCount(), 1);
    auto* shared = Mgr.SubscribeDataItem(std::make_unique<TDataDefinition_Sales>("BHP", 3, 0, -1), false);
    ASSERT_EQ(shared->Id(), sales);
    EXPECT_EQ(shared->UsageCount(), 2);
    a.reset();
    Pass();
    EXPECT_EQ(shared->UsageCount(), 1);
    Mgr.UnsubscribeDataItem(*shared);
    Pass();
}

} // namespace
} // namespace ulmar::test
