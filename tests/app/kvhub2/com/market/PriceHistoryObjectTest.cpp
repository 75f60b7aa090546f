// The price-history object over its accessor and the items the accessor
// subscribes: daily bars from the stored history, one-second intervals from
// trades (one addition for a message of new intervals, the open interval
// hidden when asked), the record's cursor and time setting, and what stays
// after Unsubscribe.
#include <cmath>
#include <tuple>
#include <vector>

#include "app/kvhub2/com/market/KvPriceHistoryUnit.h"
#include "app/kvhub2/engine/PriceHistoryAccessor.h"
#include "app/kvhub2/model/MarketDataMessages.h"
#include "tests/app/kvhub2/com/support/KvObjectFixture.h"
#include "tests/app/kvhub2/com/support/KvSink.h"

using namespace kvcom;
using namespace kvtest;

namespace kvtest {
void DeliverBars(ulmar::TPriceHistoryAccessor* accessor, const std::vector<ulmar::TExtraPriceHistoryBar>& bars);
void DeliverTrades(ulmar::TPriceHistoryAccessor* accessor, const std::vector<std::tuple<double, double, int>>& trades);
} // namespace kvtest

namespace {

// Builds a bar around its close: open 0.1 below, high 0.2 above and low 0.2 below, in
// ten-thousandths. A close of 12 gives 119000, 122000, 118000 and 120000. The products are rounded
// because a binary fraction can land just under the whole number, where plain truncation would
// lose one unit.
ulmar::TExtraPriceHistoryBar bar(double date, double close)
{
    ulmar::TExtraPriceHistoryBar b;
    b.DateTime = date;
    b.Open = std::llround((close - 0.1) * 10000);
    b.High = std::llround((close + 0.2) * 10000);
    b.Low = std::llround((close - 0.2) * 10000);
    b.Close = std::llround(close * 10000);
    b.Volume = 1000;
    return b;
}

class KvPriceHistoryObject : public KvObjectFixture {
protected:
    // Takes the unit as a plain integer so that a test can pass one that does not exist. Both a
    // failed call and a missing object give null, so callers check the pointer before use. The
    // caller owns the returned reference.
    kvtlb::IKvPriceHistory* Subscribe(std::int32_t unit, std::int32_t count, bool completedOnly = false,
                                      bool queryOnly = false)
    {
        com::BSTR symbol = com::bstrFrom(u"BHP");
        com::IDispatch* d = nullptr;
        const com::HRESULT hr = Connection->SubscribePriceHistory(
            symbol, kvtlb::kvSymbolSourceId_Asx, kvtlb::kvHistoryIntervalUnit(unit), count, 0, 0, 100,
            com::VARIANT_FALSE, KvBool(completedOnly), KvBool(queryOnly), &d);
        // The caller of a COM method keeps ownership of its input strings, so the symbol is freed
        // here whether or not the call succeeded.
        com::SysFreeString(symbol);
        if (com::FAILED(hr) || !d)
            return nullptr;
        auto* h = as<kvtlb::IKvPriceHistory>(d);
        d->Release();
        return h;
    }
    static ulmar::TPriceHistoryAccessor* Accessor(kvtlb::IKvPriceHistory* h)
    {
        return static_cast<TKvPriceHistory*>(h)->Accessor();
    }
    static int Count(kvtlb::IKvPriceHistory* h)
    {
        // Starts at -1 so that a getter that wrote nothing cannot pass for an empty history.
        com::LONG n = -1;
        EXPECT_EQ(h->get_Count(&n), com::S_OK);
        return n;
    }
    static kvtlb::IKvPriceHistoryRec* Rec(kvtlb::IKvPriceHistory* h, int idx)
    {
        kvtlb::IKvPriceHistoryRec* r = nullptr;
        EXPECT_EQ(h->get_Recs(idx, &r), com::S_OK);
        return r;
    }
    static bool Step(com::HRESULT (kvtlb::IKvPriceHistoryRec::*m)(com::VARIANT_BOOL*), kvtlb::IKvPriceHistoryRec* r)
    {
        // Starts at 7, which is neither of the two VARIANT_BOOL values. A step that wrote nothing
        // would read as true, and the tests that expect false would catch it.
        com::VARIANT_BOOL v = 7;
        EXPECT_EQ((r->*m)(&v), com::S_OK);
        return v != com::VARIANT_FALSE;
    }
    static int Index(kvtlb::IKvPriceHistoryRec* r)
    {
        // Starts at -99 because -1 is a real position, the one before the first record.
        com::LONG i = -99;
        r->get_Index(&i);
        return i;
    }
};

TEST_F(KvPriceHistoryObject, AnUnknownUnitGivesDailyBarsThatRecordsWalkUnconverted)
{
    // Unit 9 is no unit: daily intervals; query-only or not, the same.
    auto* h = Subscribe(9, 1, false, true);
    ASSERT_NE(h, nullptr);
    kvtlb::kvHistoryIntervalUnit unit{};
    // The unknown unit is replaced, not stored: the object reads back Day instead of 9.
    h->get_IntervalUnit(&unit);
    EXPECT_EQ(unit, kvtlb::kvHistoryIntervalUnit_Day);
    kvtlb::kvDataItemType type{};
    h->get_DataItemType(&type);
    EXPECT_EQ(type, kvtlb::kvDataItemType_PriceHistory);
    // Both values start at -1, so the zeros expected below must have been written by the getters.
    com::LONG negative = -1;
    com::DATE changed = -1;
    h->get_NegativeCapacity(&negative);
    h->get_ChangedTime(&changed);
    EXPECT_EQ(negative, 0);
    EXPECT_EQ(changed, 0);
    kvtlb::kvExtServiceId realTime{};
    h->get_RealTimeWendrixServiceId(&realTime);
    EXPECT_EQ(realTime, kvtlb::kvExtServiceId_Unknown);
    ASSERT_NE(Accessor(h)->History(), nullptr);

    TKvSink sink;
    const com::DWORD cookie = sink.Advise(h, kvtlb::DIID_IKvPriceHistoryEvents);
    // The bars are stamped at midday, so that the test can see whether a record answers the bar's
    // own time or the start of its day.
    DeliverBars(Accessor(h), {bar(46000.5, 10), bar(46001.5, 11), bar(46002.5, 12)});
    ASSERT_EQ(Count(h), 3);
    ASSERT_GE(sink.Events.size(), 2u);
    // Event 205 opens the update and 206 closes it, with the change event between them.
    EXPECT_EQ(sink.Events.front().Id, 205);
    EXPECT_EQ(sink.Events.back().Id, 206);
    // Three bars in one delivery make one addition, not three. Its last two numbers are the first
    // index and the count: from 0, 3 intervals.
    ASSERT_EQ(sink.Count(203), 1);
    for (const auto& e : sink.Events)
        if (e.Id == 203) {
            EXPECT_EQ(e.Ints, (std::vector<long long>{1, kvtlb::kvListChangeType_AfterAdd, 0, 3}));
        }
    // Local on the owner: a daily record answers its day's start unconverted.
    // Local on the owner: a daily record still answers the time as held.
    h->put_TimezoneConversion(kvtlb::kvTimezoneConversion_Local);
    auto* rec = Rec(h, 2);
    com::DATE when = 0;
    rec->get_DateTime(&when);
    // The bar came in at 46002.5 and the record answers 46002, so the half day is gone. Local
    // conversion has not shifted the value either.
    EXPECT_EQ(when, 46002);
    double close = 0;
    rec->get_Close(&close);
    EXPECT_DOUBLE_EQ(close, 12);
    com::VARIANT v{};
    com::VariantInit(&v);
    // The variant is reused for the next calls without being cleared. That works here because a
    // double, a date and a null own no memory; a text value would have to be cleared first.
    EXPECT_EQ(rec->get_Values(kvtlb::kvField_High, &v), com::S_OK);
    EXPECT_EQ(v.vt, com::VT_R8);
    EXPECT_DOUBLE_EQ(v.dblVal, 12.2);
    EXPECT_EQ(rec->get_Values(kvtlb::kvField_DateTime, &v), com::S_OK);
    EXPECT_EQ(v.vt, com::VT_DATE);
    // A field that price records do not have is no error in Values: the call succeeds and the
    // variant comes back as null.
    EXPECT_EQ(rec->get_Values(kvtlb::kvField_Symbol, &v), com::S_OK);
    EXPECT_EQ(v.vt, com::VT_NULL);
    com::VARIANT_BOOL has = com::VARIANT_FALSE;
    rec->HasValue(kvtlb::kvField_Open, &has);
    EXPECT_EQ(has, com::VARIANT_TRUE);
    com::LONG fields = 0;
    rec->get_FieldCount(&fields);
    EXPECT_EQ(fields, 6);

    // The cursor: Next from the last ends past it; Prev comes back; BOF := anything goes before the first.
    EXPECT_FALSE(Step(&kvtlb::IKvPriceHistoryRec::Next, rec));
    // There are three records, so index 3 is the place just past the last. Next moved there and
    // returned false, because no record stands at that place.
    EXPECT_EQ(Index(rec), 3);
    EXPECT_TRUE(Step(&kvtlb::IKvPriceHistoryRec::get_EOF, rec));
    EXPECT_FALSE(Step(&kvtlb::IKvPriceHistoryRec::Next, rec));
    // Another Next stays at 3 and does not count on to 4. That is why a single Prev is enough to
    // get back to the last record.
    EXPECT_EQ(Index(rec), 3);
    EXPECT_TRUE(Step(&kvtlb::IKvPriceHistoryRec::Prev, rec));
    EXPECT_EQ(Index(rec), 2);
    rec->put_BOF(com::VARIANT_FALSE);
    // Writing false still moves the cursor, as the assignment itself is the command. Position -1
    // is before the first record, and Prev cannot go lower.
    EXPECT_EQ(Index(rec), -1);
    EXPECT_FALSE(Step(&kvtlb::IKvPriceHistoryRec::Prev, rec));
    rec->put_EOF(com::VARIANT_FALSE);
    EXPECT_EQ(Index(rec), 3);
    rec->Release();
    // The sink is taken off while the object is still held, as Unadvise needs the live object and
    // the cookie from Advise.
    sink.Unadvise(h, kvtlb::DIID_IKvPriceHistoryEvents, cookie);
    h->Release();
}

TEST_F(KvPriceHistoryObject, DailyBarsGroupIntoDaysWeeksMonthsAndYearsOfTheirCount)
{
    // Tue 2025-12-09, Wed 12-10, Mon 12-15, Thu 2026-01-01, Fri 01-02.
    const std::vector<ulmar::TExtraPriceHistoryBar> bars = {bar(46000, 10), bar(46001, 11), bar(46006, 12),
                                                            bar(46023, 13), bar(46024, 14)};
    struct Case {
        std::int32_t Unit, Count;
        std::vector<double> Closes; // of each interval, in order
        std::vector<double> Volumes;
    };
    // Each bar has a volume of 1000, so a volume tells how many bars an interval took in. With
    // two-day intervals 46000 and 46001 fall together, while 46023 and 46024 do not: the pairs
    // start on even day numbers, not at the first bar or at neighbouring bars. The first week
    // takes the 9th and 10th, and the last week takes Thursday and Friday. December's three bars
    // give 3000 and January's two give 2000, for months and years alike.
    const Case cases[] = {
        {kvtlb::kvHistoryIntervalUnit_Day, 1, {10, 11, 12, 13, 14}, {1000, 1000, 1000, 1000, 1000}},
        {kvtlb::kvHistoryIntervalUnit_Day, 2, {11, 12, 13, 14}, {2000, 1000, 1000, 1000}},
        {kvtlb::kvHistoryIntervalUnit_Week, 1, {11, 12, 14}, {2000, 1000, 2000}},
        {kvtlb::kvHistoryIntervalUnit_Month, 1, {12, 14}, {3000, 2000}},
        {kvtlb::kvHistoryIntervalUnit_Year, 1, {12, 14}, {3000, 2000}},
    };
    for (const Case& c : cases) {
        // Names the unit and count in a failure, since all cases run through the same checks.
        SCOPED_TRACE(std::to_string(c.Unit) + " x" + std::to_string(c.Count));
        auto* h = Subscribe(c.Unit, c.Count); // the live security has no values: the stored days alone
        ASSERT_NE(h, nullptr);
        DeliverBars(Accessor(h), bars);
        ASSERT_EQ(Count(h), static_cast<int>(c.Closes.size()));
        for (int i = 0; i < Count(h); ++i) {
            auto* rec = Rec(h, i);
            double close = 0, volume = 0, open = 0, high = 0;
            rec->get_Close(&close);
            rec->get_Volume(&volume);
            rec->get_Open(&open);
            rec->get_High(&high);
            EXPECT_DOUBLE_EQ(close, c.Closes[static_cast<std::size_t>(i)]);
            EXPECT_DOUBLE_EQ(volume, c.Volumes[static_cast<std::size_t>(i)]);
            // This holds because the closes rise from bar to bar, so the last bar of an interval
            // supplies both its close and its high. Bars in another order would break the check.
            EXPECT_DOUBLE_EQ(high, close + 0.2);
            // Only a bound, as the open comes from the interval's first bar: the first week opens
            // at 9.9 and closes at 11.
            EXPECT_LE(open, close);
            rec->Release();
        }
        h->Release();
    }
}

TEST_F(KvPriceHistoryObject, OneMessageOfTradesInNewSecondsIsOneAdditionAndFilteredTradesMakeNoInterval)
{
    auto* h = Subscribe(kvtlb::kvHistoryIntervalUnit_Second, 1);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(Accessor(h)->Sales(), nullptr);
    EXPECT_EQ(Accessor(h)->History(), nullptr); // one second is no multiple of a minute
    TKvSink sink;
    const com::DWORD cookie = sink.Advise(h, kvtlb::DIID_IKvPriceHistoryEvents);
    // Times are counted in days, so one second is 1/86400.
    const double t0 = 46000.5, s = 1.0 / 86400;
    // Attribute 1 meets the fixed mask: that trade is skipped.
    DeliverTrades(Accessor(h), {{t0, 10, -1},
                                {t0 + 1 * s, 11, -1},
                                {t0 + 2 * s, 12, -1},
                                {t0 + 3 * s, 99, 1},
                                {t0 + 4 * s, 13, -1},
                                {t0 + 5 * s, 14, 4}});
    // Six trades make five intervals. The skipped trade at second 3 leaves no empty interval
    // behind, so indexes 0 to 4 stand for seconds 0, 1, 2, 4 and 5. The trade with attribute 4
    // counts.
    ASSERT_EQ(Count(h), 5);
    EXPECT_EQ(sink.Count(205), 1);
    EXPECT_EQ(sink.Count(206), 1);
    // One message that opens five intervals is announced as one addition, from index 0 with a
    // count of 5.
    ASSERT_EQ(sink.Count(203), 1);
    for (const auto& e : sink.Events)
        if (e.Id == 203) {
            EXPECT_EQ(e.Ints, (std::vector<long long>{1, kvtlb::kvListChangeType_AfterAdd, 0, 5}));
        }

    // A trade in the last second changes that interval alone.
    sink.Events.clear();
    // A quarter of a second after the last trade is still the same second. The interval is updated
    // in place: event 204 comes instead of 203, and the count stays at 5.
    DeliverTrades(Accessor(h), {{t0 + 5 * s + s / 4, 15, -1}});
    EXPECT_EQ(Count(h), 5);
    EXPECT_EQ(sink.Count(203), 0);
    ASSERT_EQ(sink.Count(204), 1);
    auto* rec = Rec(h, 4);
    double high = 0, volume = 0;
    rec->get_High(&high);
    rec->get_Volume(&volume);
    EXPECT_DOUBLE_EQ(high, 15);
    // The volume covers both trades of that second, 100 each, and the high moved from 14 to 15.
    EXPECT_DOUBLE_EQ(volume, 200);
    rec->Release();
    sink.Unadvise(h, kvtlb::DIID_IKvPriceHistoryEvents, cookie);
    h->Release();
}

TEST_F(KvPriceHistoryObject, CompletedIntervalsOnlyHidesTheIntervalStillOpen)
{
    auto* h = Subscribe(kvtlb::kvHistoryIntervalUnit_Second, 3600, true);
    ASSERT_NE(h, nullptr);
    // Whether an interval is still open depends on the clock, so this test needs the real time and
    // not a fixed date. An hourly interval that holds a trade from two hours ago ended at least an
    // hour ago, wherever in the hour the test runs.
    const double now = ulmar::NowDateTime();
    // One trade two hours ago, one now: the current hour is still open.
    DeliverTrades(Accessor(h), {{now - 2.0 / 24, 10, -1}, {now, 11, -1}});
    EXPECT_EQ(Count(h), 1);
    auto* rec = Rec(h, 0);
    double close = 0;
    rec->get_Close(&close);
    EXPECT_DOUBLE_EQ(close, 10);
    rec->Release();
    h->Release();
}

TEST_F(KvPriceHistoryObject, AfterUnsubscribeRecordsFailAndTheMembersThatReadTheAccessorFail)
{
    auto* h = Subscribe(kvtlb::kvHistoryIntervalUnit_Day, 1);
    ASSERT_NE(h, nullptr);
    DeliverBars(Accessor(h), {bar(46000.5, 10)});
    // The record is taken before Unsubscribe and kept, to see how it answers once the history
    // behind it has gone.
    auto* rec = Rec(h, 0);
    EXPECT_EQ(h->Unsubscribe(), com::S_OK);
    com::VARIANT_BOOL subscribed = com::VARIANT_TRUE;
    h->get_Subscribed(&subscribed);
    EXPECT_EQ(subscribed, com::VARIANT_FALSE);
    // Asking for a record is no failure here: the call returns S_OK, which Rec checks, and the
    // pointer is null. Callers must test the pointer and not just the result.
    kvtlb::IKvPriceHistoryRec* none = Rec(h, 0);
    EXPECT_EQ(none, nullptr);
    // The values passed to Subscribe stay.
    com::BSTR symbol = nullptr;
    // The symbol comes from the object's own copy of its arguments, so it needs no accessor.
    EXPECT_EQ(h->get_Symbol(&symbol), com::S_OK);
    EXPECT_EQ(com::bstrView(symbol), u"BHP");
    com::SysFreeString(symbol);

    // Starts at 5 so that the zero expected below shows the getter wrote its result even though
    // the read failed.
    double close = 5;
    InternalServices().InternalExceptionHandling = true;
    // With the switch on the caller sees success and a zero close. Only the report tells that the
    // record could not be read.
    EXPECT_EQ(rec->get_Close(&close), com::S_OK);
    EXPECT_EQ(close, 0);
    EXPECT_NE(Reports.find("KvPriceHistoryRec"), std::string::npos) << Reports;
    InternalServices().InternalExceptionHandling = false;
    EXPECT_TRUE(com::FAILED(rec->get_Close(&close)));
    EXPECT_NE(errorText().find(u"KvPriceHistoryRec"), std::u16string::npos);
    com::LONG n = 0;
    // The count is read from the accessor, so it fails after Unsubscribe, unlike Symbol and
    // Subscribed above.
    EXPECT_TRUE(com::FAILED(h->get_Count(&n)));
    EXPECT_EQ(errorText(), u"PriceHistory is not subscribed");

    // A bad source fails the subscription.
    com::BSTR bhp = com::bstrFrom(u"BHP");
    com::IDispatch* d = nullptr;
    // The switch is still off from the checks above, so the bad source comes back as a failed
    // HRESULT with a null object.
    EXPECT_TRUE(com::FAILED(Connection->SubscribePriceHistory(
        bhp, kvtlb::kvSymbolSourceId(999), kvtlb::kvHistoryIntervalUnit_Day, 1, 0, 0, 10, 0, 0, 0, &d)));
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(errorText(), u"Invalid SymbolSource: 999");
    com::SysFreeString(bhp);
    // The switch lives in the services and not in this object, so the test turns it back on before
    // it ends.
    InternalServices().InternalExceptionHandling = true;
    rec->Release();
    h->Release();
}

} // namespace
