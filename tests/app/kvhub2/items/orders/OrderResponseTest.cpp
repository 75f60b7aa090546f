// The order-response item over a scripted session feed, and the engine's
// order-response list with its expiry.
#include <gtest/gtest.h>

#include "app/kvhub2/items/orders/OrderResponseDataItem.h"
#include "tests/app/kvhub2/support/EngineFixture.h"

namespace ulmar::test {
namespace {

// Counts change calls. MethodDelegate holds the address of the object, so a TCount must outlive
// its subscription.
struct TCount {
    int N = 0;
    void Changed() { ++N; }
};

// The engine base builds the manager with feeds 2 and 3. This class adds the one that serves
// orders, and its helpers drive an item from request to answer.
class OrderResponseTest : public ::testing::Test, public TEngineFixture {
protected:
    // Registers feed 1 because the gateway service table assigns the order-management service to
    // it.
    OrderResponseTest()
    {
        auto feed = std::make_unique<TScriptedFeed>(Services, 1);
        // The pointer has to be taken before the move, which hands the feed to the manager and
        // empties the local.
        Session = feed.get();
        Mgr.RegisterFeedSvc(std::move(feed));
        Services.Permissions().AsxTrading = true;
    }
    // The order-management status comes with the raw connection's.
    void OmsOnline() { ServiceOnline(wsiOms); }
    // Sends a copy of the definition, so one definition can serve several requests. The pass lets
    // the manager work on the request before the caller looks at the item, and the result is null
    // if the item has another class.
    TOrderResponseDataItem* Send(const TDataDefinition_OrderResponse& d)
    {
        auto* item = dynamic_cast<TOrderResponseDataItem*>(
            Mgr.SubscribeDataItem(std::make_unique<TDataDefinition_OrderResponse>(d), true));
        Pass();
        return item;
    }
    // The request the tests expect to be accepted. Leaving out ocRequestType alone is enough for
    // "Invalid Order Request".
    static TDataDefinition_OrderResponse Order()
    {
        TDataDefinition_OrderResponse d;
        d.SetInt(ocRequestType, ortNew);
        d.SetInt(ocProductIdentificationType, 0);
        d.SetText(ocAccountCode, "ACC1");
        return d;
    }
    // Plays the gateway's reply: the message is addressed by item id and takes effect during the
    // pass.
    void Answer(TOrderResponseDataItem& item, const std::string& id, int code, std::uint8_t status)
    {
        auto m = std::make_unique<TDataMessage_OrderResponse>(NowDateTime());
        m->ClOrdId = id;
        m->SeatsErrorCode = code;
        m->OrderStatus = status;
        Session->Send(item.Id(), std::move(m));
        Pass();
    }
    TScriptedFeed* Session = nullptr;
};

TEST_F(OrderResponseTest, AnswersUpdateTheItemOnceEachAndKeepTheRequestId)
{
    OmsOnline();
    TOrderResponseDataItem* item = Send(Order());
    ASSERT_NE(item, nullptr);
    // -1 marks an item without an answer, as 0 is a code that an answer can carry.
    EXPECT_EQ(item->ResponseCode(), -1);
    EXPECT_TRUE(item->RequestId().empty());
    const auto* sub = Session->Of(wsiOms);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->ItemId, item->Id());
    EXPECT_EQ(item->Request().Text(ocAccountCode), "ACC1");
    TCount changes;
    // Subscribed only now, so the count covers the answers and not the steps of the subscription
    // itself.
    item->SubscribeValuesChangeEvent(MethodDelegate<&TCount::Changed>(&changes));
    Answer(*item, "C1", 0, 1);
    EXPECT_EQ(item->Status(), TDataItemStatus::Synchronised);
    EXPECT_EQ(item->RequestId(), "C1");
    EXPECT_EQ(item->OrderStatus(), 1);
    Answer(*item, "C1", 0, 1); // the same again: no call
    Answer(*item, "", 0, 2);   // no request id: the earlier one stays
    // Three answers make two calls: the first sets the values, the repeat changes nothing, the
    // third moves the order status from 1 to 2.
    EXPECT_EQ(changes.N, 2);
    EXPECT_EQ(item->RequestId(), "C1");
    EXPECT_EQ(item->OrderStatus(), 2);
    // An error answer keeps its text.
    auto e = std::make_unique<TDataMessage_OrderResponse>(NowDateTime());
    e->SetError("Cannot subscribe to OrderCommand as Trading not enabled");
    Session->Send(item->Id(), std::move(e));
    Pass();
    EXPECT_EQ(item->Status(), TDataItemStatus::Error);
    EXPECT_EQ(item->ErrorText(), "Cannot subscribe to OrderCommand as Trading not enabled");
    item->UnsubscribeValuesChangeEvent(MethodDelegate<&TCount::Changed>(&changes));
    try {
        // The handler is already gone, and removing it a second time must throw instead of passing
        // silently.
        item->UnsubscribeValuesChangeEvent(MethodDelegate<&TCount::Changed>(&changes));
        FAIL();
    } catch (const EUlmarConnectionException& x) {
        EXPECT_STREQ(x.what(), "Unsubscribe Order Response Values Change Event Overflow");
    }
    Mgr.UnsubscribeDataItem(*item);
    Pass();
    EXPECT_EQ(Session->Unsubscribed.size(), 1u);
}

TEST_F(OrderResponseTest, InvalidRequestsAndRefusedUsersNeverReachTheFeed)
{
    OmsOnline();
    // Two ways to be invalid: a missing request type, and a complete request whose Valid flag is
    // off. Both end in the same error text.
    TDataDefinition_OrderResponse noType;
    noType.SetInt(ocProductIdentificationType, 0);
    TDataDefinition_OrderResponse invalid = Order();
    invalid.Valid = false;
    for (const auto* d : {&noType, &invalid}) {
        auto* item = Send(*d);
        EXPECT_EQ(item->Status(), TDataItemStatus::Error);
        EXPECT_EQ(item->ErrorText(), "Invalid Order Request");
    }
    Services.Permissions().AsxTrading = false;
    auto* refused = Send(Order());
    EXPECT_EQ(refused->ErrorText(), "Cannot subscribe to OrderCommand as Trading not enabled");
    // Trading is allowed again so that the next refusal can come only from the feed's lack of
    // support.
    Services.Permissions().AsxTrading = true;
    Session->Unsupported[wsiOms] = true;
    auto* unsupported = Send(Order());
    EXPECT_EQ(unsupported->ErrorText(), "Wendrix Service not supported");
    // Covers all four requests above: each item got its error without a subscription arriving at
    // the feed.
    EXPECT_TRUE(Session->Subscriptions.empty());
    // A copy takes every value; another class is refused.
    TOrderResponseDataItem copy(Services, 0, std::make_unique<TDataDefinition_OrderResponse>(Order()), true);
    copy.AssignValues(*refused);
    TWendrixServiceStatusDataItem other(Services, 0, std::make_unique<TDataDefinition_WendrixServiceStatus>(5), true);
    try {
        copy.AssignValues(other);
        FAIL();
    } catch (const EAssertionFailed& x) {
        EXPECT_STREQ(x.what(), "TOrderRequestDataItem.AssignValues: Incompatible source type.");
    }
}

// Makes AddEntry public, so a test can place entries with chosen times and open counts without
// sending orders.
class TTestResponses : public TWendrixOrderResponses {
public:
    using TWendrixOrderResponses::AddEntry;
    using TWendrixOrderResponses::TWendrixOrderResponses;
};

// Keeps the calls in order as pairs of change type and index, so a test can check the sequence as
// well as the number.
struct TListLog {
    std::vector<std::pair<int, int>> Calls;
    void Changed(TWendrixOrderResponses*, TWendrixOrderResponses::TListChangeType t, int i) { Calls.push_back({t, i}); }
};

TEST_F(OrderResponseTest, TheListExpiresOnlyOldClosedEntries)
{
    // Times are in days, so 1.0 / 1440 is one minute.
    const double now = 1000;
    TTestResponses list(Services, Mgr, now);
    EXPECT_DOUBLE_EQ(list.NextExpiry(), now + 1.0 / 1440);
    TListLog log;
    list.SubscribeListChangeEvent(MethodDelegate<&TListLog::Changed>(&log));
    // At the pass one minute after now, the old entries are five minutes old and the fresh one
    // two.
    const double old = now - 4.0 / 1440, fresh = now - 1.0 / 1440;
    list.AddEntry({old, 0});
    list.AddEntry({old, 1});
    list.AddEntry({fresh, 0});
    list.AddEntry({old, 0});
    list.Expire(now); // not yet time for a pass
    EXPECT_EQ(list.GetCount(), 4);
    // A pass runs as soon as the time reaches NextExpiry; it need not be later.
    list.Expire(now + 1.0 / 1440);
    EXPECT_EQ(list.GetCount(), 2); // the open one and the fresh one
    // Entry 3 goes before entry 0, so each index is still the original one when announced; in the
    // other order entry 3 would be reported as 2. The log also shows that adding entries makes no
    // call.
    EXPECT_EQ(log.Calls, (std::vector<std::pair<int, int>>{{TWendrixOrderResponses::orlcDelete, 3},
                                                           {TWendrixOrderResponses::orlcDelete, 0}}));
    // Entry 0 is now the open one, which may not be deleted.
    EXPECT_THROW(list.Delete(0), EAssertionFailed);
    list.Clear(); // an open entry stays
    EXPECT_EQ(list.GetCount(), 1);
    list.GetItem(0).OpenCount = 0;
    log.Calls.clear();
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    // Clearing the whole list makes one call with index -1 instead of one delete for each entry.
    EXPECT_EQ(log.Calls, (std::vector<std::pair<int, int>>{{TWendrixOrderResponses::orlcClear, -1}}));
}

TEST_F(OrderResponseTest, DestroyingTheListAnnouncesNothing)
{
    // Declared outside the block so that it outlives the list and could still receive calls from
    // its destructor.
    TListLog log;
    {
        TTestResponses list(Services, Mgr, 1000);
        list.SubscribeListChangeEvent(MethodDelegate<&TListLog::Changed>(&log));
        list.AddEntry({999, 0});
        // An open entry is included because destruction, unlike Clear, has to take it along too.
        list.AddEntry({999, 1});
    }
    EXPECT_TRUE(log.Calls.empty());
}

} // namespace
} // namespace ulmar::test
