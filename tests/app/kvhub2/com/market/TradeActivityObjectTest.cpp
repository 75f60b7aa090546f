// The trade-activity reports and their rows over engine items fed with data
// messages: the values in their typed and Variant forms, the row cursor over
// the current rows, the events, the failure path, and rows that outlive
// their report's subscription.
#include "app/kvhub2/com/market/KvTradeActivityUnit.h"
#include "tests/app/kvhub2/com/support/KvObjectFixture.h"
#include "tests/app/kvhub2/com/market/MarketItemFeeds.h"

using namespace kvcom;
using kvtest::TKvSink;
using kvtest::TTestActivityRow;

namespace {

// Subscribes broker and stock reports through the connection, feeds rows straight into their
// engine items and reads the result through the COM interfaces. Broker and Stock subscribe, ItemOf
// reaches the item behind a report, and the Deliver functions hand that item its rows. A row
// object keeps an index and not the row's data, so a later delivery changes what it reads. The
// Int64Supported setting chooses the Variant type of integers, and tests that change it set it
// back to true. Unsubscribing cuts a report and its rows off from the item.
class KvTradeActivityObjects : public kvtest::KvObjectFixture {
protected:
    kvtlb::IKvBrokerBuySellTradeActivity* Broker(com::LONG id = 9)
    {
        com::IDispatch* object = nullptr;
        EXPECT_EQ(Connection->SubscribeBrokerActivity(id, 0, 0, &object), com::S_OK);
        return As<kvtlb::IKvBrokerBuySellTradeActivity>(object);
    }
    // The default symbol is lower case with a trailing blank, so a report that tidied it would be
    // noticed. The two dates differ, so swapped from and to values would show as well. The BSTR
    // stays the caller's and is freed after the call.
    kvtlb::IKvStockBuySellTradeActivity* Stock(const char16_t* symbol = u"bhp ")
    {
        com::IDispatch* object = nullptr;
        com::BSTR text = com::bstrFrom(symbol);
        EXPECT_EQ(Connection->SubscribeStockActivity(text, kvtlb::kvSymbolSourceId_Asx, 46000, 46001, &object),
                  com::S_OK);
        com::SysFreeString(text);
        return As<kvtlb::IKvStockBuySellTradeActivity>(object);
    }
    // The first cast goes down from the interface to the implementing class, the second up to the
    // base class whose Item is wanted. Neither is checked at run time, so the report must really
    // be a broker report. For a stock report, overload resolution prefers the plain function below
    // to this template.
    template <class T>
    static ulmar::TInterfacedDataItem* ItemOf(T* report)
    {
        return static_cast<TKvBuySellTradeActivityBase*>(static_cast<TKvBrokerBuySellTradeActivity*>(report))->Item();
    }
    static ulmar::TInterfacedDataItem* ItemOf(kvtlb::IKvStockBuySellTradeActivity* report)
    {
        return static_cast<TKvStockBuySellTradeActivity*>(report)->Item();
    }
    // The array from get_Fields belongs to the caller, so the ids are copied out before it is
    // destroyed. The order is kept, and callers compare it.
    static std::vector<com::LONG> FieldsOf(kvtlb::IKvRec* rec)
    {
        com::SAFEARRAY* fields = nullptr;
        rec->get_Fields(&fields);
        const auto* ids = static_cast<const com::LONG*>(fields->pvData);
        std::vector<com::LONG> out(ids, ids + fields->rgsabound[0].cElements);
        com::SafeArrayDestroy(fields);
        return out;
    }
};

TEST_F(KvTradeActivityObjects, ABrokersReportShowsItsSecurityRowsInBothForms)
{
    kvtlb::IKvBrokerBuySellTradeActivity* report = Broker();
    ASSERT_NE(report, nullptr);
    TKvSink sink;
    sink.Advise(report, kvtlb::DIID_IKvBrokerBuySellTradeActivityEvents);
    TTestActivityRow bhp{"BHP", 0, 5, 1200, 3456.5, 7, 9999.25, true, true};
    TTestActivityRow nab{"NAB", 0, 1, 10, 10.0, 1, 10.0, false, false};
    // The sink was advised before this delivery, as it can count only what is fired while it is
    // connected.
    kvtest::DeliverBrokerActivity(ItemOf(report), {bhp, nab});
    // Bracketed; no list or record event, ever.
    EXPECT_EQ(sink.Count(0xCC), 1);
    EXPECT_EQ(sink.Count(0xCD), 1);
    EXPECT_GE(sink.Count(0xCE), 1);
    EXPECT_EQ(sink.Count(0xCA) + sink.Count(0xCB), 0);

    com::LONG count = 0, brokerId = 0;
    report->get_Count(&count);
    EXPECT_EQ(count, 2);
    report->get_BrokerId(&brokerId);
    EXPECT_EQ(brokerId, 9);
    kvtlb::kvDataItemType type{};
    report->get_DataItemType(&type);
    EXPECT_EQ(type, kvtlb::kvDataItemType_BrokerBuySellTradeActivity);
    std::int64_t id = 0;
    com::CY idAsCur{};
    report->get_Id(&id);
    report->get_IdAsCur(&idAsCur);
    // A currency holds ten-thousandths, so the same id appears multiplied by 10000. The check is
    // relative because the id is not fixed by the test.
    EXPECT_EQ(idAsCur.int64, id * 10000);

    kvtlb::IKvStockBuySellTradeActivityItem* row = nullptr;
    ASSERT_EQ(report->get_Stocks(0, &row), com::S_OK);
    com::BSTR symbol = nullptr;
    row->get_Symbol(&symbol);
    EXPECT_EQ(com::bstrView(symbol), u"BHP");
    com::SysFreeString(symbol);
    std::int64_t trades = 0;
    row->get_BuyNumberOfTrades(&trades);
    EXPECT_EQ(trades, 5);
    com::CY asCur{};
    row->get_BuyNumberOfTradesAsCur(&asCur);
    // 5 trades times 10000 gives 50000.
    EXPECT_EQ(asCur.int64, 50000);
    double turnover = 0;
    row->get_TotalTurnover(&turnover);
    EXPECT_EQ(turnover, 9999.25);
    com::VARIANT_BOOL flag = com::VARIANT_FALSE;
    row->get_HasTotals(&flag);
    EXPECT_EQ(flag, com::VARIANT_TRUE);
    row->get_HasEtos(&flag);
    EXPECT_EQ(flag, com::VARIANT_FALSE);

    // Values: integers as currency or as 64-bit integers by the setting, doubles and flags as they are.
    struct TCase {
        kvtlb::kvField Field;
        bool Int64;
        com::VARTYPE Vt;
        double Expected;
    };
    // The number of trades comes twice to show the setting at work: VT_CY when 64-bit integers are
    // off, VT_I8 when they are on. The flag expects -1 because that is the value of VARIANT_TRUE.
    // A stock row has no broker id, so that field gives VT_NULL with S_OK.
    for (const TCase& c :
         {TCase{kvtlb::kvField_BuyNumberOfTrades, false, com::VT_CY, 5},
          TCase{kvtlb::kvField_BuyNumberOfTrades, true, com::VT_I8, 5},
          TCase{kvtlb::kvField_BuyTotalTradedVolume, true, com::VT_I8, 1200},
          TCase{kvtlb::kvField_BuyTurnover, false, com::VT_R8, 3456.5},
          TCase{kvtlb::kvField_ActivityHasBuyAndSell, true, com::VT_BOOL, -1},
          TCase{kvtlb::kvField_BrokerId, true, com::VT_NULL, 0}, TCase{kvtlb::kvField_Last, true, com::VT_NULL, 0}}) {
        InternalServices().Int64Supported = c.Int64;
        com::VARIANT v{};
        ASSERT_EQ(row->get_Values(c.Field, &v), com::S_OK);
        ASSERT_EQ(v.vt, c.Vt) << c.Field;
        // Brings each type to a double for one comparison; a currency of 50000 becomes 5. VT_NULL
        // falls through to 0, so for those cases it is the check of vt above that counts.
        const double got = v.vt == com::VT_CY     ? static_cast<double>(v.cyVal.int64) / 10000
                           : v.vt == com::VT_I8   ? static_cast<double>(v.llVal)
                           : v.vt == com::VT_R8   ? v.dblVal
                           : v.vt == com::VT_BOOL ? v.boolVal
                                                  : 0;
        EXPECT_EQ(got, c.Expected) << c.Field;
    }
    InternalServices().Int64Supported = true;
    com::VARIANT v{};
    row->get_Values(kvtlb::kvField_Symbol, &v);
    ASSERT_EQ(v.vt, com::VT_BSTR);
    EXPECT_EQ(com::bstrView(v.bstrVal), u"BHP");
    com::VariantClear(&v);
    com::VARIANT_BOOL has = com::VARIANT_FALSE;
    row->HasField(kvtlb::kvField_Symbol, &has);
    EXPECT_EQ(has, com::VARIANT_TRUE);
    row->HasValue(kvtlb::kvField_BrokerId, &has);
    EXPECT_EQ(has, com::VARIANT_FALSE);
    // The symbol comes first, then the 23 ids from 91 to 113 in rising order, 24 in all.
    std::vector<com::LONG> expected{kvtlb::kvField_Symbol};
    for (com::LONG f = 91; f <= 113; ++f)
        expected.push_back(f);
    EXPECT_EQ(FieldsOf(row), expected);
    kvtlb::IKvBrokerBuySellTradeActivity* activity = nullptr;
    // The report comes back with a reference of its own, which has to be released separately from
    // the one held in report.
    row->get_Activity(&activity);
    EXPECT_EQ(activity, report);
    activity->Release();

    // A new answer replaces the rows; the row keeps its index and reads the new row there.
    kvtest::DeliverBrokerActivity(ItemOf(report), {nab});
    row->get_Symbol(&symbol);
    EXPECT_EQ(com::bstrView(symbol), u"NAB");
    com::SysFreeString(symbol);
    row->Release();
    report->Release();
}

// Positions run from -1, before the first row, to the row count, past the last. With no rows a
// fresh record at 0 is therefore already at EOF; with three rows the range is -1 to 3.
TEST_F(KvTradeActivityObjects, TheRowCursorFollowsTheCurrentRows)
{
    kvtlb::IKvBrokerBuySellTradeActivity* report = Broker();
    kvtlb::IKvRec* rec = nullptr;
    ASSERT_EQ(report->get_TableRecs(0, &rec), com::S_OK);
    auto bof = [&] {
        com::VARIANT_BOOL b = com::VARIANT_FALSE;
        rec->get_BOF(&b);
        return b == com::VARIANT_TRUE;
    };
    auto eof = [&] {
        com::VARIANT_BOOL b = com::VARIANT_FALSE;
        rec->get_EOF(&b);
        return b == com::VARIANT_TRUE;
    };
    // -99 is no position the cursor can take, so a getter that writes nothing is noticed.
    auto index = [&] {
        com::LONG i = -99;
        rec->get_Index(&i);
        return i;
    };
    // The flag starts True, so a move that fails to write its answer breaks the checks that expect
    // False.
    auto step = [&](bool next) {
        com::VARIANT_BOOL b = com::VARIANT_TRUE;
        next ? rec->Next(&b) : rec->Prev(&b);
        return b == com::VARIANT_TRUE;
    };
    // An empty report: EOF and not BOF; Next stays, Prev goes before the first row.
    EXPECT_TRUE(eof());
    EXPECT_FALSE(bof());
    EXPECT_FALSE(step(true));
    EXPECT_FALSE(step(false));
    EXPECT_EQ(index(), -1);
    com::VARIANT v{};
    EXPECT_EQ(FailureOf([&] { return rec->get_Values(kvtlb::kvField_BuyTurnover, &v); }), u"Range check error");

    // The same record lives on through the delivery. It still stands at -1, so the first Next
    // reaches row 0.
    kvtest::DeliverBrokerActivity(ItemOf(report), {{"A"}, {"B"}, {"C"}});
    EXPECT_TRUE(step(true));
    EXPECT_EQ(index(), 0);
    rec->put_Index(2);
    // Row 2 is the last. Next answers False but still moves on to 3, and a further Next leaves it
    // there.
    EXPECT_FALSE(step(true));
    EXPECT_EQ(index(), 3);
    EXPECT_FALSE(step(true));
    EXPECT_EQ(index(), 3);
    // An index far beyond the rows counts as EOF and is pulled in before a step: Prev lands on 2,
    // not on 999.
    rec->put_Index(1000);
    EXPECT_TRUE(eof());
    EXPECT_TRUE(step(false));
    EXPECT_EQ(index(), 2);
    // Writing the property moves the cursor whatever the value: False still goes to -1, and the
    // EOF setter below still goes to 3.
    rec->put_BOF(com::VARIANT_FALSE);
    EXPECT_EQ(index(), -1);
    rec->put_EOF(com::VARIANT_FALSE);
    EXPECT_EQ(index(), 3);
    com::LONG count = 0;
    rec->get_FieldCount(&count);
    EXPECT_EQ(count, 24);
    rec->Release();
    report->Release();
}

TEST_F(KvTradeActivityObjects, ASecuritysReportKeepsItsSymbolAndChecksItsBrokerIds)
{
    // A source without an engine value fails, and nothing is subscribed.
    com::IDispatch* object = nullptr;
    com::BSTR text = com::bstrFrom(u"BHP");
    // A failing subscription must leave nothing behind: the object stays null and the connection
    // holds no data item.
    EXPECT_EQ(FailureOf([&] {
                  return Connection->SubscribeStockActivity(text, kvtlb::kvSymbolSourceId(999), 0, 0, &object);
              }),
              u"Invalid SymbolSource: 999");
    com::SysFreeString(text);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(MainConnection().DataItemCount(), 0u);

    kvtlb::IKvStockBuySellTradeActivity* report = Stock();
    com::BSTR symbol = nullptr;
    report->get_Symbol(&symbol);
    EXPECT_EQ(com::bstrView(symbol), u"bhp "); // as passed
    com::SysFreeString(symbol);
    com::DATE from = 0, to = 0;
    report->get_FromDateTime(&from);
    report->get_ToDateTime(&to);
    EXPECT_EQ(from, 46000);
    EXPECT_EQ(to, 46001);
    kvtlb::kvDataItemType type{};
    report->get_DataItemType(&type);
    EXPECT_EQ(type, kvtlb::kvDataItemType_StockBuySellTradeActivity);

    // This second row carries two values that do not fit their typed members: a negative broker id
    // and a trade count too large for a currency.
    TTestActivityRow high{"", -5};
    high.BuyNumberOfTrades = 922337203685478; // one past what a currency holds
    // The limit follows from the scale: 922337203685478 times 10000 is 9223372036854780000, above
    // the largest signed 64-bit value, 9223372036854775807.
    kvtest::DeliverStockActivity(ItemOf(report), {{"", 42}, high});
    kvtlb::IKvBrokerBuySellTradeActivityItem* row = nullptr;
    ASSERT_EQ(report->get_Brokers(0, &row), com::S_OK);
    com::LONG id = 0;
    row->get_BrokerId(&id);
    EXPECT_EQ(id, 42);
    // Same layout as a stock row, with the broker id in the place of the symbol.
    std::vector<com::LONG> expected{kvtlb::kvField_BrokerId};
    for (com::LONG f = 91; f <= 113; ++f)
        expected.push_back(f);
    EXPECT_EQ(FieldsOf(row), expected);
    com::VARIANT v{};
    row->get_Values(kvtlb::kvField_Symbol, &v);
    EXPECT_EQ(v.vt, com::VT_NULL);
    // The stored id has its top bit set: the typed member is a range error, Values its 32 bits.
    row->put_Index(1);
    // Read as unsigned, the 32 bits of -5 are 4294967291, above the 2147483647 a LONG can hold.
    EXPECT_EQ(FailureOf([&] { return row->get_BrokerId(&id); }), u"Range check error");
    ASSERT_EQ(row->get_Values(kvtlb::kvField_BrokerId, &v), com::S_OK);
    EXPECT_EQ(v.vt, com::VT_I4);
    EXPECT_EQ(v.lVal, -5);
    com::CY asCur{};
    EXPECT_EQ(FailureOf([&] { return row->get_BuyNumberOfTradesAsCur(&asCur); }), u"Invalid floating point operation");
    // With 64-bit integers off, Values has to convert to currency too and meets the same overflow
    // as the AsCur member. The plain 64-bit getter further down needs no conversion and returns
    // the count whole.
    InternalServices().Int64Supported = false;
    EXPECT_EQ(FailureOf([&] { return row->get_Values(kvtlb::kvField_BuyNumberOfTrades, &v); }),
              u"Invalid floating point operation");
    InternalServices().Int64Supported = true;
    std::int64_t trades = 0;
    row->get_BuyNumberOfTrades(&trades);
    EXPECT_EQ(trades, 922337203685478);
    kvtlb::IKvStockBuySellTradeActivity* activity = nullptr;
    row->get_Activity(&activity);
    EXPECT_EQ(activity, report);
    activity->Release();
    row->Release();
    report->Release();
}

TEST_F(KvTradeActivityObjects, AfterUnsubscribeTheReportAndItsRowsFailWithoutReadingTheItem)
{
    kvtlb::IKvBrokerBuySellTradeActivity* report = Broker();
    kvtest::DeliverBrokerActivity(ItemOf(report), {{"BHP"}});
    kvtlb::IKvStockBuySellTradeActivityItem* row = nullptr;
    // The row is fetched while the report is still subscribed and is kept to be read after the
    // item has gone.
    report->get_Recs(0, &row);
    EXPECT_EQ(MainConnection().DataItemCount(), 1u);
    EXPECT_EQ(report->Unsubscribe(), com::S_OK);
    // A second call succeeds too and changes nothing, so a host may unsubscribe twice.
    EXPECT_EQ(report->Unsubscribe(), com::S_OK);
    EXPECT_EQ(MainConnection().DataItemCount(), 0u);
    com::LONG count = 0;
    EXPECT_EQ(FailureOf([&] { return report->get_Count(&count); }), u"Trade activity is not subscribed");
    // With internal exception handling on: reported, success, and the result left at its reset value.
    count = 5;
    // The 5 written just before shows that the getter clears its result even though it cannot read
    // the rows.
    EXPECT_EQ(report->get_Count(&count), com::S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_NE(Reports.find("Trade activity is not subscribed"), std::string::npos);
    kvtlb::IKvStockBuySellTradeActivityItem* later = nullptr;
    EXPECT_EQ(FailureOf([&] { return report->get_Stocks(0, &later); }), u"Trade activity is not subscribed");
    EXPECT_EQ(later, nullptr);
    com::VARIANT_BOOL subscribed = com::VARIANT_TRUE;
    // The subscription state and the item type need no item, so they still answer with S_OK.
    EXPECT_EQ(report->get_Subscribed(&subscribed), com::S_OK);
    EXPECT_EQ(subscribed, com::VARIANT_FALSE);
    kvtlb::kvDataItemType type{};
    EXPECT_EQ(report->get_DataItemType(&type), com::S_OK);
    EXPECT_EQ(type, kvtlb::kvDataItemType_BrokerBuySellTradeActivity);
    com::BSTR symbol = nullptr;
    // Only the class name is looked for, so the rest of the message may change without breaking
    // the test.
    EXPECT_NE(FailureOf([&] { return row->get_Symbol(&symbol); }).find(u"KvStockBuySellTradeActivityItem"),
              std::u16string::npos);
    // The row keeps its report alive until it goes.
    report->Release();
    // The row goes after the test's own reference to the report, so its release has to work when
    // only the row still refers to that report.
    row->Release();
}

} // namespace
