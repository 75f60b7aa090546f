// The end-of-day history object over its private daily-history item: the
// subscription and its bad source, a day's prices plain and diluted, the
// volume's two Variant forms, the events of arriving days, and records that
// outlive their object's subscription.
#include <vector>

#include "app/kvhub2/com/market/KvEndOfDayHistoryUnit.h"
#include "app/kvhub2/model/MarketDataMessages.h"
#include "tests/app/kvhub2/com/support/KvObjectFixture.h"
#include "tests/app/kvhub2/com/support/KvSink.h"

using namespace kvcom;
using namespace kvtest;

namespace kvtest {
// Declared outside the unnamed namespace on purpose of linkage: inside it, this would name a
// different, internal function without a definition, and the tests would not link.
void DeliverDays(ulmar::TEndOfDayHistory* item, const std::vector<ulmar::TExtraPriceHistoryBar>& days);
}

namespace {

// Automation dates count days, with the time as the fraction, so these are two consecutive days at
// midnight.
constexpr double kDay1 = 46000, kDay2 = 46001;

// Builds a day from the few values the tests vary. The other prices hang on the open: 12300 gives
// a high of 12800, a low of 11800 and a close of 12400. Prices are in ten-thousandths, so 12300 is
// 1.23; the remaining values are fixed and some are checked by number below.
ulmar::TExtraPriceHistoryBar day(double date, std::int64_t open, std::int64_t volume, double factor)
{
    ulmar::TExtraPriceHistoryBar d;
    d.DateTime = date;
    d.Open = open;
    d.High = open + 500;
    d.Low = open - 500;
    d.Close = open + 100;
    d.Volume = volume;
    d.DilutionFactor = factor;
    d.TradedValue = 2500.5;
    d.NrTrades = 42;
    d.Vwap = 12345;
    d.OpenInterest = 7;
    d.Volatility = 0.25;
    return d;
}

class KvEndOfDayHistoryObject : public KvObjectFixture {
protected:
    // Returns null for a failed call or a missing object instead of recording a test failure,
    // because one test expects exactly that. On success the caller owns one reference.
    kvtlb::IKvEndOfDayHistory* Subscribe(kvtlb::kvSymbolSourceId source = kvtlb::kvSymbolSourceId_Asx)
    {
        com::BSTR symbol = com::bstrFrom(u"BHP");
        com::IDispatch* d = nullptr;
        const com::HRESULT hr = Connection->SubscribeEndOfDayHistory(symbol, source, kDay1, kDay2 + 10, 30, &d);
        com::SysFreeString(symbol);
        if (com::FAILED(hr) || !d)
            return nullptr;
        auto* h = as<kvtlb::IKvEndOfDayHistory>(d);
        // The cast to the history interface has its own reference, so the one that came with the
        // dispatch pointer is given back here.
        d->Release();
        return h;
    }
    static ulmar::TEndOfDayHistory* Item(kvtlb::IKvEndOfDayHistory* h)
    {
        return static_cast<TKvEndOfDayHistory*>(h)->Item();
    }
    static kvtlb::IKvEndOfDayHistoryRec* Rec(kvtlb::IKvEndOfDayHistory* h, int idx)
    {
        kvtlb::IKvEndOfDayHistoryRec* r = nullptr;
        EXPECT_EQ(h->get_Recs(idx, &r), com::S_OK);
        return r;
    }
    // Takes the getter as a member pointer, so one helper serves the getters of this shape; -1
    // remains if the getter writes nothing.
    static double Double(com::HRESULT (kvtlb::IKvEndOfDayHistoryRec::*m)(double*), kvtlb::IKvEndOfDayHistoryRec* r)
    {
        double v = -1;
        EXPECT_EQ((r->*m)(&v), com::S_OK);
        return v;
    }
    // The same for the methods that take a flag choosing the plain or the diluted figure.
    static double Calc(com::HRESULT (kvtlb::IKvEndOfDayHistoryRec::*m)(com::VARIANT_BOOL, double*),
                       kvtlb::IKvEndOfDayHistoryRec* r, bool diluted)
    {
        double v = -1;
        EXPECT_EQ((r->*m)(diluted ? com::VARIANT_TRUE : com::VARIANT_FALSE, &v), com::S_OK);
        return v;
    }
    // Hands the Variant over without clearing it. That is enough for the numbers, dates and nulls
    // read here; a caller asking for a text field would have to clear the result.
    static com::VARIANT Value(kvtlb::IKvEndOfDayHistoryRec* r, kvtlb::kvField f)
    {
        com::VARIANT v{};
        com::VariantInit(&v);
        EXPECT_EQ(r->get_Values(f, &v), com::S_OK);
        return v;
    }
};

TEST_F(KvEndOfDayHistoryObject, ABadSourceFailsTheSubscriptionAndAGoodOneKeepsItsDefinition)
{
    // With the handling off, the bad source comes back as a failing result, which Subscribe turns
    // into null, and its text can be read afterwards. It is switched on again before the good
    // subscriptions.
    InternalServices().InternalExceptionHandling = false;
    EXPECT_EQ(Subscribe(kvtlb::kvSymbolSourceId(999)), nullptr);
    EXPECT_EQ(errorText(), u"Invalid SymbolSource: 999");
    EXPECT_EQ(MainConnection().DataItemCount(), 0u);
    InternalServices().InternalExceptionHandling = true;

    auto* a = Subscribe();
    auto* b = Subscribe();
    ASSERT_TRUE(a && b);
    // Never shared: two items, two ids.
    EXPECT_NE(Item(a), Item(b));
    std::int64_t idA = 0, idB = 0;
    a->get_Id(&idA);
    b->get_Id(&idB);
    EXPECT_NE(idA, idB);
    kvtlb::kvDataItemType type{};
    a->get_DataItemType(&type);
    EXPECT_EQ(type, kvtlb::kvDataItemType_EndOfDayHistory);
    com::LONG amount = 0, negative = -1;
    a->get_HistoryAmount(&amount);
    a->get_NegativeCapacity(&negative);
    EXPECT_EQ(amount, 30);
    EXPECT_EQ(negative, 0);
    com::DATE from = 0, to = 0;
    a->get_FromDate(&from);
    a->get_ToDate(&to);
    // The range comes back exactly as it was given, so plain equality of the doubles is meant.
    EXPECT_EQ(from, kDay1);
    EXPECT_EQ(to, kDay2 + 10);
    com::BSTR symbol = nullptr;
    a->get_Symbol(&symbol);
    EXPECT_EQ(com::bstrView(symbol), u"BHP");
    com::SysFreeString(symbol);
    a->Release();
    b->Release();
}

// Prices are multiplied by the day's dilution factor and volumes divided by it. The first day
// shows the prices, the second the volumes, read through one record that steps from one to the
// other.
TEST_F(KvEndOfDayHistoryObject, ADaysPricesAndVolumesArePlainOrDilutedAndItsDateIsNeverConverted)
{
    auto* h = Subscribe();
    ASSERT_NE(h, nullptr);
    TKvSink sink;
    const com::DWORD cookie = sink.Advise(h, kvtlb::DIID_IKvEndOfDayHistoryEvents);
    DeliverDays(Item(h), {day(kDay1, 12300, 1000, 0.5), day(kDay2, 20000, 1000, 0.3)});
    // The days arrive in one bracket; the list events never fire.
    ASSERT_FALSE(sink.Events.empty());
    EXPECT_EQ(sink.Events.front().Id, 203);
    EXPECT_EQ(sink.Events.back().Id, 204);
    // One event for the delivery as a whole, although it brought two days.
    EXPECT_EQ(sink.Count(205), 1);
    EXPECT_EQ(sink.Count(201) + sink.Count(202), 0);
    com::LONG count = 0;
    h->get_Count(&count);
    ASSERT_EQ(count, 2);

    // Whatever the owner's setting, the day's time stays as held.
    h->put_TimezoneConversion(kvtlb::kvTimezoneConversion_Local);
    auto* rec = Rec(h, 0);
    com::CY open{};
    rec->get_Open(&open);
    EXPECT_EQ(open.int64, 12300);
    EXPECT_DOUBLE_EQ(Calc(&kvtlb::IKvEndOfDayHistoryRec::CalcOpen, rec, false), 1.23);
    // 12300 is 1.23, and times the factor 0.5 that makes 0.615; the getter below and the Variant
    // of the diluted field must agree with it.
    EXPECT_DOUBLE_EQ(Calc(&kvtlb::IKvEndOfDayHistoryRec::CalcOpen, rec, true), 0.615);
    EXPECT_DOUBLE_EQ(Double(&kvtlb::IKvEndOfDayHistoryRec::get_DilutedOpen, rec), 0.615);
    EXPECT_DOUBLE_EQ(Double(&kvtlb::IKvEndOfDayHistoryRec::get_VWAP, rec), 1.2345);
    com::DATE when = 0;
    rec->get_DateTime(&when);
    EXPECT_EQ(when, kDay1);
    com::VARIANT v = Value(rec, kvtlb::kvField_DateTime);
    EXPECT_EQ(v.vt, com::VT_DATE);
    EXPECT_EQ(v.date, kDay1);
    v = Value(rec, kvtlb::kvField_DilutedOpen);
    EXPECT_EQ(v.vt, com::VT_R8);
    EXPECT_DOUBLE_EQ(v.dblVal, 0.615);
    v = Value(rec, kvtlb::kvField_Open);
    EXPECT_EQ(v.vt, com::VT_CY);
    EXPECT_EQ(v.cyVal.int64, 12300);
    v = Value(rec, kvtlb::kvField_NumberOfTrades);
    EXPECT_EQ(v.vt, com::VT_I4);
    EXPECT_EQ(v.lVal, 42);
    EXPECT_EQ(Value(rec, kvtlb::kvField_Symbol).vt, com::VT_NULL);

    // Volume 1,000 with factor 0.3: diluted 3,333; both Variant forms.
    com::VARIANT_BOOL stepped = com::VARIANT_FALSE;
    EXPECT_EQ(rec->Next(&stepped), com::S_OK);
    EXPECT_EQ(stepped, com::VARIANT_TRUE);
    // 1000 / 0.3 is 3333.33, and the diluted volume is a whole number, so the fraction is gone
    // even though the result is a double.
    EXPECT_DOUBLE_EQ(Double(&kvtlb::IKvEndOfDayHistoryRec::get_DilutedVolume, rec), 3333);
    EXPECT_DOUBLE_EQ(Calc(&kvtlb::IKvEndOfDayHistoryRec::CalcVolume, rec, true), 3333);
    EXPECT_DOUBLE_EQ(Calc(&kvtlb::IKvEndOfDayHistoryRec::CalcVolume, rec, false), 1000);
    InternalServices().Int64Supported = true;
    v = Value(rec, kvtlb::kvField_Volume);
    EXPECT_EQ(v.vt, com::VT_I8);
    EXPECT_EQ(v.llVal, 1000);
    v = Value(rec, kvtlb::kvField_DilutedVolume);
    EXPECT_EQ(v.vt, com::VT_I8);
    EXPECT_EQ(v.llVal, 3333);
    InternalServices().Int64Supported = false;
    v = Value(rec, kvtlb::kvField_Volume);
    EXPECT_EQ(v.vt, com::VT_CY);
    // Without 64-bit support the volume travels as currency, whose ten-thousandths turn 1000 into
    // 10,000,000.
    EXPECT_EQ(v.cyVal.int64, 1000 * 10000);
    com::LONG fields = 0;
    rec->get_FieldCount(&fields);
    EXPECT_EQ(fields, 17);
    com::VARIANT_BOOL has = com::VARIANT_FALSE;
    rec->HasValue(kvtlb::kvField_DilutedVolume, &has);
    EXPECT_EQ(has, com::VARIANT_TRUE);
    rec->HasValue(kvtlb::kvField_Symbol, &has);
    EXPECT_EQ(has, com::VARIANT_FALSE);

    // The cursor ends past the last day; Prev lands on it again.
    com::VARIANT_BOOL moved = com::VARIANT_TRUE;
    // From index 1, the last day, the cursor moves to 2 and answers false, but it does move: that
    // is why EOF is true and a single Prev leads back to 1.
    rec->Next(&moved);
    EXPECT_EQ(moved, com::VARIANT_FALSE);
    com::VARIANT_BOOL eof = com::VARIANT_FALSE;
    rec->get_EOF(&eof);
    EXPECT_EQ(eof, com::VARIANT_TRUE);
    rec->Prev(&moved);
    EXPECT_EQ(moved, com::VARIANT_TRUE);
    com::LONG index = -1;
    rec->get_Index(&index);
    EXPECT_EQ(index, 1);
    rec->Release();
    // The cookie from Advise ends the connection while both sides are still alive; the sink is a
    // local and goes away with the test.
    sink.Unadvise(h, kvtlb::DIID_IKvEndOfDayHistoryEvents, cookie);
    h->Release();
}

// The volume is the smallest whole number that no longer fits a currency: times 10,000 it gives
// 9,223,372,036,854,780,000, above the signed 64-bit limit of 9,223,372,036,854,775,807. One less
// would still fit.
TEST_F(KvEndOfDayHistoryObject, AVolumeBeyondTheCurrencyRangeAndAStaleRecordFailThroughTheExceptPath)
{
    auto* h = Subscribe();
    ASSERT_NE(h, nullptr);
    DeliverDays(Item(h), {day(kDay1, 100, 922337203685478, 1.0)});
    auto* rec = Rec(h, 0);
    com::CY cy{};
    InternalServices().InternalExceptionHandling = false;
    InternalServices().Int64Supported = false; // the Currency form
    EXPECT_TRUE(com::FAILED(rec->get_VolumeAsCur(&cy)));
    com::VARIANT v{};
    com::VariantInit(&v);
    EXPECT_TRUE(com::FAILED(rec->get_Values(kvtlb::kvField_Volume, &v)));
    std::int64_t volume = 0;
    // The plain 64-bit getter needs no scaling, so the same volume reads without trouble.
    EXPECT_EQ(rec->get_Volume(&volume), com::S_OK);
    EXPECT_EQ(volume, 922337203685478);

    // After Unsubscribe the object's item readers fail and its records name their class.
    EXPECT_EQ(h->Unsubscribe(), com::S_OK);
    com::LONG count = 0;
    EXPECT_TRUE(com::FAILED(h->get_Count(&count)));
    EXPECT_EQ(errorText(), u"EndOfDayHistory is not subscribed");
    EXPECT_TRUE(com::FAILED(rec->get_Volume(&volume)));
    EXPECT_NE(errorText().find(u"KvEndOfDayHistoryRec"), std::u16string::npos);
    InternalServices().InternalExceptionHandling = true;
    // With the handling on again the same failing read returns S_OK, so the result tells a host
    // nothing. The preset of 5 shows that the value is set to 0 and not left as it was.
    volume = 5;
    EXPECT_EQ(rec->get_Volume(&volume), com::S_OK);
    EXPECT_EQ(volume, 0);
    rec->Release();
    h->Release();
}

} // namespace
