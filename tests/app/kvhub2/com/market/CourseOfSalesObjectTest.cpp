// The course-of-sales object and its records over an engine item fed with
// trade messages: positions against indexes relative to the first trade, the
// cursor at and beyond both ends, events with relative indexes, Values against
// the typed members in both Int64Supported forms, range errors, the DataDate
// forms, the failure path with internal exception handling on and off, and
// records that outlive their object's subscription.
#include <cmath>

#include "app/kvhub2/com/market/KvCourseOfSalesUnit.h"
#include "tests/app/kvhub2/com/support/KvSink.h"
#include "tests/app/kvhub2/com/support/MarketItemMessages.h"
#include "tests/app/kvhub2/com/support/MarketObjectFixture.h"

using namespace kvcom;
using namespace kvtest;

namespace {

// Sets just these four fields. Tests that need a type, attributes, order ids, chart flags or a
// side set them on the returned trade.
TTestTrade Trade(std::uint32_t seq, std::int64_t volume, double price, double time)
{
    TTestTrade t;
    t.Seq = seq;
    t.Volume = volume;
    t.Price = price;
    t.DateTime = time;
    return t;
}

// The tests work from both ends: Subscribe gives the COM object, ItemOf reaches the engine item
// behind it, and trades delivered to that item are then read back through records and events.
class KvCourseOfSalesObject : public TMarketObjectTest {
protected:
    // Keeps the call's result in Last instead of asserting it, because some tests expect the
    // failure. The caller owns the returned reference, which is null when nothing was handed out.
    kvtlb::IKvCourseOfSales* Subscribe(std::int32_t historyAmount = 2000, com::VARIANT date = Null(),
                                       std::int32_t source = kvtlb::kvSymbolSourceId_Asx)
    {
        com::BSTR symbol = com::bstrFrom(u"BHP");
        com::IDispatch* object = nullptr;
        Last = Connection->SubscribeCourseOfSales(symbol, kvtlb::kvSymbolSourceId(source), historyAmount, date,
                                                  com::VARIANT_FALSE, &object);
        com::SysFreeString(symbol);
        auto* out = As<kvtlb::IKvCourseOfSales>(object);
        // Null after a failed call, for example source 999 with internal exception handling off.
        if (object)
            object->Release();
        return out;
    }
    static com::VARIANT Null()
    {
        com::VARIANT v{};
        com::VariantInit(&v);
        // VariantInit leaves VT_EMPTY, so the Null type has to be set explicitly.
        v.vt = com::VT_NULL;
        return v;
    }
    // The cast is unchecked and relies on the interface being implemented by TKvCourseOfSales.
    static ulmar::TCourseOfSales* ItemOf(kvtlb::IKvCourseOfSales* c)
    {
        return static_cast<TKvCourseOfSales*>(c)->Item();
    }
    // The position counts from the start of the array, free front slots included. A position
    // outside the array still gives a record; reading its data is what fails.
    static kvtlb::IKvCourseOfSalesRec* Rec(kvtlb::IKvCourseOfSales* c, int position)
    {
        kvtlb::IKvCourseOfSalesRec* rec = nullptr;
        EXPECT_EQ(c->get_Recs(position, &rec), com::S_OK);
        return rec;
    }
    static long Index(kvtlb::IKvCourseOfSalesRec* rec)
    {
        // -99 marks an answer that was not written, since -1 is a real index: the place before the
        // first trade.
        com::LONG i = -99;
        rec->get_Index(&i);
        return i;
    }
    static long Seq(kvtlb::IKvCourseOfSalesRec* rec)
    {
        // 0 would not do as a marker, because a free front slot really answers 0.
        com::LONG s = -99;
        rec->get_TradeSequenceNumber(&s);
        return s;
    }
    static bool Flag(com::HRESULT (kvtlb::IKvCourseOfSalesRec::*get)(com::VARIANT_BOOL*),
                     kvtlb::IKvCourseOfSalesRec* rec)
    {
        // The result of the call is not checked here, so a getter that fails without writing reads
        // as false.
        com::VARIANT_BOOL b = com::VARIANT_FALSE;
        (rec->*get)(&b);
        return b != com::VARIANT_FALSE;
    }
    // A move that finds no trade is still S_OK and answers false, so the result code and the
    // answer are checked separately.
    static bool Move(com::HRESULT (kvtlb::IKvCourseOfSalesRec::*move)(com::VARIANT_BOOL*),
                     kvtlb::IKvCourseOfSalesRec* rec)
    {
        com::VARIANT_BOOL b = com::VARIANT_FALSE;
        EXPECT_EQ((rec->*move)(&b), com::S_OK);
        return b != com::VARIANT_FALSE;
    }
    // Trade 5, for example, has volume 500, price 1.05 and time 46000.505. The counter is unsigned
    // and runs down, so from must be at least 1: with 0 the condition would hold forever.
    static std::vector<TTestTrade> Trades(std::uint32_t from, std::uint32_t to)
    {
        std::vector<TTestTrade> out;
        for (std::uint32_t s = to; s >= from; --s) // newest first, as a snapshot comes
            out.push_back(Trade(s, std::int64_t{100} * s, 1.0 + s / 100.0, 46000.5 + s / 1000.0));
        return out;
    }
    com::HRESULT Last = com::S_OK;
};

// Two numberings meet here: Recs takes array positions, while Index and the events count from the
// first trade. NegativeCapacity is the difference between them.
TEST_F(KvCourseOfSalesObject, RecordsTakePositionsWhileIndexesAndEventsCountFromTheFirstTrade)
{
    kvtlb::IKvCourseOfSales* c = Subscribe();
    ASSERT_NE(c, nullptr);
    TKvSink sink;
    // Advised before the trades are delivered, otherwise the snapshot's events would be missed.
    sink.Advise(c, kvtlb::DIID_IKvCourseOfSalesEvents);
    DeliverTrades(ItemOf(c), Trades(1, 10), true, true);
    com::LONG n = 0, count = 0;
    c->get_NegativeCapacity(&n);
    c->get_Count(&count);
    ASSERT_EQ(count, 10);
    // 2000 requested less 10 delivered leaves 1990 free slots, so the first trade sits at position
    // 1990 and the last at 1999.
    ASSERT_EQ(n, 1990) << "the room of the history amount goes in front";
    // The snapshot's insert, bracketed, with its index relative to the first trade.
    ASSERT_GE(sink.Events.size(), 3u);
    // Event ids belong to their own interface: the bracket is 0xCC and 0xCD here, but 0xCB and
    // 0xCC for the brokers.
    EXPECT_EQ(sink.Events.front().Id, 0xCC);
    EXPECT_EQ(sink.Events.back().Id, 0xCD);
    ASSERT_EQ(sink.Count(0xCA), 1);
    // The insert's change type through the list-change table, its index relative to the first trade.
    for (const auto& e : sink.Events) {
        if (e.Id == 0xCA) {
            // The index must be 0 and not 1990, which shows that the front room was taken off
            // before the event was fired. The last number matches the ten trades.
            ASSERT_EQ(e.Ints.size(), 4u);
            EXPECT_EQ(e.Ints[1], kvtlb::kvListChangeType_AfterAdd);
            EXPECT_EQ(e.Ints[2], 0);
            EXPECT_EQ(e.Ints[3], 10);
        }
    }

    auto* first = Rec(c, n);
    auto* last = Rec(c, n + 9);
    auto* front = Rec(c, 0);
    EXPECT_EQ(Index(first), 0);
    EXPECT_EQ(Seq(first), 1);
    EXPECT_EQ(Index(last), 9);
    EXPECT_EQ(Seq(last), 10);
    // A free front slot reads an empty row and tells BOF.
    EXPECT_TRUE(Flag(&kvtlb::IKvCourseOfSalesRec::get_BOF, front));
    // Position 0 lies inside the array, so the read succeeds with zeros, unlike position -3
    // further down.
    EXPECT_EQ(Seq(front), 0);
    com::CY price{7};
    EXPECT_EQ(front->get_Price(&price), com::S_OK);
    EXPECT_EQ(price.int64, 0);

    // The cursor: pulled to the nearest end before it moves.
    front->put_Index(-1);
    EXPECT_TRUE(Move(&kvtlb::IKvCourseOfSalesRec::Next, front));
    EXPECT_EQ(Index(front), 0);
    // Far past the end is pulled back to 10, the place just after the last trade, and Prev then
    // steps to 9.
    front->put_Index(1000000);
    EXPECT_TRUE(Move(&kvtlb::IKvCourseOfSalesRec::Prev, front));
    EXPECT_EQ(Index(front), 9);
    // False means that no trade lies at the new place, not that the cursor stayed: it moved from 9
    // to 10. The next call also answers false, and the index remains 10.
    EXPECT_FALSE(Move(&kvtlb::IKvCourseOfSalesRec::Next, front));
    EXPECT_TRUE(Flag(&kvtlb::IKvCourseOfSalesRec::get_EOF, front));
    EXPECT_FALSE(Move(&kvtlb::IKvCourseOfSalesRec::Next, front));
    EXPECT_EQ(Index(front), 10);
    // Setting BOF or EOF moves the cursor even though the value passed is false.
    front->put_BOF(com::VARIANT_FALSE);
    EXPECT_EQ(Index(front), -1);
    EXPECT_FALSE(Move(&kvtlb::IKvCourseOfSalesRec::Prev, front));
    front->put_EOF(com::VARIANT_FALSE);
    EXPECT_EQ(Index(front), 10);

    // A reversal of trade 5: its before and after changes give its relative index.
    sink.Events.clear();
    TTestTrade reversal = Trade(11, 500, 1.05, 46000.6);
    reversal.Type = 1; // reversing
    // Cancelled holds a sequence number, not an index. Trade 5 has index 4, which is what both
    // events must carry.
    reversal.Cancelled = 5;
    DeliverTrades(ItemOf(c), {reversal}, false);
    std::vector<long long> before, after;
    for (const auto& e : sink.Events) {
        if (e.Id == 0xC9)
            before.push_back(e.Ints[1]);
        if (e.Id == 0xCB)
            after.push_back(e.Ints[1]);
    }
    // Comparing whole vectors also proves that there was exactly one change of this kind.
    EXPECT_EQ(before, (std::vector<long long>{4}));
    EXPECT_EQ(after, (std::vector<long long>{4}));
    // n was read before the reversal, so this position is right only while the front room is
    // unchanged. The cancelled trade keeps its slot and changes its type.
    auto* fifth = Rec(c, n + 4);
    kvtlb::kvTradeRecordType type{};
    fifth->get_TradeRecordType(&type);
    EXPECT_EQ(type, kvtlb::kvTradeRecordType_Cancelled);

    // Positions outside the array fail with a range error, through the except path.
    InternalServices().InternalExceptionHandling = false;
    com::SAFEARRAY* cap = nullptr;
    auto* outside = Rec(c, -3);
    EXPECT_TRUE(com::FAILED(outside->get_TradeAttributes(&cap)));
    EXPECT_EQ(errorText(), u"Range check error");
    InternalServices().InternalExceptionHandling = true;
    // The same failing read with the switch on comes back as S_OK with a null array, so a caller
    // has to look at the array too.
    EXPECT_EQ(outside->get_TradeAttributes(&cap), com::S_OK);
    EXPECT_EQ(cap, nullptr);
    for (auto* r : {first, last, front, fifth, outside})
        r->Release();
    c->Release();
}

TEST_F(KvCourseOfSalesObject, ValuesMatchTheTypedMembersInTheFieldListsOrder)
{
    kvtlb::IKvCourseOfSales* c = Subscribe();
    ASSERT_NE(c, nullptr);
    TTestTrade t = Trade(7, 4200, 12.34565, 46001.25);
    t.Attributes = {1, 2};
    // The bits of 2^63 + 1 read as 9223372036854775809 unsigned and -9223372036854775807 signed,
    // so the checks below can tell which reading a member uses.
    t.BuyOrder = static_cast<std::int64_t>(0x8000000000000001ull); // beyond 2^63
    t.SellOrder = 77;
    t.ChartFlags = 1;
    t.Side = 2;
    // The volume is above 2147483647, the largest 32-bit value, and the time of 0 serves the
    // timezone checks.
    TTestTrade big = Trade(8, 3000000000LL, 1.0, 0);
    // Newest first, as in Trades: trade 7 ends up at position n and trade 8 at n + 1.
    DeliverTrades(ItemOf(c), {big, t}, true);
    com::LONG n = 0;
    c->get_NegativeCapacity(&n);
    auto* rec = Rec(c, n);
    auto* bigRec = Rec(c, n + 1);
    ASSERT_EQ(Seq(rec), 7);

    com::VARIANT fields{};
    com::VariantInit(&fields);
    ASSERT_EQ(rec->get_FieldsAsVar(&fields), com::S_OK);
    // Asserted before the loop below, which reads 18 elements straight from the array's memory as
    // 32-bit numbers.
    ASSERT_EQ(fields.parray->rgsabound[0].cElements, 18u);
    com::LONG count = 0;
    rec->get_FieldCount(&count);
    EXPECT_EQ(count, 18);
    // Every listed field has a value; the brokers read alike in any order.
    for (com::ULONG i = 0; i < 18; ++i) {
        const auto f = static_cast<kvtlb::kvField>(static_cast<const com::LONG*>(fields.parray->pvData)[i]);
        com::VARIANT_BOOL has = com::VARIANT_FALSE;
        rec->HasValue(f, &has);
        EXPECT_EQ(has, com::VARIANT_TRUE) << f;
        com::VARIANT v{};
        ASSERT_EQ(rec->get_Values(f, &v), com::S_OK) << f;
        EXPECT_NE(v.vt, com::VT_NULL) << f;
        com::VariantClear(&v);
    }
    com::VariantClear(&fields);
    com::VARIANT v{};
    rec->get_Values(kvtlb::kvField_BuyBrokerId, &v);
    com::LONG buyer = 5;
    rec->get_BuyBrokerId(&buyer);
    // The trade sets no broker, so the test asks that both ways of reading agree and not for a
    // fixed id.
    EXPECT_EQ(v.lVal, buyer);

    // Int is compared for numbers, currency and flags, Text just for strings. For a Null the type
    // alone is checked.
    struct Case {
        kvtlb::kvField Field;
        com::VARTYPE Vt;
        long long Int;
        std::string Text;
    };
    // Currency counts ten-thousandths: 12.34565 is 123456.5 of them, and the half goes to the even
    // 123456, where rounding up would give 123457. Chart flag 1 leaves the volume chartable but
    // not the price, so the combined flag is false too.
    const Case cases[] = {
        {kvtlb::kvField_Volume, com::VT_I4, 4200, ""},
        {kvtlb::kvField_Price, com::VT_CY, 123456, ""}, // 12.34565 to even
        {kvtlb::kvField_TradeAttributes, com::VT_BSTR, 0, "D F"},
        {kvtlb::kvField_TradeSequenceNumber, com::VT_I4, 7, ""},
        {kvtlb::kvField_PriceChartable, com::VT_BOOL, 0, ""},
        {kvtlb::kvField_VolumeChartable, com::VT_BOOL, com::VARIANT_TRUE, ""},
        {kvtlb::kvField_PriceAndVolumeChartable, com::VT_BOOL, 0, ""},
        {kvtlb::kvField_OrderedSide, com::VT_I4, kvtlb::kvBuyOrSellOrNone_Sell, ""},
        {kvtlb::kvField_Name, com::VT_NULL, 0, ""},
    };
    for (const auto& k : cases) {
        ASSERT_EQ(rec->get_Values(k.Field, &v), com::S_OK) << k.Field;
        EXPECT_EQ(v.vt, k.Vt) << k.Field;
        if (v.vt == com::VT_I4) {
            EXPECT_EQ(v.lVal, k.Int) << k.Field;
        } else if (v.vt == com::VT_CY) {
            EXPECT_EQ(v.cyVal.int64, k.Int) << k.Field;
        } else if (v.vt == com::VT_BOOL) {
            EXPECT_EQ(v.boolVal, k.Int) << k.Field;
        } else if (v.vt == com::VT_BSTR) {
            EXPECT_EQ(com::wideToAnsi(com::bstrView(v.bstrVal)), k.Text) << k.Field;
        }
        // Frees a string value before the next row overwrites v.
        com::VariantClear(&v);
    }
    com::BSTR text = nullptr;
    rec->get_TradeAttributesAsStr(&text);
    EXPECT_EQ(Text(text), "D F");
    rec->get_BuyMarketOrderIdAsStr(&text);
    EXPECT_EQ(Text(text), "9223372036854775809");
    // The order id: 64 bits with Int64Supported, else its signed text.
    InternalServices().Int64Supported = true;
    rec->get_Values(kvtlb::kvField_BuyMarketOrderId, &v);
    EXPECT_EQ(v.vt, com::VT_I8);
    EXPECT_EQ(static_cast<std::uint64_t>(v.llVal), 0x8000000000000001ull);
    InternalServices().Int64Supported = false;
    rec->get_Values(kvtlb::kvField_BuyMarketOrderId, &v);
    ASSERT_EQ(v.vt, com::VT_BSTR);
    // Same bits as the unsigned text above, but Values reads them as signed when it falls back to
    // a string.
    EXPECT_EQ(com::wideToAnsi(com::bstrView(v.bstrVal)), "-9223372036854775807");
    com::VariantClear(&v);
    InternalServices().Int64Supported = true;

    // A volume beyond 32 bits fails Volume and its Values alike; 0 stays 0 in every zone.
    InternalServices().InternalExceptionHandling = false;
    com::LONG volume = 0;
    EXPECT_TRUE(com::FAILED(bigRec->get_Volume(&volume)));
    EXPECT_EQ(errorText(), u"Range check error");
    EXPECT_TRUE(com::FAILED(bigRec->get_Values(kvtlb::kvField_Volume, &v)));
    InternalServices().InternalExceptionHandling = true;
    for (auto zone : {kvtlb::kvTimezoneConversion_Utc, kvtlb::kvTimezoneConversion_Local}) {
        c->put_TimezoneConversion(zone);
        // A new record for each zone, because an existing one would go on using the zone it was
        // created with.
        auto* r = Rec(c, n + 1);
        com::DATE d = 1;
        r->get_DateTime(&d);
        EXPECT_EQ(d, 0.0);
        r->Release();
    }
    // A record keeps the zone of its creation.
    c->put_TimezoneConversion(kvtlb::kvTimezoneConversion_Utc);
    auto* utc = Rec(c, n);
    c->put_TimezoneConversion(kvtlb::kvTimezoneConversion_Local);
    com::DATE d = 0;
    utc->get_DateTime(&d);
    // Under Utc the time comes back as delivered, although the object was switched to Local before
    // this read.
    EXPECT_DOUBLE_EQ(d, 46001.25);
    for (auto* r : {rec, bigRec, utc})
        r->Release();
    c->Release();
}

TEST_F(KvCourseOfSalesObject, SubscribeChecksItsSourceAndDateAndFollowsTheSwitch)
{
    // DataDate forms: Null and 0 give no date, a date gives its whole day.
    struct Case {
        com::VARTYPE Vt;
        double Value;
        double Day;
    };
    // 45000.75 is a day plus 18 hours; just the day, 45000, may remain.
    for (const Case& k : {Case{com::VT_NULL, 0, 0}, Case{com::VT_R8, 0.0, 0}, Case{com::VT_DATE, 45000.75, 45000}}) {
        com::VARIANT date{};
        com::VariantInit(&date);
        date.vt = k.Vt;
        // dblVal shares its storage with the date member, so this one assignment serves both the
        // VT_R8 and the VT_DATE row. For VT_NULL the value plays no part.
        date.dblVal = k.Value;
        kvtlb::IKvCourseOfSales* c = Subscribe(50, date);
        ASSERT_NE(c, nullptr);
        com::DATE day = -1;
        c->get_DataDate(&day);
        EXPECT_EQ(day, k.Day);
        com::LONG amount = 0;
        c->get_HistoryAmount(&amount);
        EXPECT_EQ(amount, 50);
        kvtlb::kvDataItemType type{};
        c->get_DataItemType(&type);
        EXPECT_EQ(type, kvtlb::kvDataItemType_CourseOfSales);
        c->Release();
    }
    // Internal exception handling on: reported, and the unsubscribed object handed out.
    kvtlb::IKvCourseOfSales* bad = Subscribe(50, Null(), 999);
    // S_OK does not mean subscribed here; get_Subscribed and the report are what reveal the
    // failure.
    EXPECT_EQ(Last, com::S_OK);
    ASSERT_NE(bad, nullptr);
    com::VARIANT_BOOL subscribed = com::VARIANT_TRUE;
    bad->get_Subscribed(&subscribed);
    EXPECT_EQ(subscribed, com::VARIANT_FALSE);
    EXPECT_NE(Reports.find("Invalid SymbolSource: 999"), std::string::npos) << Reports;
    bad->Release();
    // Off: the error, and nothing handed out.
    InternalServices().InternalExceptionHandling = false;
    EXPECT_EQ(Subscribe(50, Null(), 999), nullptr);
    EXPECT_TRUE(com::FAILED(Last));
    EXPECT_EQ(errorText(), u"Invalid SymbolSource: 999");
    com::VARIANT text{};
    com::VariantInit(&text);
    text.vt = com::VT_BSTR;
    text.bstrVal = com::bstrFrom(u"not a date");
    // Text that cannot be turned into a date fails the call, and again no object is handed out.
    EXPECT_EQ(Subscribe(50, text), nullptr);
    EXPECT_TRUE(com::FAILED(Last));
    com::VariantClear(&text);
    com::VARIANT huge{};
    com::VariantInit(&huge);
    huge.vt = com::VT_R8;
    // Far beyond the range of dates, so it ends in a range error instead of a wrong day.
    huge.dblVal = 1e12;
    EXPECT_EQ(Subscribe(50, huge), nullptr);
    EXPECT_EQ(errorText(), u"Range check error");
    // Failed calls must not leave a data item behind, and the items of the released objects above
    // must be gone too.
    EXPECT_EQ(MainConnection().DataItemCount(), 0u);
}

// Unsubscribing cuts the record off from its trades, but not from the object it came from.
TEST_F(KvCourseOfSalesObject, ARecordOutlivingItsObjectsSubscriptionFailsNamingItsClass)
{
    kvtlb::IKvCourseOfSales* c = Subscribe();
    ASSERT_NE(c, nullptr);
    DeliverTrades(ItemOf(c), Trades(1, 3), true);
    com::LONG n = 0;
    c->get_NegativeCapacity(&n);
    auto* rec = Rec(c, n);
    ASSERT_EQ(Seq(rec), 1);
    EXPECT_EQ(c->Unsubscribe(), com::S_OK);
    EXPECT_EQ(c->Unsubscribe(), com::S_OK);
    InternalServices().InternalExceptionHandling = false;
    com::LONG seq = 0;
    EXPECT_TRUE(com::FAILED(rec->get_TradeSequenceNumber(&seq)));
    EXPECT_NE(errorText().find(u"KvCourseOfSalesRec"), std::u16string::npos);
    com::LONG count = 0;
    EXPECT_TRUE(com::FAILED(c->get_Count(&count)));
    // A non-null start value that is never dereferenced; it shows that get_Connection really
    // writes null.
    kvtlb::IKvConnection* owner = reinterpret_cast<kvtlb::IKvConnection*>(1);
    // Succeeds even with the switch off, while get_Count on the same unsubscribed object fails.
    EXPECT_EQ(c->get_Connection(&owner), com::S_OK);
    EXPECT_EQ(owner, nullptr);
    // The record still hands out its object.
    kvtlb::IKvCourseOfSales* back = nullptr;
    ASSERT_EQ(rec->get_CourseOfSales(&back), com::S_OK);
    EXPECT_EQ(back, c);
    // get_CourseOfSales handed out a reference of its own, released here in addition to c.
    back->Release();
    rec->Release();
    c->Release();
}

} // namespace
