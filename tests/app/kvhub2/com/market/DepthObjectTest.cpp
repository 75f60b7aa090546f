// The depth object and its records over an engine depth item fed with data
// messages: the events of each change in the item's order, what the records
// read (and that they read the item at the time of the call), the failure
// path, and records and objects that outlive their subscription.
#include <utility>

#include "app/kvhub2/com/market/KvDepthUnit.h"
#include "tests/app/kvhub2/com/support/KvObjectFixture.h"
#include "tests/app/kvhub2/com/market/MarketItemFeeds.h"

using namespace kvcom;
using kvtest::TKvSink;
using kvtest::TTestOrder;

namespace {

// The ids are written out as numbers, so the expectations below do not follow a change of the
// dispatch ids on the object's side.
constexpr com::DISPID kBegin = 0xC9, kEnd = 0xCA, kStatus = 0xCB, kBuyOrderList = 0xCC, kAfterBuyOrder = 0xCD,
                      kBuyPriceList = 0xCE, kAfterBuyPrice = 0xCF, kSellOrderList = 0xD2, kSellPriceList = 0xD4,
                      kBeforeBuyOrder = 0xD8, kBeforeBuyPrice = 0xD9;
// The kind of change, which a list event carries as its first argument after the depth; the index
// comes second and is -1 for the two clear kinds.
constexpr long long kAfterAdd = 2, kBeforeRemove = 3, kAfterRemove = 4, kBeforeClear = 5, kAfterClear = 6;

// An event as (DISPID, its I4 arguments after the depth).
using TLine = std::pair<com::DISPID, std::vector<long long>>;

// Reduces what the sink recorded to a form that compares with ==. The first integer of an event
// stands for the depth and is dropped, so an event with the integers (depth, 2, 0) becomes {id,
// {2, 0}}. Every recorded event must hold at least that one integer, as begin() + 1 on an empty
// list is undefined.
std::vector<TLine> lines(const TKvSink& sink)
{
    std::vector<TLine> out;
    for (const auto& e : sink.Events)
        out.emplace_back(e.Id, std::vector<long long>(e.Ints.begin() + 1, e.Ints.end()));
    return out;
}

class KvDepthObject : public kvtest::KvObjectFixture {
protected:
    // Subscribes through the connection as a host would and hands the caller one reference to
    // release. The defaults name the same symbol and source each time, which is what lets two
    // calls in one test end up on a shared item.
    kvtlb::IKvDepth* Subscribe(const char16_t* symbol = u"BHP", std::int32_t source = kvtlb::kvSymbolSourceId_Asx)
    {
        com::IDispatch* object = nullptr;
        com::BSTR text = com::bstrFrom(symbol);
        EXPECT_EQ(Connection->SubscribeDepth(text, kvtlb::kvSymbolSourceId(source), com::VARIANT_FALSE,
                                             com::VARIANT_FALSE, &object),
                  com::S_OK);
        // The string is an input argument, so by the COM rules it stays the caller's and is freed
        // here whatever the call returned.
        com::SysFreeString(text);
        return As<kvtlb::IKvDepth>(object);
    }
    // Reaches behind the interface to the engine item, so that a test can deliver messages to it.
    // The static_cast holds for objects implemented by TKvDepth, and the pointer is wanted while
    // the object is subscribed.
    static ulmar::TDepth* ItemOf(kvtlb::IKvDepth* d) { return static_cast<TKvDepth*>(d)->Item(); }
    // Side 0 is the buy side and any other value the sell side. The index need not name an
    // existing order: the tests ask for 0 on an empty depth and still get a record. The caller
    // releases it.
    static kvtlb::IKvDepthOrderRec* Order(kvtlb::IKvDepth* d, int side, com::LONG idx)
    {
        kvtlb::IKvDepthOrderRec* rec = nullptr;
        EXPECT_EQ(side == 0 ? d->get_BuyOrderRecs(idx, &rec) : d->get_SellOrderRecs(idx, &rec), com::S_OK);
        return rec;
    }
    // The counterpart of Order for price levels, with the same meaning of the side; an index of -1
    // gives a record standing before the first level.
    static kvtlb::IKvDepthPriceRec* Level(kvtlb::IKvDepth* d, int side, com::LONG idx)
    {
        kvtlb::IKvDepthPriceRec* rec = nullptr;
        EXPECT_EQ(side == 0 ? d->get_BuyPriceRecs(idx, &rec) : d->get_SellPriceRecs(idx, &rec), com::S_OK);
        return rec;
    }
};

// The same bad source is tried under both settings of internal exception handling, because the
// setting decides whether the host sees a success with a dead object or a failing result with no
// object.
TEST_F(KvDepthObject, ASourceWithoutAnEngineValueFailsEitherWayAndSubscribesNothing)
{
    com::BSTR text = com::bstrFrom(u"BHP");
    // A non-null junk value, so that whatever is found here afterwards was written by the call.
    com::IDispatch* object = reinterpret_cast<com::IDispatch*>(1);
    // Internal exception handling on: reported, success, and the object made, never subscribed.
    EXPECT_EQ(
        Connection->SubscribeDepth(text, kvtlb::kvSymbolSourceId(999), com::VARIANT_FALSE, com::VARIANT_FALSE, &object),
        com::S_OK);
    EXPECT_NE(Reports.find("Invalid SymbolSourceId: 999"), std::string::npos) << Reports;
    kvtlb::IKvDepth* unsubscribed = As<kvtlb::IKvDepth>(object);
    ASSERT_NE(unsubscribed, nullptr);
    // Preset to the opposite of the expected answer, so a getter that writes nothing fails the
    // check; the same habit recurs through these tests.
    com::VARIANT_BOOL subscribed = com::VARIANT_TRUE;
    unsubscribed->get_Subscribed(&subscribed);
    EXPECT_EQ(subscribed, com::VARIANT_FALSE);
    unsubscribed->Release();
    // Off: the failure and its text.
    EXPECT_EQ(FailureOf([&] {
                  return Connection->SubscribeDepth(text, kvtlb::kvSymbolSourceId(999), com::VARIANT_FALSE,
                                                    com::VARIANT_FALSE, &object);
              }),
              u"Invalid SymbolSourceId: 999");
    // Until this second call the variable still held the pointer of the object released above, so
    // a null shows that the failing call itself clears its out parameter.
    EXPECT_EQ(object, nullptr);
    com::SysFreeString(text);
    // Neither attempt may leave an item behind on the main connection.
    EXPECT_EQ(MainConnection().DataItemCount(), 0u);
}

// Separates what a record can answer from its cursor and field list alone from what needs an order
// in the item. The first part works on an empty depth, the second has to fail.
TEST_F(KvDepthObject, AnEmptyDepthGivesRecordsThatAnswerTheirCursorAndFailTheirValues)
{
    kvtlb::IKvDepth* depth = Subscribe();
    ASSERT_NE(depth, nullptr);
    com::VARIANT_BOOL b = com::VARIANT_TRUE;
    depth->get_Polled(&b);
    EXPECT_EQ(b, com::VARIANT_FALSE);
    // The two presets differ, so the equality below cannot come from two getters that both left
    // their argument alone.
    com::DATE changed = -1, updated = -2;
    depth->get_ChangedTime(&changed);
    depth->get_LastUpdateTime(&updated);
    EXPECT_EQ(changed, updated);
    kvtlb::kvDataItemType type{};
    depth->get_DataItemType(&type);
    EXPECT_EQ(type, kvtlb::kvDataItemType_Depth);
    com::BSTR symbol = nullptr;
    depth->get_Symbol(&symbol);
    EXPECT_EQ(com::bstrView(symbol), u"BHP");
    com::SysFreeString(symbol);

    // Index 0 of an empty list lies just past its end, which is why the record reports EOF further
    // down while its price cannot be read.
    kvtlb::IKvDepthOrderRec* order = Order(depth, 0, 0);
    com::CY price{};
    // FailureOf answers "(succeeded)" for a call that did not fail, so any other text will do
    // here; the wording of the failure is not fixed by this test.
    EXPECT_NE(FailureOf([&] { return order->get_Price(&price); }), u"(succeeded)");
    com::VARIANT v{};
    EXPECT_TRUE(com::FAILED([&] {
        // With the handling on, a failure is reported and the call still returns S_OK, so it is
        // switched off for this one call. The result is kept in a variable so that the setting can
        // be restored before the lambda returns; left off, it would change the calls that follow.
        InternalServices().InternalExceptionHandling = false;
        const auto hr = order->get_Values(kvtlb::kvField_Price, &v);
        InternalServices().InternalExceptionHandling = true;
        return hr;
    }()));
    order->get_EOF(&b);
    EXPECT_EQ(b, com::VARIANT_TRUE);
    // The field list: seven ids, and kvField_Quantity answers although it is not among them.
    com::LONG count = 0;
    order->get_FieldCount(&count);
    EXPECT_EQ(count, 7);
    for (auto [field, has] : {std::pair{kvtlb::kvField_Quantity, true},
                              {kvtlb::kvField_MarketOrderId, true},
                              {kvtlb::kvField_TotalQuantity, false},
                              {kvtlb::kvField_Symbol, false}}) {
        order->HasField(field, &b);
        EXPECT_EQ(b, com::VARIANT_BOOL(has ? com::VARIANT_TRUE : com::VARIANT_FALSE)) << field;
        // HasValue gives the same answers as HasField although there is no order to read: it
        // speaks of the field, not of a value at the cursor.
        order->HasValue(field, &b);
        EXPECT_EQ(b, com::VARIANT_BOOL(has ? com::VARIANT_TRUE : com::VARIANT_FALSE)) << field;
    }
    com::SAFEARRAY* fields = nullptr;
    order->get_Fields(&fields);
    ASSERT_NE(fields, nullptr);
    const auto* ids = static_cast<const com::LONG*>(fields->pvData);
    // The array is read as a one-dimensional run of LONGs, and comparing it whole fixes the order
    // of the ids as well as their number. It has to be copied before the array is destroyed.
    EXPECT_EQ(std::vector<com::LONG>(ids, ids + fields->rgsabound[0].cElements),
              (std::vector<com::LONG>{151, 269, 90, 126, 9, 270, 153}));
    com::SafeArrayDestroy(fields);
    // A field of no depth order is Null without reading the order.
    ASSERT_EQ(order->get_Values(kvtlb::kvField_Symbol, &v), com::S_OK);
    EXPECT_EQ(v.vt, com::VT_NULL);
    order->Release();

    // From -1 a step forward would land on index 0, which does not exist here, so Next answers
    // false.
    kvtlb::IKvDepthPriceRec* level = Level(depth, 0, -1);
    level->get_BOF(&b);
    EXPECT_EQ(b, com::VARIANT_TRUE);
    level->Next(&b);
    EXPECT_EQ(b, com::VARIANT_FALSE);
    level->get_FieldCount(&count);
    EXPECT_EQ(count, 3);
    level->Release();
    depth->Release();
}

// The cases form one running story on a single item: each starts from the orders the previous one
// left, so reordering, removing or inserting a case changes the indexes expected by those after
// it.
TEST_F(KvDepthObject, EachChangeFiresItsListAndRecordEventsInsideTheBracket)
{
    kvtlb::IKvDepth* depth = Subscribe();
    ulmar::TDepth* item = ItemOf(depth);
    TKvSink sink;
    sink.Advise(depth, kvtlb::DIID_IKvDepthEvents);
    // The events of this first delivery are no part of the table and are dropped before the first
    // case.
    kvtest::DeliverDepth(item, {}, true);
    sink.Events.clear();

    struct TCase {
        const char* What;
        std::vector<TTestOrder> Orders;
        std::vector<TLine> Expected;
    };
    // An order reads: action (0 new, 1 amend, 2 delete), side, position, id, price, quantity.
    // Message positions count from 1 and event indexes from 0, so {0, 0, 2, 8, 1000, 50} is a new
    // buy order, id 8, reported at order index 1. Its price of 1000 already has a level at index
    // 0, hence the Before and After price events around the add instead of a price list event. The
    // amend from 50 to 70 expects order events alone. In the deletion, the level's removal
    // encloses that of its order.
    const TCase cases[] = {
        {"a new order at a new level",
         {{0, 0, 1, 7, 1000, 100}},
         {{kBegin, {}}, {kBuyOrderList, {kAfterAdd, 0}}, {kBuyPriceList, {kAfterAdd, 0}}, {kEnd, {}}}},
        {"a new order at an existing level",
         {{0, 0, 2, 8, 1000, 50}},
         {{kBegin, {}}, {kBeforeBuyPrice, {0}}, {kBuyOrderList, {kAfterAdd, 1}}, {kAfterBuyPrice, {0}}, {kEnd, {}}}},
        {"an amend",
         {{1, 0, 2, 8, 1000, 70}},
         {{kBegin, {}}, {kBeforeBuyOrder, {1}}, {kAfterBuyOrder, {1}}, {kEnd, {}}}},
        {"a new order at a second level",
         {{0, 0, 3, 9, 900, 10}},
         {{kBegin, {}}, {kBuyOrderList, {kAfterAdd, 2}}, {kBuyPriceList, {kAfterAdd, 1}}, {kEnd, {}}}},
        {"the deletion of a level's only order",
         {{2, 0, 3, 9, 900, 10}},
         {{kBegin, {}},
          {kBuyPriceList, {kBeforeRemove, 1}},
          {kBuyOrderList, {kBeforeRemove, 2}},
          {kBuyOrderList, {kAfterRemove, 2}},
          {kBuyPriceList, {kAfterRemove, 1}},
          {kEnd, {}}}},
    };
    for (const TCase& c : cases) {
        kvtest::DeliverDepth(item, c.Orders);
        auto got = lines(sink);
        // The status events belong to the item, not to this table.
        std::erase_if(got, [](const TLine& l) { return l.first == kStatus; });
        EXPECT_EQ(got, c.Expected) << c.What;
        // The sink keeps adding to its list, so without this each case would also see the events
        // of the earlier ones.
        sink.Events.clear();
    }

    // A clear of a full depth: the four lists before, then the four after.
    kvtest::DeliverDepth(item, {{0, 1, 1, 20, 1100, 5}});
    sink.Events.clear();
    kvtest::DeliverDepthClear(item);
    // Other events of the clear are left out, so this part fixes the order of the list events
    // among themselves and nothing about what else fires around them.
    std::vector<TLine> clears;
    for (const auto& l : lines(sink))
        if (l.first == kBuyOrderList || l.first == kSellOrderList || l.first == kBuyPriceList ||
            l.first == kSellPriceList)
            clears.push_back(l);
    // Both order lists come before both price lists, in each half. All four are announced before
    // the first After event, and the index is -1 because the change concerns the whole list.
    EXPECT_EQ(clears, (std::vector<TLine>{{kBuyOrderList, {kBeforeClear, -1}},
                                          {kSellOrderList, {kBeforeClear, -1}},
                                          {kBuyPriceList, {kBeforeClear, -1}},
                                          {kSellPriceList, {kBeforeClear, -1}},
                                          {kBuyOrderList, {kAfterClear, -1}},
                                          {kSellOrderList, {kAfterClear, -1}},
                                          {kBuyPriceList, {kAfterClear, -1}},
                                          {kSellPriceList, {kAfterClear, -1}}}));
    depth->Release();
}

// Reads the amended order's quantity in the Before and After events.
class TReadingSink : public TKvSink {
public:
    // Borrowed without a reference of its own, so it must be set before the first order event and
    // stay alive as long as events can arrive.
    kvtlb::IKvDepth* Depth = nullptr;
    std::vector<com::LONG> Seen;
    // Reads the order from inside the event, while the item is in the middle of its change, and
    // then passes the call on so that the base sink still records it.
    com::HRESULT Invoke(com::DISPID id, com::REFIID iid, com::LCID lcid, com::WORD flags, com::DISPPARAMS* p,
                        com::VARIANT* r, com::EXCEPINFO* e, com::UINT* a) override
    {
        if (id == kBeforeBuyOrder || id == kAfterBuyOrder) {
            kvtlb::IKvDepthOrderRec* rec = nullptr;
            // Automation passes arguments in reverse order, so rgvarg[0] is the last one: for
            // these events the order's index, with the depth behind it.
            Depth->get_BuyOrderRecs(p->rgvarg[0].lVal, &rec);
            // Stays -1 if the read writes nothing, which then shows up in Seen instead of passing
            // as a quantity.
            com::LONG q = -1;
            rec->get_Quantity(&q);
            Seen.push_back(q);
            rec->Release();
        }
        return TKvSink::Invoke(id, iid, lcid, flags, p, r, e, a);
    }
};

// Follows two records through an amend and a deletion. A record is a cursor holding an index, not
// an order, so what it reads changes with the item underneath it.
TEST_F(KvDepthObject, RecordsReadTheItemAtTheTimeOfTheCall)
{
    kvtlb::IKvDepth* depth = Subscribe();
    ulmar::TDepth* item = ItemOf(depth);
    // 5,000,000,000 keeps its low 32 bits; a market order has no price.
    kvtest::DeliverDepth(item, {{0, 0, 1, 255, 1234, 5000000000LL}, {0, 0, 2, 0x8000000000000001ULL, 0, 40}}, true);
    com::LONG n = 0;
    depth->get_BuyOrderCount(&n);
    EXPECT_EQ(n, 2);
    depth->get_BuyPriceCount(&n);
    EXPECT_EQ(n, 2);

    kvtlb::IKvDepthOrderRec* first = Order(depth, 0, 0);
    com::LONG quantity = 0;
    first->get_Quantity(&quantity);
    // 5,000,000,000 minus 2^32 (4,294,967,296) is 705,032,704, which still fits a signed LONG.
    EXPECT_EQ(quantity, 705032704);
    first->get_Volume(&quantity);
    EXPECT_EQ(quantity, 705032704);
    com::CY price{};
    first->get_Price(&price);
    // A CY counts ten-thousandths, so the item's 1234 becomes 123400, which a host sees as 12.34.
    EXPECT_EQ(price.int64, 123400);
    com::BSTR text = nullptr;
    first->get_MarketOrderIdAsStr(&text);
    EXPECT_EQ(com::bstrView(text), u"255");
    com::SysFreeString(text);
    com::VARIANT v{};
    // The setting picks the Variant form of a 64-bit id: sixteen hexadecimal digits as text when
    // off (255 is FF), an unsigned VT_UI8 when on.
    InternalServices().Int64Supported = false;
    ASSERT_EQ(first->get_Values(kvtlb::kvField_MarketOrderId, &v), com::S_OK);
    ASSERT_EQ(v.vt, com::VT_BSTR);
    EXPECT_EQ(com::bstrView(v.bstrVal), u"00000000000000FF");
    // Frees the string before the Variant is used again; the values read into it afterwards own no
    // memory.
    com::VariantClear(&v);
    InternalServices().Int64Supported = true;
    ASSERT_EQ(first->get_Values(kvtlb::kvField_MarketOrderId, &v), com::S_OK);
    EXPECT_EQ(v.vt, com::VT_UI8);
    EXPECT_EQ(v.ullVal, 255u);
    ASSERT_EQ(first->get_Values(kvtlb::kvField_Quantity, &v), com::S_OK);
    EXPECT_EQ(v.vt, com::VT_I4);
    EXPECT_EQ(v.lVal, 705032704);

    kvtlb::IKvDepthOrderRec* market = Order(depth, 0, 1);
    market->get_Price(&price);
    // An order without a price reads as -1.0000 in currency, not as the 0 its message carried; its
    // level below does read as 0.
    EXPECT_EQ(price.int64, -10000);
    ASSERT_EQ(market->get_Values(kvtlb::kvField_Price, &v), com::S_OK);
    EXPECT_EQ(v.vt, com::VT_CY);
    EXPECT_EQ(v.cyVal.int64, -10000);
    kvtlb::kvOrderType type{};
    market->get_OrderType(&type);
    EXPECT_NE(type, kvtlb::kvOrderType_Limit);
    // Its id is past the signed range: the hexadecimal text is a range error.
    InternalServices().Int64Supported = false;
    EXPECT_EQ(FailureOf([&] { return market->get_Values(kvtlb::kvField_MarketOrderId, &v); }), u"Range check error");
    InternalServices().Int64Supported = true;
    // The decimal text has no such limit: 0x8000000000000001 comes out as the unsigned
    // 9223372036854775809, two above the largest signed value.
    market->get_MarketOrderIdAsStr(&text);
    EXPECT_EQ(com::bstrView(text), u"9223372036854775809");
    com::SysFreeString(text);
    // The market order's level: a price of 0; levels in the item's order.
    for (com::LONG i = 0; i < 2; ++i) {
        kvtlb::IKvDepthPriceRec* level = Level(depth, 0, i);
        level->get_OrderType(&type);
        level->get_Price(&price);
        com::LONG orders = 0, total = 0;
        level->get_OrderCount(&orders);
        level->get_TotalQuantity(&total);
        EXPECT_EQ(orders, 1);
        // The expectations are chosen by the level's type and not by its index, so this loop does
        // not depend on which of the two levels comes first.
        if (type == kvtlb::kvOrderType_Limit) {
            EXPECT_EQ(price.int64, 123400);
            EXPECT_EQ(total, 705032704);
        } else {
            EXPECT_EQ(price.int64, 0);
            EXPECT_EQ(total, 40);
        }
        level->Release();
    }

    // The Before event still shows the old quantity, the After event the new one.
    TReadingSink sink;
    sink.Depth = depth;
    sink.Advise(depth, kvtlb::DIID_IKvDepthEvents);
    kvtest::DeliverDepth(item, {{1, 0, 1, 255, 1234, 300}});
    // One amend gives two readings, the cut-down old quantity from the Before event and 300 from
    // the After event.
    EXPECT_EQ(sink.Seen, (std::vector<com::LONG>{705032704, 300}));
    // The same record now reads the new value: it keeps no copy.
    first->get_Quantity(&quantity);
    EXPECT_EQ(quantity, 300);
    // A deletion moves the ones behind up: the record at 0 names the market order.
    kvtest::DeliverDepth(item, {{2, 0, 1, 255, 1234, 300}});
    first->get_Price(&price);
    EXPECT_EQ(price.int64, -10000);
    // Its position is its place now, not the 2 its message gave.
    com::LONG position = 0;
    first->get_PositionOfOrderInMarket(&position);
    EXPECT_EQ(position, 1);
    ASSERT_EQ(first->get_Values(kvtlb::kvField_PositionOfOrderInMarket, &v), com::S_OK);
    EXPECT_EQ(v.lVal, 1);
    com::VARIANT_BOOL b = com::VARIANT_FALSE;
    // This record still stands at index 1, but one order is left, so it is now past the end. Prev
    // takes it back to index 0, the place its order has moved to.
    market->get_EOF(&b);
    EXPECT_EQ(b, com::VARIANT_TRUE);
    market->Prev(&b);
    EXPECT_EQ(b, com::VARIANT_TRUE);
    com::LONG index = -1;
    market->get_Index(&index);
    EXPECT_EQ(index, 0);
    market->Release();
    first->Release();
    depth->Release();
}

// The records are taken while the depth is subscribed and kept across Unsubscribe. Reads that need
// the item must then fail with a text, while the object's fixed answers and a record's cursor go
// on working.
TEST_F(KvDepthObject, AfterUnsubscribeTheObjectAndItsRecordsFailWithoutReadingTheItem)
{
    kvtlb::IKvDepth* depth = Subscribe();
    kvtest::DeliverDepth(ItemOf(depth), {{0, 1, 1, 3, 1000, 10}}, true);
    kvtlb::IKvDepthOrderRec* order = Order(depth, 1, 0);
    kvtlb::IKvDepthPriceRec* level = Level(depth, 1, 0);
    EXPECT_EQ(depth->Unsubscribe(), com::S_OK);
    // Unsubscribing a second time is a success and changes nothing, so a host need not keep track
    // of it.
    EXPECT_EQ(depth->Unsubscribe(), com::S_OK);
    EXPECT_EQ(MainConnection().DataItemCount(), 0u);
    com::VARIANT_BOOL subscribed = com::VARIANT_TRUE;
    depth->get_Subscribed(&subscribed);
    EXPECT_EQ(subscribed, com::VARIANT_FALSE);
    kvtlb::kvDataItemType type{};
    EXPECT_EQ(depth->get_DataItemType(&type), com::S_OK);
    EXPECT_EQ(type, kvtlb::kvDataItemType_Depth);
    // Preset to a non-null junk value: the null below means that the object has let go of its
    // connection and says so, not that the argument was left alone.
    kvtlb::IKvConnection* owner = reinterpret_cast<kvtlb::IKvConnection*>(1);
    depth->get_Connection(&owner);
    EXPECT_EQ(owner, nullptr);
    com::LONG n = 0;
    EXPECT_EQ(FailureOf([&] { return depth->get_SellOrderCount(&n); }), u"Depth is not subscribed");

    com::LONG quantity = 0;
    // The failure's text has to name the record's class; the rest of its wording is left open.
    EXPECT_NE(FailureOf([&] { return order->get_Quantity(&quantity); }).find(u"KvDepthOrderRec"), std::u16string::npos);
    com::CY price{};
    EXPECT_NE(FailureOf([&] { return level->get_Price(&price); }).find(u"KvDepthPriceRec"), std::u16string::npos);
    // The cursor's own state still answers.
    com::VARIANT_BOOL bof = com::VARIANT_TRUE;
    EXPECT_EQ(order->get_BOF(&bof), com::S_OK);
    // The record was made at index 0, which is not before the beginning, and knowing that takes no
    // item.
    EXPECT_EQ(bof, com::VARIANT_FALSE);
    order->Release();
    level->Release();
    depth->Release();
}

// Two objects on one shared item: a sink of the first releases the second
// while the item calls its list delegates over a copy that still names it.
class TReleasingSink : public TKvSink {
public:
    // Holds the reference that keeps the other object alive; null means there is nothing left to
    // release.
    kvtlb::IKvDepth* Victim = nullptr;
    com::HRESULT Invoke(com::DISPID id, com::REFIID iid, com::LCID lcid, com::WORD flags, com::DISPPARAMS* p,
                        com::VARIANT* r, com::EXCEPINFO* e, com::UINT* a) override
    {
        if (id == kBuyOrderList && Victim)
            std::exchange(Victim, nullptr)->Release();
        return TKvSink::Invoke(id, iid, lcid, flags, p, r, e, a);
    }
};

// Checks that an object destroyed in the middle of the item's notifications gets no further call,
// and that the surviving object still sees its bracket and its changes complete.
TEST_F(KvDepthObject, AnObjectReleasedDuringTheItemsListChangeIsNotCalledAgain)
{
    kvtlb::IKvDepth* first = Subscribe();
    kvtlb::IKvDepth* second = Subscribe();
    // The whole test rests on this: with separate items, releasing one object would not touch the
    // other's notifications.
    ASSERT_EQ(ItemOf(first), ItemOf(second));
    TReleasingSink a;
    TKvSink b;
    a.Advise(first, kvtlb::DIID_IKvDepthEvents);
    b.Advise(second, kvtlb::DIID_IKvDepthEvents);
    a.Victim = second; // the host's only reference
    kvtest::DeliverDepth(ItemOf(first), {{0, 0, 1, 1, 1000, 10}, {0, 0, 2, 2, 1000, 10}}, true);
    EXPECT_EQ(a.Count(kBegin), 1);
    EXPECT_EQ(a.Count(kEnd), 1);
    // The second object goes away during the first list event, before its own turn, so its sink
    // hears of neither order.
    EXPECT_EQ(b.Count(kBuyOrderList), 0);
    // Nobody called Unadvise for this sink. The count is back to the sink's own 1 because the
    // object dropped its reference as it was destroyed.
    EXPECT_EQ(b.Refs, 1u); // the released object let its sink go
    kvtest::DeliverDepth(ItemOf(first), {{0, 0, 3, 3, 900, 10}});
    // One add for each of the three orders delivered, the last of them after the release, so the
    // item still serves the first object.
    EXPECT_EQ(a.Count(kBuyOrderList), 3);
    KvRunPassEndCleanups();
    first->Release();
}

} // namespace
