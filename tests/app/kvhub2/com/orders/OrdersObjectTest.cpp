// The order data records, the orders object and the custom objects over an
// engine without a gateway: rows go straight into the subscribed
// execution-report item. Events one for one, the records' values and
// displays, the cursor table, stale records after a clear or Unsubscribe,
// sharing, bad aggregation types, the order data copy and the custom record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/kvhub2/com/orders/KvCustomUnit.h"
#include "app/kvhub2/com/login/KvMainConnectionUnit.h"
#include "app/kvhub2/com/orders/KvOrdersUnit.h"
#include "app/kvhub2/com/types/KvRegistration.h"
#include "platform/com/ErrorInfo.h"
#include "tests/app/kvhub2/com/support/KvObjectFixture.h"
#include "tests/app/kvhub2/com/support/KvSink.h"
#include "tests/app/kvhub2/com/support/RecCursorCases.h"
#include "tests/support/TestEnv.h"

using namespace kvcom;
using kvtest::errorText;
using kvtest::TKvSink;
using R = ulmar::TOrderViewData;

namespace {

// Takes ownership of the string. The view points into the BSTR's own memory, so the text is copied
// before the free; the caller must not use b afterwards.
std::u16string take(com::BSTR b)
{
    std::u16string s(com::bstrView(b));
    com::SysFreeString(b);
    return s;
}

// Fields that are not listed stay absent, which differs from being present with a zero value;
// several tests rest on that difference. Callers spell out std::int64_t and std::string so that
// each value lands in the intended alternative of TValue.
R row(std::initializer_list<std::pair<int, R::TValue>> fields)
{
    R r;
    for (const auto& [f, v] : fields)
        r.Set(f, v);
    return r;
}
// Has no ExecType, and that absence is what makes the row an order and not a request. Sending the
// same order id again updates the order already in the list.
R orderRow(const std::string& oms, std::int64_t status = 1)
{
    return row({{R::fOmsOrderId, oms}, {R::fAccountId, std::string("A1")}, {R::fOrderStatus, status}});
}
// ExecType ordinal 18: a new-order request.
R requestRow(const std::string& request, const std::string& oms, std::int64_t status = 19)
{
    // The row names both its request and the order it belongs to. An order id that is already
    // listed adds the request to that order; an unknown one makes a new order.
    return row(
        {{R::fRequestId, request}, {R::fOmsOrderId, oms}, {R::fExecType, std::int64_t{18}}, {R::fOrderStatus, status}});
}

// Events as lines: DISPID then the integer arguments after the object.
std::vector<std::string> lines(TKvSink& sink)
{
    // Ints[0] stands for the object and is skipped, so a list event with type 2, index 0 and count
    // 1 becomes "204 2 0 1". The sink is emptied as well, so the next call sees only what came
    // after this one.
    std::vector<std::string> out;
    for (const auto& e : sink.Events) {
        std::string l = std::to_string(e.Id);
        for (std::size_t i = 1; i < e.Ints.size(); ++i)
            l += " " + std::to_string(e.Ints[i]);
        out.push_back(l);
    }
    sink.Events.clear();
    return out;
}

// Runs the real connection and orders objects without a gateway. A test subscribes, then uses Send
// and Clear to drive the data item beneath the object, and reads the outcome through the COM
// interface or a sink. Library-wide settings that a test switches are shared state, so the test
// puts them back itself.
class KvOrdersObject : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The variable is set before start-up, so whatever the library keeps under the data home
        // goes to this test's own folder and not to the user's.
        DataHome = std::make_unique<wyv::test::ScopedEnv>("XDG_DATA_HOME", (Dir + "/data").c_str());
        KvLibraryStartUp(); // the settings and the data item types
        InitMainConnection();
        MainConnection().SetInternalExerciseEnabled(false);
        // The connection comes before the permission is set because the engine that holds the
        // permission goes with it: TearDown expects no engine once the connection is released.
        EXPECT_EQ(TKvMainConnection::_CreatorCreateInstance(nullptr, com::uuidof<kvtlb::IKvMainConnection>(),
                                                            reinterpret_cast<void**>(&Connection)),
                  com::S_OK);
        // The user's right to see orders, as a login would give it.
        MainConnection().Engine()->Services().Permissions().AsxTradingInfo = true;
    }
    void TearDown() override
    {
        // The order matters: the connection is released first, then the engine is checked to be
        // gone, and only then are the main connection and the internal services freed.
        Connection->Release();
        EXPECT_FALSE(MainConnection().EngineExists());
        FreeMainConnection();
        FreeInternalServices();
    }

    // The type is a plain integer so that a test can pass a number that has no enumerator, such as
    // 5. The result carries a reference that the test must release.
    kvtlb::IKvOrders* Subscribe(const std::u16string& id, std::int32_t type = kvtlb::kvAccountAggregationType_Account,
                                bool queryOnly = false)
    {
        com::BSTR b = com::bstrFrom(id);
        com::IDispatch* d = nullptr;
        EXPECT_EQ(Connection->SubscribeOrders(b, kvtlb::kvAccountAggregationType(type), KvBool(queryOnly), &d),
                  com::S_OK);
        com::SysFreeString(b);
        return static_cast<kvtlb::IKvOrders*>(d);
    }
    // The cast is unchecked. It holds because the object was made in this process by the library's
    // own TKvOrders class, not reached through a proxy.
    static TKvOrders* Impl(kvtlb::IKvOrders* o) { return static_cast<TKvOrders*>(o); }
    static void Send(kvtlb::IKvOrders* o, const R& r)
    {
        // Needs a live subscription, since the item is reached through the object. The cast to a
        // reference throws std::bad_cast if the item is of another type, so a wrong item cannot be
        // fed in silence.
        auto& item = dynamic_cast<ulmar::TOrderViewDataDataItem&>(Impl(o)->OrderItem()->GetDataItem());
        ulmar::TDataMessage_OrderViewRow m(ulmar::dmtOrderExecReport, ulmar::NowDateTime());
        m.Row = r;
        // The message is processed within this call, so list and events are already up to date
        // when Send returns and no test here has to pump or wait.
        item.ProcessDataMessage(m, ulmar::NowDateTime());
    }
    static void Clear(kvtlb::IKvOrders* o) { Impl(o)->OrderItem()->GetDataItem().ClearData(ulmar::NowDateTime()); }
    static com::LONG Count(kvtlb::IKvOrders* o)
    {
        // Starting at -1 tells a getter that wrote nothing from an empty list, which gives 0.
        com::LONG n = -1;
        o->get_Count(&n);
        return n;
    }

    std::string Dir = wyv::test::freshFolder("kvorders");
    std::unique_ptr<wyv::test::ScopedEnv> DataHome;
    kvtlb::IKvMainConnection* Connection = nullptr;
};

TEST_F(KvOrdersObject, TheItemsChangesArriveAsEventsOneForOne)
{
    // The object starts with an empty list, so the indices expected below follow directly from the
    // order of the steps.
    kvtlb::IKvOrders* orders = Subscribe(u"A1");
    ASSERT_NE(orders, nullptr);
    TKvSink sink;
    sink.Advise(orders, kvtlb::DIID_IKvOrdersEvents);
    // Begin 201, End 202, List 204 (type, index, count), AfterRec 205, RequestList 206, AfterRequest 207,
    // BeforeRec 208, BeforeRequest 209; AfterAdd 2, BeforeClear 5, AfterClear 6.
    struct TStep {
        R Row;
        std::vector<std::string> Events;
    };
    // The steps build on each other. O1 and O2 take indices 0 and 1, so the second row for O2
    // gives a before and after pair for index 1 and no list event. Q1 joins O1 as "206 0 2 0 1":
    // order 0, AfterAdd, request index 0, count 1, set between the before and after events of the
    // order itself.
    const std::vector<TStep> steps = {
        {orderRow("O1"), {"201", "204 2 0 1", "202"}},
        {orderRow("O2"), {"201", "204 2 1 1", "202"}},
        {orderRow("O2", 2), {"201", "208 1", "205 1", "202"}},
        {requestRow("Q1", "O1"), {"201", "208 0", "206 0 2 0 1", "205 0", "202"}},
        // The item announces a request that makes a new order as the new order alone, and an
        // updated request with its own pair alone: those calls pass on as they come.
        {requestRow("Q9", "O3"), {"201", "204 2 2 1", "202"}},
        {requestRow("Q1", "O1", 20), {"201", "209 0 0", "207 0 0", "202"}},
    };
    for (const TStep& s : steps) {
        Send(orders, s.Row);
        EXPECT_EQ(lines(sink), s.Events);
    }
    // The orders are O1, O2 and O3; the last was made by request Q9 and not by an order row.
    EXPECT_EQ(Count(orders), 3);
    // A clear: request lists of the orders that have any, from the last order to the first.
    Clear(orders);
    // O3 at index 2 and O1 at index 0 have requests, while O2 at index 1 has none and so gets no
    // event. Each request list reports BeforeClear and AfterClear, and these pairs lie inside the
    // BeforeClear and AfterClear of the order list.
    EXPECT_EQ(lines(sink), (std::vector<std::string>{"201", "204 5 -1 -1", "206 2 5 -1 -1", "206 2 6 -1 -1",
                                                     "206 0 5 -1 -1", "206 0 6 -1 -1", "204 6 -1 -1", "202"}));
    Clear(orders); // an empty list: nothing
    EXPECT_TRUE(lines(sink).empty());
    // Without a sink every change still applies.
    sink.Unadvise(orders, kvtlb::DIID_IKvOrdersEvents, 1);
    Send(orders, orderRow("O5"));
    EXPECT_EQ(Count(orders), 1);
    // The previous call to lines emptied the sink, so an event here could only have come from the
    // row sent after Unadvise.
    EXPECT_TRUE(sink.Events.empty());
    orders->Release();
}

TEST_F(KvOrdersObject, DataItemMembersAnswerFromTheItemAndFailOnceUnsubscribed)
{
    // Lower case on purpose: the later subscription to "A1" has to find this item and still show
    // this spelling.
    kvtlb::IKvOrders* orders = Subscribe(u"a1");
    kvtlb::kvDataItemType type{};
    kvtlb::kvExtServiceId service{};
    // Starts at a value other than the expected one, as subscribed does below, so the comparisons
    // fail if a getter succeeds without writing.
    kvtlb::kvAccountAggregationType aggregation = kvtlb::kvAccountAggregationType_All;
    com::VARIANT_BOOL subscribed = com::VARIANT_FALSE;
    EXPECT_EQ(orders->get_DataItemType(&type), com::S_OK);
    EXPECT_EQ(type, kvtlb::kvDataItemType_Orders);
    orders->get_ExtServiceId(&service);
    EXPECT_EQ(service, kvtlb::kvExtServiceId_Oms);
    orders->get_AggregationType(&aggregation);
    EXPECT_EQ(aggregation, kvtlb::kvAccountAggregationType_Account);
    orders->get_Subscribed(&subscribed);
    EXPECT_EQ(subscribed, com::VARIANT_TRUE);
    std::int64_t id = 0;
    com::CY cy{};
    orders->get_Id(&id);
    orders->get_IdAsCur(&cy);
    // A CY is scaled by 10000, so an id of 7 must come back with an int64 of 70000, the currency
    // value 7.0000.
    EXPECT_EQ(cy.int64, id * 10000);
    // An equal subscription in other letter case shares the item and shows the first spelling.
    kvtlb::IKvOrders* same = Subscribe(u"A1");
    kvtlb::IKvOrders* query = Subscribe(u"A1", kvtlb::kvAccountAggregationType_Account, true);
    // Account, type and query flag together decide whether an item is shared. The same account in
    // other case gets the same item, but the query-only subscription gets one of its own.
    EXPECT_EQ(Impl(same)->TableItem(), Impl(orders)->TableItem());
    EXPECT_NE(Impl(query)->TableItem(), Impl(orders)->TableItem());
    com::BSTR text = nullptr;
    same->get_AggregationId(&text);
    EXPECT_EQ(take(text), u"a1");
    query->Release();
    same->Release();

    EXPECT_EQ(orders->Unsubscribe(), com::S_OK);
    // A second Unsubscribe succeeds and changes nothing. Afterwards the item type can still be
    // read, while the members that need the list fail.
    EXPECT_EQ(orders->Unsubscribe(), com::S_OK);
    orders->get_Subscribed(&subscribed);
    EXPECT_EQ(subscribed, com::VARIANT_FALSE);
    EXPECT_EQ(orders->get_DataItemType(&type), com::S_OK);
    // A marker that is not null, so reading null afterwards proves that the member wrote it. The
    // pointer is never dereferenced.
    kvtlb::IKvConnection* owner = reinterpret_cast<kvtlb::IKvConnection*>(1);
    orders->get_Connection(&owner);
    EXPECT_EQ(owner, nullptr);
    InternalServices().InternalExceptionHandling = false;
    com::LONG n = 0;
    // A failed HRESULT and its error text reach the caller only while internal handling is off;
    // the end of this test shows the same call with it on.
    EXPECT_TRUE(com::FAILED(orders->get_Count(&n)));
    EXPECT_EQ(errorText(), u"KvOrders is not subscribed");
    kvtlb::IKvOrderRec* rec = nullptr;
    EXPECT_TRUE(com::FAILED(orders->get_Recs(0, &rec)));
    EXPECT_EQ(rec, nullptr);
    InternalServices().InternalExceptionHandling = true;
    // Handled internally: the member succeeds and writes nothing.
    n = 77;
    EXPECT_EQ(orders->get_Count(&n), com::S_OK);
    EXPECT_EQ(n, 77);
    orders->Release();
}

TEST_F(KvOrdersObject, AnAggregationTypeWithoutAnEngineCounterpartLeavesAnUnsubscribedObject)
{
    // Type 5 does not fail the call: the caller gets an object that is simply not subscribed, and
    // no data item is made for it. The value -1 further down is refused outright and gives no
    // object.
    kvtlb::IKvOrders* orders = Subscribe(u"A1", 5);
    ASSERT_NE(orders, nullptr);
    com::VARIANT_BOOL subscribed = com::VARIANT_TRUE;
    orders->get_Subscribed(&subscribed);
    EXPECT_EQ(subscribed, com::VARIANT_FALSE);
    EXPECT_EQ(MainConnection().DataItemCount(), 0u);
    InternalServices().InternalExceptionHandling = false;
    com::LONG n = 0;
    EXPECT_TRUE(com::FAILED(orders->get_Count(&n)));
    com::IDispatch* d = nullptr;
    com::BSTR id = com::bstrFrom(u"A1");
    EXPECT_TRUE(com::FAILED(Connection->SubscribeOrders(id, kvtlb::kvAccountAggregationType(-1), 0, &d)));
    // The message prints the type as an unsigned 32-bit number, so -1 appears as 2^32 - 1, which
    // is 4294967295.
    EXPECT_EQ(errorText(), u"Invalid AggregationType: 4294967295");
    EXPECT_EQ(d, nullptr);
    com::SysFreeString(id);
    InternalServices().InternalExceptionHandling = true;
    orders->Release();
}

TEST_F(KvOrdersObject, EveryRecordClassFollowsTheCursorProtocol)
{
    kvtlb::IKvOrders* orders = Subscribe(u"A1");
    Send(orders, orderRow("O1"));
    Send(orders, orderRow("O2"));
    // Both requests go to O1, so the record at index 0 has a request list of two, the record count
    // passed to the second run of cursor cases.
    Send(orders, requestRow("Q1", "O1"));
    Send(orders, requestRow("Q2", "O1"));
    kvtlb::IKvOrderRec* rec = nullptr;
    ASSERT_EQ(orders->get_Recs(0, &rec), com::S_OK);
    // The third argument is a field that the record class does not have: Last is no order field,
    // and RequestCount belongs to the order record but not to its request rows.
    kvtest::RunCursorCases(rec, 2, kvtlb::kvField_Last, "KvOrderRec");
    // The cursor cases move the record, so it is set back to O1 before its requests are read.
    rec->put_Index(0);
    kvtlb::IKvOrderDataRec* requests = nullptr;
    ASSERT_EQ(rec->get_RequestRecs(0, &requests), com::S_OK);
    kvtest::RunCursorCases(requests, 2, kvtlb::kvField_RequestCount, "KvOrderDataRec");
    // The value view alone is a one-record list.
    com::CComObject<TKvOrderData>* data = nullptr;
    // CreateInstance returns an object with a reference count of zero. The AddRef that follows
    // makes the test its owner, and the matching Release destroys it.
    ASSERT_EQ(com::CComObject<TKvOrderData>::CreateInstance(&data), com::S_OK);
    data->AddRef();
    R r = orderRow("O1");
    // Row is a plain pointer to a row the test owns, so the local must stay in place for as long
    // as the object reads from it.
    data->Row = &r;
    kvtest::RunCursorCases(data, 1, kvtlb::kvField_Last, "KvOrderData");
    data->Release();
    requests->Release();
    rec->Release();
    orders->Release();
}

TEST_F(KvOrdersObject, RecordsListTheirFieldsAndTheOrderRecordAddsItsRequests)
{
    kvtlb::IKvOrders* orders = Subscribe(u"A1");
    Send(orders, orderRow("O1"));
    Send(orders, requestRow("Q1", "O1"));
    kvtlb::IKvOrderRec* rec = nullptr;
    orders->get_Recs(0, &rec);
    com::LONG n = 0;
    rec->get_FieldCount(&n);
    EXPECT_EQ(n, 49);
    EXPECT_EQ(OrderRecFields()[0], 186);
    EXPECT_EQ(OrderRecFields()[1], 187);
    EXPECT_EQ(DataItemTypeKvInfos()[kvtlb::kvDataItemType_Orders].Name, "Orders");
    // The item type's table must list the same fields in the same order as the order record, so a
    // field added to one has to show in the other.
    EXPECT_EQ(DataItemTypeKvInfos()[kvtlb::kvDataItemType_Orders].Fields, OrderRecFields());
    // Volume is a field though not listed; an absent field reads Null through the order record.
    com::VARIANT_BOOL has = com::VARIANT_FALSE;
    rec->HasField(kvtlb::kvField_Volume, &has);
    EXPECT_EQ(has, com::VARIANT_TRUE);
    com::VARIANT v{};
    com::VariantInit(&v);
    // The same absent field reads differently by route: Null through the order record here, and an
    // integer through the request record further down.
    rec->get_Values(kvtlb::kvField_Volume, &v);
    EXPECT_EQ(v.vt, com::VT_NULL);
    rec->get_Values(static_cast<kvtlb::kvField>(kvtlb::kvField_RequestCount), &v);
    EXPECT_EQ(v.vt, com::VT_I4);
    EXPECT_EQ(v.lVal, 1);
    rec->get_Values(static_cast<kvtlb::kvField>(kvtlb::kvField_RequestRecs), &v);
    ASSERT_EQ(v.vt, com::VT_DISPATCH);
    auto* first = static_cast<kvtlb::IKvOrderDataRec*>(v.pdispVal);
    // The variant owns the reference it returned. One is added before VariantClear gives that one
    // up, or the record could be freed while still in use below.
    first->AddRef();
    com::BSTR id = nullptr;
    first->get_RequestId(&id);
    EXPECT_EQ(take(id), u"Q1");
    // Through a request record an absent field reads its stored default.
    com::VariantClear(&v);
    first->get_Values(kvtlb::kvField_Volume, &v);
    EXPECT_EQ(v.vt, com::VT_I4);
    first->HasField(static_cast<kvtlb::kvField>(kvtlb::kvField_RequestCount), &has);
    EXPECT_EQ(has, com::VARIANT_FALSE);
    com::VariantClear(&v);
    first->Release();
    // At EOF: no requests, a request record at BOF over an empty list.
    rec->put_EOF(0);
    // The direct getter answers 0 at EOF, whereas the same field asked for through get_Values
    // fails there, as checked further down.
    rec->get_RequestCount(&n);
    EXPECT_EQ(n, 0);
    kvtlb::IKvOrderDataRec* none = nullptr;
    // Even without a current order the call yields a usable record object and not null, so a
    // caller can run its usual loop and find nothing in it.
    rec->get_RequestRecs(0, &none);
    com::VARIANT_BOOL moved = com::VARIANT_TRUE, bof = com::VARIANT_FALSE;
    none->Next(&moved);
    EXPECT_EQ(moved, com::VARIANT_FALSE);
    none->put_Index(-1);
    none->get_BOF(&bof);
    EXPECT_EQ(bof, com::VARIANT_TRUE);
    // A read at EOF fails, naming the class; the cursor stays.
    InternalServices().InternalExceptionHandling = false;
    com::BSTR account = nullptr;
    EXPECT_TRUE(com::FAILED(rec->get_AccountId(&account)));
    EXPECT_NE(errorText().find(u"KvOrderRec"), std::u16string::npos);
    EXPECT_TRUE(com::FAILED(rec->get_Values(static_cast<kvtlb::kvField>(kvtlb::kvField_RequestCount), &v)));
    InternalServices().InternalExceptionHandling = true;
    none->Release();
    rec->Release();
    orders->Release();
}

TEST_F(KvOrdersObject, RecordsKeptAcrossAClearOrUnsubscribeFailCleanlyAndAMovedRecordReadsTheNewRows)
{
    kvtlb::IKvOrders* orders = Subscribe(u"A1");
    Send(orders, orderRow("O1"));
    Send(orders, requestRow("Q1", "O1"));
    kvtlb::IKvOrderRec* rec = nullptr;
    orders->get_Recs(0, &rec);
    kvtlb::IKvOrderDataRec* request = nullptr;
    rec->get_RequestRecs(0, &request);
    Clear(orders); // frees the rows both records took
    // The new order takes index 0, where the old one stood. A record that merely looked up its
    // index again would now show O7, so the failures below prove that it notices its rows have
    // been replaced.
    Send(orders, orderRow("O7"));
    InternalServices().InternalExceptionHandling = false;
    com::BSTR text = nullptr;
    EXPECT_TRUE(com::FAILED(rec->get_OmsOrderId(&text)));
    EXPECT_NE(errorText().find(u"KvOrderRec"), std::u16string::npos);
    EXPECT_TRUE(com::FAILED(request->get_RequestId(&text)));
    EXPECT_NE(errorText().find(u"KvOrderDataRec"), std::u16string::npos);
    com::VARIANT_BOOL moved = com::VARIANT_FALSE;
    EXPECT_TRUE(com::FAILED(request->Next(&moved)));
    // Moved with Index, the order record reads the current rows.
    EXPECT_EQ(rec->put_Index(0), com::S_OK);
    EXPECT_EQ(rec->get_OmsOrderId(&text), com::S_OK);
    EXPECT_EQ(take(text), u"O7");
    // After Unsubscribe nothing reads the released item.
    orders->Unsubscribe();
    EXPECT_TRUE(com::FAILED(rec->get_OmsOrderId(&text)));
    EXPECT_NE(errorText().find(u"KvOrderRec"), std::u16string::npos);
    // After a clear, moving the record was enough to recover. After Unsubscribe there is no list
    // to move in, so this fails too.
    EXPECT_TRUE(com::FAILED(rec->put_Index(0)));
    InternalServices().InternalExceptionHandling = true;
    // The records keep their object alive.
    orders->Release();
    request->Release();
    rec->Release();
}

TEST_F(KvOrdersObject, TheValueViewConvertsEveryKindAndItsDisplayTexts)
{
    com::CComObject<TKvOrderData>* data = nullptr;
    ASSERT_EQ(com::CComObject<TKvOrderData>::CreateInstance(&data), com::S_OK);
    data->AddRef();
    // Prices are in ten-thousandths: 12345678 is 1234.5678 and shows as 1,234.568, and 1250 shows
    // as 0.125. Price itself is absent; with order type 0 and trigger 0 its display is the text
    // Mkt. The line break in Text is two characters, and each becomes one space.
    R r = row({{R::fSymbol, std::string("BHP")},
               {R::fSide, std::int64_t{3}},
               {R::fOrderType, std::int64_t{0}},
               {R::fTriggerTypeId, std::int64_t{0}},
               {R::fQuantity, std::int64_t{1500}},
               {R::fVisibleQuantity, std::int64_t{500}},
               {R::fLastPrice, std::int64_t{12345678}},
               {R::fAvgPrice, std::int64_t{1250}},
               {R::fText, std::string("a\r\nb")},
               {R::fMarketOrderId, std::int64_t{-2}},
               {R::fWork, true},
               {R::fOrderStatus, std::int64_t{10}},
               {R::fSymbolSourceId, std::int64_t{0}},
               {R::fTransactTime, 0.0}});
    data->Row = &r;
    struct TDisplay {
        std::int32_t Field;
        std::u16string Text;
    };
    const std::vector<TDisplay> displays = {
        {kvtlb::kvField_Symbol, u"BHP"},
        {kvtlb::kvField_Side, u"Buy Minus"},
        {kvtlb::kvField_Price, u"Mkt"},
        {kvtlb::kvField_Volume, u"1500"},
        {kvtlb::kvField_VisibleQuantity, u"500.00"},
        {kvtlb::kvField_LastPrice, u"1,234.568"},
        {kvtlb::kvField_AveragePrice, u"0.125"},
        {kvtlb::kvField_Text, u"a  b"},
        {kvtlb::kvField_MarketOrderId, u"-2"},
        {kvtlb::kvField_Work, u"Work"},
        {kvtlb::kvField_OrderStatus, u"Suspended"},
        {kvtlb::kvField_SymbolSourceId, u"Unknown"},
        {kvtlb::kvField_TransactionTime, u""},
        {kvtlb::kvField_Tax, u""},  // absent
        {kvtlb::kvField_Last, u""}, // no order field
    };
    // ValueAsDisplay returns S_OK even for an absent field or one that orders do not have; the
    // text is then empty.
    for (const TDisplay& d : displays) {
        com::BSTR text = nullptr;
        EXPECT_EQ(data->ValueAsDisplay(static_cast<kvtlb::kvField>(d.Field), &text), com::S_OK);
        EXPECT_EQ(take(text), d.Text) << d.Field;
    }
    // A trailing trigger before the order type's short text.
    r.Set(R::fTriggerTypeId, std::int64_t{2});
    com::BSTR text = nullptr;
    data->ValueAsDisplay(kvtlb::kvField_LimitPrice, &text);
    EXPECT_EQ(take(text), u"TrailMkt");

    struct TValue {
        std::int32_t Field;
        com::VARTYPE Vt;
    };
    const std::vector<TValue> values = {
        {kvtlb::kvField_Symbol, com::VT_BSTR},       {kvtlb::kvField_TotalQuantity, com::VT_I4},
        {kvtlb::kvField_Side, com::VT_I4},           {kvtlb::kvField_LastPrice, com::VT_CY},
        {kvtlb::kvField_TradeDate, com::VT_DATE},    {kvtlb::kvField_Work, com::VT_BOOL},
        {kvtlb::kvField_MarketOrderId, com::VT_UI8}, {kvtlb::kvField_WdsType, com::VT_NULL},
        {kvtlb::kvField_ApfcStatus, com::VT_NULL},
    };
    // The variant type follows from the field, not from how the row stores it: Side and
    // TotalQuantity are both stored as 64-bit integers but cross as VT_I4, and LastPrice as VT_CY.
    for (const TValue& t : values) {
        com::VARIANT v{};
        com::VariantInit(&v);
        EXPECT_EQ(data->get_Values(static_cast<kvtlb::kvField>(t.Field), &v), com::S_OK);
        EXPECT_EQ(v.vt, t.Vt) << t.Field;
        com::VariantClear(&v);
    }
    kvtlb::kvSide side{};
    data->get_Side(&side);
    EXPECT_EQ(side, kvtlb::kvSide_BuyMinus);
    std::uint64_t market = 0;
    data->get_MarketOrderId(&market);
    // The row stores -2 and the getter hands out the same 64 bits unsigned, which is 2^64 - 2, or
    // 18446744073709551614. The display text above keeps the sign and shows -2.
    EXPECT_EQ(market, UINT64_MAX - 1);
    data->get_MarketOrderIdAsStr(&text);
    EXPECT_EQ(take(text), u"18446744073709551614");
    // Without 64-bit integers the market order id crosses as its unsigned text.
    InternalServices().Int64Supported = false;
    com::VARIANT v{};
    data->get_Values(kvtlb::kvField_MarketOrderId, &v);
    ASSERT_EQ(v.vt, com::VT_BSTR);
    EXPECT_EQ(com::bstrView(v.bstrVal), u"18446744073709551614");
    com::VariantClear(&v);
    InternalServices().Int64Supported = true;
    data->Release();
}

TEST_F(KvOrdersObject, RowPredicatesFollowThePresentFieldsAndTheStatusSets)
{
    com::CComObject<TKvOrderData>* data = nullptr;
    ASSERT_EQ(com::CComObject<TKvOrderData>::CreateInstance(&data), com::S_OK);
    data->AddRef();
    struct TCase {
        R Row;
        bool IsOrder, BuySide, SellSide, Outstanding, Cancelled, CanCancel, CanAmend;
    };
    // The flags stand in the order of the members of TCase. Suspended, status 10, counts as
    // cancelled and no longer as outstanding, yet can still be cancelled. The request row shows
    // that the buy side and outstanding tests look at side and status alone, while CanCancel does
    // not accept it.
    const std::vector<TCase> cases = {
        // A Buy order suspended: cancellable, not amendable.
        {row({{R::fSide, std::int64_t{1}}, {R::fOrderStatus, std::int64_t{10}}}), true, true, false, false, true, true,
         false},
        // BuyMinus: neither.
        {row({{R::fSide, std::int64_t{3}}, {R::fOrderStatus, std::int64_t{1}}}), true, true, false, true, false, false,
         false},
        // No status at all.
        {row({{R::fSide, std::int64_t{2}}}), true, false, true, false, false, false, false},
        // A present status of ordinal 0 is Unknown, which is outstanding.
        {row({{R::fSide, std::int64_t{6}}, {R::fOrderStatus, std::int64_t{0}}}), true, false, true, true, false, false,
         false},
        // A request row: never an order.
        {row({{R::fExecType, std::int64_t{19}}, {R::fSide, std::int64_t{1}}, {R::fOrderStatus, std::int64_t{1}}}),
         false, true, false, true, false, false, false},
        // A filled sell: final.
        {row({{R::fSide, std::int64_t{2}}, {R::fOrderStatus, std::int64_t{3}}}), true, false, true, false, false, false,
         false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Adds the index of the case to each failure, since the assertion itself prints only the
        // number of the predicate.
        SCOPED_TRACE(i);
        const TCase& c = cases[i];
        data->Row = &c.Row;
        com::VARIANT_BOOL b[7] = {};
        data->IsOrder(&b[0]);
        data->IsBuySide(&b[1]);
        data->IsSellSide(&b[2]);
        data->IsOutstandingOrder(&b[3]);
        data->IsCancelledOrder(&b[4]);
        data->CanCancel(&b[5]);
        data->CanAmend(&b[6]);
        // Must list the flags in the same order as the calls above, because the two arrays are
        // compared by position alone.
        const bool want[7] = {c.IsOrder, c.BuySide, c.SellSide, c.Outstanding, c.Cancelled, c.CanCancel, c.CanAmend};
        for (int k = 0; k < 7; ++k)
            EXPECT_EQ(b[k] != com::VARIANT_FALSE, want[k]) << k;
    }
    // Same order and same request, each way round.
    com::CComObject<TKvOrderData>* other = nullptr;
    com::CComObject<TKvOrderData>::CreateInstance(&other);
    other->AddRef();
    // The three rows separate the two comparisons: order and request share order id O1, while
    // request and request2 share request id Q1 but belong to different orders.
    R order = orderRow("O1"), request = requestRow("Q1", "O1"), request2 = requestRow("Q1", "O9");
    data->Row = &order;
    other->Row = &request;
    com::VARIANT_BOOL same = com::VARIANT_TRUE;
    // The test is not symmetric. The argument has to supply the order id to compare with, so an
    // order asked about a request says no, while the request asked about the order says yes.
    data->IsSameOrder(other, &same);
    EXPECT_EQ(same, com::VARIANT_FALSE); // a request has no comparison order id
    other->IsSameOrder(data, &same);
    EXPECT_EQ(same, com::VARIANT_TRUE);
    data->Row = &request2;
    data->IsSameRequest(other, &same);
    EXPECT_EQ(same, com::VARIANT_TRUE);
    // An order row made by orderRow has no request id, so it matches no request here.
    data->Row = &order;
    other->IsSameRequest(data, &same);
    EXPECT_EQ(same, com::VARIANT_FALSE);
    other->Release();
    data->Release();
}

TEST_F(KvOrdersObject, OrderDataCopiesEveryPresentFieldAndRefusesAnUnknownEnumeration)
{
    com::CComObject<TKvOrderData>* data = nullptr;
    ASSERT_EQ(com::CComObject<TKvOrderData>::CreateInstance(&data), com::S_OK);
    data->AddRef();
    // Holds one or more fields of each stored kind: text, integer, price, date, flag and
    // enumeration. The market order id is -1, so all 64 bits are set and a copy that lost some
    // would show.
    R source = row({{R::fAccountId, std::string("A1")},
                    {R::fOmsOrderId, std::string("O1")},
                    {R::fMarketOrderId, std::int64_t{-1}},
                    {R::fSide, std::int64_t{2}},
                    {R::fPrice, std::int64_t{15000}},
                    {R::fExpireDate, 45000.5},
                    {R::fWork, true},
                    {R::fOrderType, std::int64_t{1}},
                    {R::fAlgo, std::int64_t{3}},
                    {R::fQuantity, std::int64_t{100}}});
    data->Row = &source;
    // With 64-bit integers off, the market order id is handed out as text, so both settings are
    // run and must give the same stored value in the end.
    for (bool int64 : {true, false}) {
        InternalServices().Int64Supported = int64;
        // A fresh target for each setting, so a field left by the first pass cannot hide one that
        // the second fails to copy.
        R target;
        InternalServices().CopyOrderData(data, target);
        for (int f : {R::fAccountId, R::fOmsOrderId, R::fMarketOrderId, R::fSide, R::fPrice, R::fExpireDate,
                      R::fOrderType, R::fAlgo, R::fQuantity})
            EXPECT_EQ(target.Value(f), source.Value(f)) << f;
        EXPECT_TRUE(target.Has(R::fWork));
        // The flag may be stored as an integer or as a bool, and either counts as long as it is
        // true. std::get<bool> is reached only when the integer reading is 0, and it throws if the
        // value holds another alternative.
        EXPECT_TRUE(ulmar::RowInt(target, R::fWork) != 0 || std::get<bool>(target.Value(R::fWork)));
        // Every field the view has is copied: absent ones with the row's defaults.
        EXPECT_TRUE(target.Has(R::fLinkId));
    }
    InternalServices().Int64Supported = true;
    // kvOrderStatus_OrderRejected (24) has no engine status.
    struct TRejected : TKvOrderData {
        // Reports success with a number the engine does not know, so the refusal has to come from
        // the copy's own check of the value and not from a failed getter.
        com::HRESULT get_OrderStatus(kvtlb::kvOrderStatus* Value) override
        {
            *Value = kvtlb::kvOrderStatus(24);
            return com::S_OK;
        }
    };
    com::CComObject<TRejected>* rejected = nullptr;
    com::CComObject<TRejected>::CreateInstance(&rejected);
    rejected->AddRef();
    rejected->Row = &source;
    R target;
    InternalServices().InternalExceptionHandling = false;
    // CopyOrderData is not a COM member itself. KvCall runs it as one and turns its failure into
    // the failed HRESULT and error text that are checked here.
    EXPECT_TRUE(com::FAILED(KvCall(u"kvhub2.KvOrderRequest", kvtlb::IID_IKvOrderData,
                                   [&] { InternalServices().CopyOrderData(rejected, target); })));
    EXPECT_EQ(errorText(), u"CopyOrderData: Invalid Source OrderStatus: 24");
    EXPECT_TRUE(com::FAILED(KvCall(u"kvhub2.KvOrderRequest", kvtlb::IID_IKvOrderData,
                                   [&] { InternalServices().CopyOrderData(nullptr, target); })));
    EXPECT_EQ(errorText(), u"CopyOrderData: no Source");
    InternalServices().InternalExceptionHandling = true;
    rejected->Release();
    data->Release();
}

TEST_F(KvOrdersObject, TheCustomRecordHoldsTheFieldsItsUserChose)
{
    // The record needs no connection data or subscription: it holds whatever fields and values its
    // user gives it.
    com::CComObject<TKvCustomRec>* rec = nullptr;
    ASSERT_EQ(com::CComObject<TKvCustomRec>::CreateInstance(&rec), com::S_OK);
    rec->AddRef();
    com::LONG n = -1, index = -1;
    com::VARIANT_BOOL bof = com::VARIANT_TRUE, eof = com::VARIANT_TRUE, b = com::VARIANT_FALSE;
    // A new record has no fields but already stands on its one record, so the index is 0 and
    // neither BOF nor EOF is set.
    rec->get_FieldCount(&n);
    rec->get_Index(&index);
    rec->get_BOF(&bof);
    rec->get_EOF(&eof);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(bof, com::VARIANT_FALSE);
    EXPECT_EQ(eof, com::VARIANT_FALSE);
    com::SAFEARRAY* ids = FieldArrayToSafeArray({kvtlb::kvField_AccountId, kvtlb::kvField_Symbol});
    // The array is destroyed straight after the call and the record still knows both fields, so it
    // keeps the ids and not the caller's array.
    EXPECT_EQ(rec->SetFields(ids), com::S_OK);
    com::SafeArrayDestroy(ids);
    rec->get_FieldCount(&n);
    EXPECT_EQ(n, 2);
    rec->HasField(kvtlb::kvField_Symbol, &b);
    EXPECT_EQ(b, com::VARIANT_TRUE);
    // Having a field and having a value are separate: SetFields creates each entry as Null, which
    // HasValue reports as no value until SetValue replaces it.
    rec->HasValue(kvtlb::kvField_Symbol, &b);
    EXPECT_EQ(b, com::VARIANT_FALSE);
    com::VARIANT v{};
    rec->get_Values(kvtlb::kvField_Symbol, &v);
    EXPECT_EQ(v.vt, com::VT_NULL);
    com::VARIANT text{};
    com::VariantInit(&text);
    text.vt = com::VT_BSTR;
    text.bstrVal = com::bstrFrom(u"BHP");
    // The caller's variant is cleared right after this, so the text read back below must come from
    // a copy that the record made.
    EXPECT_EQ(rec->SetValue(kvtlb::kvField_Symbol, text), com::S_OK);
    com::VariantClear(&text);
    rec->get_Values(kvtlb::kvField_Symbol, &v);
    ASSERT_EQ(v.vt, com::VT_BSTR);
    EXPECT_EQ(com::bstrView(v.bstrVal), u"BHP");
    com::VariantClear(&v);
    com::VARIANT empty{};
    com::VariantInit(&empty);
    rec->SetValue(kvtlb::kvField_AccountId, empty);
    rec->HasValue(kvtlb::kvField_AccountId, &b);
    EXPECT_EQ(b, com::VARIANT_TRUE); // only Null counts as no value
    InternalServices().InternalExceptionHandling = false;
    // SetValue does not add fields. A field that was not chosen with SetFields is refused, on
    // writing as on reading, with a different message for each.
    EXPECT_TRUE(com::FAILED(rec->SetValue(kvtlb::kvField_Volume, empty)));
    EXPECT_EQ(errorText(), u"Unsupported Field: Volume");
    EXPECT_TRUE(com::FAILED(rec->get_Values(kvtlb::kvField_Volume, &v)));
    EXPECT_EQ(errorText(), u"CustomRec does not contain Field: Volume");
    // Each bound is a count of 2 from a lower bound of 0, in two dimensions. SetFields takes a
    // flat list of ids and refuses this shape before it touches the entries it already has.
    com::SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    com::SAFEARRAY* twoDim = com::SafeArrayCreate(com::VT_I4, 2, bounds);
    EXPECT_TRUE(com::FAILED(rec->SetFields(twoDim)));
    EXPECT_EQ(errorText(), u"Invalid Field SafeArray Dim: 2");
    com::SafeArrayDestroy(twoDim);
    InternalServices().InternalExceptionHandling = true;
    rec->get_FieldCount(&n);
    EXPECT_EQ(n, 2); // the old entries stay

    // The custom data object and the service status record: empty bodies that succeed.
    com::CComObject<TKvCustom>* custom = nullptr;
    com::CComObject<TKvCustom>::CreateInstance(&custom);
    custom->AddRef();
    // Starts true, so reading false shows that the member wrote its answer.
    com::VARIANT_BOOL subscribed = com::VARIANT_TRUE;
    custom->get_Subscribed(&subscribed);
    EXPECT_EQ(subscribed, com::VARIANT_FALSE);
    com::BSTR error = nullptr;
    custom->get_ErrorText(&error);
    EXPECT_EQ(take(error), u"");
    EXPECT_EQ(custom->Unsubscribe(), com::S_OK);
    EXPECT_EQ(custom->Unsubscribe(), com::S_OK);
    custom->Release();
    com::CComObject<TKvExtServiceRec>* service = nullptr;
    com::CComObject<TKvExtServiceRec>::CreateInstance(&service);
    service->AddRef();
    // Marks the variant as an integer first, so finding it empty afterwards shows that get_Values
    // reset it and did not leave it alone.
    v.vt = com::VT_I4;
    service->get_Values(kvtlb::kvField_Symbol, &v);
    EXPECT_EQ(v.vt, com::VT_EMPTY);
    service->Release();
    rec->Release();
    EXPECT_EQ(DataItemTypeKvInfos()[kvtlb::kvDataItemType_Custom].Name, "Custom");
    // Neither class can be created directly by a client; an orders object is handed out by the
    // connection's SubscribeOrders instead.
    EXPECT_FALSE(isCreatable(kvtlb::CLSID_KvOrders));
    EXPECT_FALSE(isCreatable(kvtlb::CLSID_KvCustom));
}

} // namespace
