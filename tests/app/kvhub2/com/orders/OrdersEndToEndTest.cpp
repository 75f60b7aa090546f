// The orders object end to end: a user who trades, the main connection's
// engine against the real WyvClient and wyvsim with its order system. An
// order sent through the request object shows in the orders of its account
// and of all accounts with its request rows; an amend and a cancel loaded
// from the order's record reach wyvsim, whose reports the objects then show.
#include "app/kvhub2/engine/OrderRequest.h"
#include "app/kvhub2/com/login/KvMainConnectionUnit.h"
#include "app/kvhub2/com/orders/KvOrderRequestUnit.h"
#include "tests/app/kvhub2/com/support/KvEndToEndFixture.h"

using namespace kvcom;
using namespace wyv::test;
using kvtest::TKvSink;

namespace {

using kvtest::as;
using kvtest::text;

template <class O, class I>
std::string textOf(O* rec, com::HRESULT (I::*get)(com::BSTR*))
{
    com::BSTR b = nullptr;
    (rec->*get)(&b);
    return text(b);
}

// T is deduced from the getter's out parameter, so one helper reads counts, enumerations, CY
// prices and the Is predicates. The value starts zeroed, so a getter that fails without writing
// yields 0 or VARIANT_FALSE and not a stray value.
template <class O, class I, class T>
T valueOf(O* rec, com::HRESULT (I::*get)(T*))
{
    T v{};
    (rec->*get)(&v);
    return v;
}

// Adds order helpers to the shared end-to-end fixture. The interface pointers that the helpers
// return carry a reference that the test must release. Connection is filled by the test itself,
// not by the fixture.
class KvOrdersEndToEnd : public kvtest::TKvEndToEndFixture {
protected:
    static void SetUpTestSuite()
    {
        // A fatal assertion inside StartSuite returns from StartSuite alone, so the check that
        // follows is what keeps this function from writing to a simulator that may not have
        // started.
        StartSuite(TraderSetup(false));
        if (HasFatalFailure())
            return;
        // Each accepted request's status comes with the order's own row, as the objects' orders need it.
        std::string line;
        // The reply is awaited before any test runs, so the setting is already in force when the
        // first order is sent.
        s_sim->writeLine("oms orderrows on");
        ASSERT_TRUE(s_sim->readUntil("ok oms", line)) << line;
    }

    kvtlb::IKvOrders* SubscribeOrders(const char16_t* id, kvtlb::kvAccountAggregationType type)
    {
        com::BSTR b = com::bstrFrom(id);
        com::IDispatch* d = nullptr;
        // A failure here is recorded but does not stop the test. The pointer starts null, so the
        // caller has to check the result before it uses it.
        EXPECT_EQ(Connection->SubscribeOrders(b, type, com::VARIANT_FALSE, &d), com::S_OK);
        com::SysFreeString(b);
        return as<kvtlb::IKvOrders>(d);
    }
    kvtlb::IKvOrderRequest* CreateRequest()
    {
        com::IDispatch* made = nullptr;
        EXPECT_EQ(Connection->CreateOrderRequest(&made), com::S_OK);
        return as<kvtlb::IKvOrderRequest>(made);
    }
    // A request is not valid as soon as its fields are set, so Valid is polled while messages are
    // pumped, for up to 30 seconds. On a timeout the request's invalid reasons are printed and
    // Send is still tried; the response stays null if Send writes none, which is why callers
    // assert on it.
    static kvtlb::IKvOrderResponse* SendValid(kvtlb::IKvOrderRequest* request)
    {
        com::VARIANT_BOOL valid = com::VARIANT_FALSE;
        EXPECT_TRUE(PumpUntil(
            [&] {
                request->get_Valid(&valid);
                return valid != com::VARIANT_FALSE;
            },
            std::chrono::seconds(30)))
            << Invalid(request);
        kvtlb::IKvOrderResponse* response = nullptr;
        EXPECT_EQ(request->Send(&response), com::S_OK);
        return response;
    }
    static std::string RequestIdOf(kvtlb::IKvOrderResponse* response)
    {
        std::string id;
        // The id can still be empty just after Send, so it is read again on each pump until it has
        // text. A timeout records a failure and returns the empty string.
        EXPECT_TRUE(PumpUntil([&] {
            id = textOf(response, &kvtlb::IKvOrderResponse::get_RequestId);
            return !id.empty();
        }));
        return id;
    }
    // The record of the order whose request rows hold the request id, else null.
    static kvtlb::IKvOrderRec* FindOrder(kvtlb::IKvOrders* orders, const std::string& requestId)
    {
        // The search goes through the request rows and not the order's own RequestId, because that
        // id moves on with each amend or cancel while the earlier rows stay. An order is therefore
        // found by whichever of its requests the caller knows.
        com::LONG count = 0;
        orders->get_Count(&count);
        for (com::LONG i = 0; i < count; ++i) {
            kvtlb::IKvOrderRec* rec = nullptr;
            if (orders->get_Recs(i, &rec) != com::S_OK)
                continue;
            com::LONG requests = 0;
            rec->get_RequestCount(&requests);
            for (com::LONG r = 0; r < requests; ++r) {
                kvtlb::IKvOrderDataRec* row = nullptr;
                rec->get_RequestRecs(r, &row);
                const bool match = textOf(row, &kvtlb::IKvOrderDataRec::get_RequestId) == requestId;
                row->Release();
                // The matching record is returned without a Release, so its reference passes to
                // the caller. Records that do not match are released at the end of their turn.
                if (match)
                    return rec;
            }
            rec->Release();
        }
        return nullptr;
    }
    // Every order and its request rows, one a line, for a failure's message.
    static std::string Dump(kvtlb::IKvOrders* orders)
    {
        // Used as the streamed part of an assertion, this runs only when the assertion fails, and
        // so prints the state at that moment and not the state before the wait.
        std::string out;
        com::LONG count = 0;
        orders->get_Count(&count);
        for (com::LONG i = 0; i < count; ++i) {
            kvtlb::IKvOrderRec* rec = nullptr;
            orders->get_Recs(i, &rec);
            out += "order " + textOf(rec, &kvtlb::IKvOrderRec::get_OmsOrderId) + " request " +
                   textOf(rec, &kvtlb::IKvOrderRec::get_RequestId) + " account " +
                   textOf(rec, &kvtlb::IKvOrderRec::get_AccountId) + " status " +
                   std::to_string(valueOf(rec, &kvtlb::IKvOrderRec::get_OrderStatus)) + " quantity " +
                   std::to_string(valueOf(rec, &kvtlb::IKvOrderRec::get_TotalQuantity)) + " leaves " +
                   std::to_string(valueOf(rec, &kvtlb::IKvOrderRec::get_LeavesQuantity)) + "\n";
            com::LONG requests = 0;
            rec->get_RequestCount(&requests);
            for (com::LONG r = 0; r < requests; ++r) {
                kvtlb::IKvOrderDataRec* row = nullptr;
                rec->get_RequestRecs(r, &row);
                out += "  request " + textOf(row, &kvtlb::IKvOrderDataRec::get_RequestId) + " status " +
                       std::to_string(valueOf(row, &kvtlb::IKvOrderDataRec::get_OrderStatus)) + " leaves " +
                       std::to_string(valueOf(row, &kvtlb::IKvOrderDataRec::get_LeavesQuantity)) + "\n";
                row->Release();
            }
            rec->Release();
        }
        return out;
    }

    kvtlb::IKvMainConnection* Connection = nullptr;
};

// Follows one order through new, replaced and cancelled, with two objects watching it: one
// subscribed for its account and one for all accounts. Each stage waits until both show the
// change, because they are separate subscriptions and one may be updated before the other. The
// stages depend on each other, since the amend and the cancel are loaded from the record found in
// the first.
TEST_F(KvOrdersEndToEnd, ASentOrderShowsForItsAccountAndForAllAndItsAmendAndCancelReachWyvsim)
{
    ASSERT_EQ(TKvMainConnection::_CreatorCreateInstance(nullptr, kvtlb::IID_IKvMainConnection,
                                                        reinterpret_cast<void**>(&Connection)),
              com::S_OK);
    TKvSink connection;
    LogIn(Connection, connection);
    if (HasFatalFailure())
        return;

    // The account's orders and everyone's, each with wyvsim's snapshot first.
    const std::size_t items = MainConnection().DataItemCount();
    kvtlb::IKvOrders* account = SubscribeOrders(u"ACC1", kvtlb::kvAccountAggregationType_Account);
    kvtlb::IKvOrders* all = SubscribeOrders(u"", kvtlb::kvAccountAggregationType_All);
    ASSERT_NE(account, nullptr);
    ASSERT_NE(all, nullptr);
    TKvSink accountEvents, allEvents;
    accountEvents.Advise(account, kvtlb::DIID_IKvOrdersEvents);
    allEvents.Advise(all, kvtlb::DIID_IKvOrdersEvents);
    const auto status = [](kvtlb::IKvOrders* o) { return valueOf(o, &kvtlb::IKvOrders::get_DataStatus); };
    // Both snapshots must be complete before the order is sent. Otherwise snapshot rows could mix
    // with the events counted below, or shift what the lists hold while they are searched.
    ASSERT_TRUE(PumpUntil([&] {
        return status(account) == kvtlb::kvDataStatus_Synchronised && status(all) == kvtlb::kvDataStatus_Synchronised;
    })) << status(account)
        << " " << status(all) << " " << textOf(account, &kvtlb::IKvOrders::get_ErrorText) << " "
        << textOf(all, &kvtlb::IKvOrders::get_ErrorText);
    EXPECT_EQ(valueOf(all, &kvtlb::IKvOrders::get_AggregationType), kvtlb::kvAccountAggregationType_All);
    EXPECT_EQ(textOf(account, &kvtlb::IKvOrders::get_AggregationId), "ACC1");

    // A new order, sent: its request row, then wyvsim's row of the order itself.
    kvtlb::IKvOrderRequest* request = CreateRequest();
    // The caller owns the string it passes in, so it is freed here after the call and not by the
    // request.
    com::BSTR acc1 = com::bstrFrom(u"ACC1");
    ASSERT_EQ(request->LoadBuy(acc1), com::S_OK);
    com::SysFreeString(acc1);
    ASSERT_EQ(request->put_MarketId(kvtlb::kvMarketId_Asx), com::S_OK);
    com::BSTR symbol = com::bstrFrom(u"EQ100001");
    ASSERT_EQ(request->SetSymbolAndSource(symbol, kvtlb::kvSymbolSourceId_AsxRealtimeEquities), com::S_OK);
    com::SysFreeString(symbol);
    ASSERT_EQ(request->put_OrderType(kvtlb::kvOrderType_Limit), com::S_OK);
    ASSERT_EQ(request->put_TriggerTypeId(kvtlb::kvOrderTriggerTypeId_Immediate), com::S_OK);
    ASSERT_EQ(request->put_TimeInForce(kvtlb::kvTimeInForce_Day), com::S_OK);
    ASSERT_EQ(request->put_Volume(300), com::S_OK);
    // A CY holds ten-thousandths, so 451000 is a price of 45.10. The record's price is compared
    // below in the same raw units.
    ASSERT_EQ(request->put_Price(com::CY{451000}), com::S_OK);
    ASSERT_EQ(request->put_RoaNoAdvice(com::VARIANT_TRUE), com::S_OK);
    // The sinks are emptied just before sending, so the counts below start with this order's
    // events and not with the snapshot's.
    accountEvents.Events.clear();
    allEvents.Events.clear();
    kvtlb::IKvOrderResponse* sent = SendValid(request);
    ASSERT_NE(sent, nullptr);
    const std::string sentId = RequestIdOf(sent);

    kvtlb::IKvOrderRec* order = nullptr;
    kvtlb::IKvOrderRec* everyones = nullptr;
    const auto orderStatus = [](kvtlb::IKvOrderRec* rec) { return valueOf(rec, &kvtlb::IKvOrderRec::get_OrderStatus); };
    const auto requestCount = [](kvtlb::IKvOrderRec* rec) {
        return valueOf(rec, &kvtlb::IKvOrderRec::get_RequestCount);
    };
    // FindOrder hands out a reference, so each lookup stops once it has succeeded; repeating it on
    // every poll would leak one each time. Finding the request row is not enough: the wait also
    // needs the order's own RequestId, which can follow in a later row.
    ASSERT_TRUE(PumpUntil([&] {
        if (!order)
            order = FindOrder(account, sentId);
        if (!everyones)
            everyones = FindOrder(all, sentId);
        return order && everyones && textOf(order, &kvtlb::IKvOrderRec::get_RequestId) == sentId &&
               textOf(everyones, &kvtlb::IKvOrderRec::get_RequestId) == sentId;
    })) << sentId
        << "\n"
        << Dump(account) << "---\n"
        << Dump(all);
    // This id is the fixed point of the test. Request ids change with each stage, but both objects
    // must keep showing the order under this one.
    const std::string omsOrderId = textOf(order, &kvtlb::IKvOrderRec::get_OmsOrderId);
    EXPECT_FALSE(omsOrderId.empty());
    for (kvtlb::IKvOrderRec* rec : {order, everyones}) {
        EXPECT_EQ(textOf(rec, &kvtlb::IKvOrderRec::get_OmsOrderId), omsOrderId);
        EXPECT_EQ(textOf(rec, &kvtlb::IKvOrderRec::get_AccountId), "ACC1");
        EXPECT_EQ(textOf(rec, &kvtlb::IKvOrderRec::get_Symbol), "EQ100001");
        EXPECT_EQ(valueOf(rec, &kvtlb::IKvOrderRec::get_Side), kvtlb::kvSide_Buy);
        EXPECT_EQ(valueOf(rec, &kvtlb::IKvOrderRec::get_TotalQuantity), 300);
        EXPECT_EQ(valueOf(rec, &kvtlb::IKvOrderRec::get_Price).int64, 451000);
        EXPECT_EQ(orderStatus(rec), kvtlb::kvOrderStatus_New);
        ASSERT_EQ(requestCount(rec), 1) << Dump(all);
        kvtlb::IKvOrderDataRec* row = nullptr;
        ASSERT_EQ(rec->get_RequestRecs(0, &row), com::S_OK);
        EXPECT_EQ(textOf(row, &kvtlb::IKvOrderDataRec::get_RequestId), sentId);
        EXPECT_EQ(textOf(row, &kvtlb::IKvOrderDataRec::get_OmsOrderId), omsOrderId);
        EXPECT_EQ(valueOf(row, &kvtlb::IKvOrderDataRec::IsRequest), com::VARIANT_TRUE);
        row->Release();
    }
    // Each object told of the order's insert once, then of its own row's change
    // (a before and an after); every row event inside a begin/end bracket.
    for (const auto& [sink, rec] : {std::pair{&accountEvents, order}, std::pair{&allEvents, everyones}}) {
        // Each sink is checked against the index of its own record, because the two lists are
        // separate and the order may stand at different positions in them.
        const long long idx = valueOf(rec, &kvtlb::IKvOrderRec::get_Index);
        int depth = 0, inserts = 0, befores = 0, afters = 0;
        for (const auto& e : sink->Events) {
            // Id 0xC9 opens a bracket and 0xCA closes it. For the sequence 0xC9, 0xCC, 0xCA the
            // depth runs 1, 1, 0, so the list event is seen at depth 1; a nested or missing
            // bracket would give another depth.
            depth += e.Id == 0xC9 ? 1 : e.Id == 0xCA ? -1 : 0;
            if (e.Id >= 0xCC && e.Id <= 0xD1) {
                EXPECT_EQ(depth, 1) << e.Id;
            }
            // Ints[0] stands for the object, so the arguments start at Ints[1]. A list event
            // carries change type, index and count, which puts the index in Ints[2]; a record
            // event carries the index first, in Ints[1].
            if (e.Id == 0xCC && e.Ints[2] == idx) {
                EXPECT_EQ(e.Ints[1], kvtlb::kvListChangeType_AfterAdd);
                EXPECT_EQ(e.Ints[3], 1);
                ++inserts;
            }
            if ((e.Id == 0xD0 || e.Id == 0xCD) && e.Ints[1] == idx) {
                EXPECT_EQ(inserts, 1) << "a change of an order not yet inserted";
                // Before and after must alternate. On 0xD0 befores becomes 1 with afters 0, and 1
                // equals 0 + 1; on the following 0xCD both are 1 and the added term is 0. Two
                // befores in a row would give 2 against 1 and fail.
                ++(e.Id == 0xD0 ? befores : afters);
                EXPECT_EQ(befores, afters + (e.Id == 0xD0)) << "an after-row event without its before";
            }
        }
        EXPECT_EQ(inserts, 1);
        EXPECT_GE(afters, 1);
        EXPECT_EQ(befores, afters);
        EXPECT_EQ(depth, 0);
    }

    // An amend loaded from the order's record: wyvsim replaces the order, both objects show it.
    kvtlb::IKvOrderRequest* amend = CreateRequest();
    // The record supplies the order's details, so only the new volume and the advice flag are set
    // afterwards. IsAmend confirms that the load chose the kind of request.
    ASSERT_EQ(amend->LoadAmendFromOrderData(order), com::S_OK);
    com::VARIANT_BOOL is = com::VARIANT_FALSE;
    amend->IsAmend(&is);
    EXPECT_EQ(is, com::VARIANT_TRUE);
    ASSERT_EQ(amend->put_Volume(200), com::S_OK);
    ASSERT_EQ(amend->put_RoaNoAdvice(com::VARIANT_TRUE), com::S_OK);
    kvtlb::IKvOrderResponse* amended = SendValid(amend);
    ASSERT_NE(amended, nullptr);
    const std::string amendId = RequestIdOf(amended);
    EXPECT_NE(amendId, sentId);
    ASSERT_TRUE(PumpUntil([&] {
        return orderStatus(order) == kvtlb::kvOrderStatus_Replaced &&
               orderStatus(everyones) == kvtlb::kvOrderStatus_Replaced;
    })) << Dump(account);
    // The order id stays while the request ids form a chain: RequestId is now the amend's and
    // OriginalRequestId names the request it replaced. The amend's row is appended, so it is read
    // at index 1 of 2.
    for (kvtlb::IKvOrderRec* rec : {order, everyones}) {
        EXPECT_EQ(textOf(rec, &kvtlb::IKvOrderRec::get_OmsOrderId), omsOrderId);
        EXPECT_EQ(textOf(rec, &kvtlb::IKvOrderRec::get_RequestId), amendId);
        EXPECT_EQ(textOf(rec, &kvtlb::IKvOrderRec::get_OriginalRequestId), sentId);
        EXPECT_EQ(valueOf(rec, &kvtlb::IKvOrderRec::get_TotalQuantity), 200);
        ASSERT_EQ(requestCount(rec), 2) << Dump(account);
        kvtlb::IKvOrderDataRec* row = nullptr;
        ASSERT_EQ(rec->get_RequestRecs(1, &row), com::S_OK);
        EXPECT_EQ(textOf(row, &kvtlb::IKvOrderDataRec::get_RequestId), amendId);
        EXPECT_EQ(valueOf(row, &kvtlb::IKvOrderDataRec::get_OrderStatus), kvtlb::kvOrderStatus_Replaced);
        row->Release();
    }
    EXPECT_EQ(valueOf(amended, &kvtlb::IKvOrderResponse::get_OrderStatus), kvtlb::kvOrderStatus_Replaced);

    // A cancel loaded from the same record: wyvsim cancels the order, nothing is left to fill.
    kvtlb::IKvOrderRequest* cancel = CreateRequest();
    // The record now shows the amended order, so the cancel follows on from the amend. That is why
    // the original request checked below is amendId and not sentId.
    ASSERT_EQ(cancel->LoadCancelFromOrderData(order), com::S_OK);
    cancel->IsCancel(&is);
    EXPECT_EQ(is, com::VARIANT_TRUE);
    ASSERT_EQ(cancel->put_RoaNoAdvice(com::VARIANT_TRUE), com::S_OK); // the record of advice applies to a cancel too
    kvtlb::IKvOrderResponse* cancelled = SendValid(cancel);
    ASSERT_NE(cancelled, nullptr);
    const std::string cancelId = RequestIdOf(cancelled);
    ASSERT_TRUE(PumpUntil([&] {
        return orderStatus(order) == kvtlb::kvOrderStatus_Cancelled &&
               orderStatus(everyones) == kvtlb::kvOrderStatus_Cancelled;
    })) << Dump(account);
    for (kvtlb::IKvOrderRec* rec : {order, everyones}) {
        EXPECT_EQ(textOf(rec, &kvtlb::IKvOrderRec::get_RequestId), cancelId);
        EXPECT_EQ(textOf(rec, &kvtlb::IKvOrderRec::get_OriginalRequestId), amendId);
        EXPECT_EQ(valueOf(rec, &kvtlb::IKvOrderRec::get_LeavesQuantity), 0) << Dump(account);
        EXPECT_EQ(valueOf(rec, &kvtlb::IKvOrderRec::IsCancelledOrder), com::VARIANT_TRUE);
        EXPECT_EQ(requestCount(rec), 3);
    }
    // Still one entry for the order in each object.
    const auto entries = [&](kvtlb::IKvOrders* o) {
        int n = 0;
        // The amend and the cancel must update the existing entry. Had either been taken for a new
        // order, the same order id would be counted twice here.
        for (com::LONG i = 0, count = valueOf(o, &kvtlb::IKvOrders::get_Count); i < count; ++i) {
            kvtlb::IKvOrderRec* rec = nullptr;
            o->get_Recs(i, &rec);
            n += textOf(rec, &kvtlb::IKvOrderRec::get_OmsOrderId) == omsOrderId;
            rec->Release();
        }
        return n;
    };
    EXPECT_EQ(entries(account), 1);
    EXPECT_EQ(entries(all), 1);
    // The sinks have not been emptied since the order was sent, so this pass covers the events of
    // the amend and the cancel as well as those of the new order.
    for (TKvSink* sink : {&accountEvents, &allEvents}) {
        int depth = 0;
        for (const auto& e : sink->Events) {
            depth += e.Id == 0xC9 ? 1 : e.Id == 0xCA ? -1 : 0;
            if (e.Id >= 0xCC && e.Id <= 0xD1) {
                EXPECT_EQ(depth, 1) << e.Id;
            }
        }
    }

    // Unsubscribe ends the account's subscription once; its record then fails.
    for (kvtlb::IKvOrderResponse* r : {sent, amended, cancelled}) {
        r->Unsubscribe();
        r->Release();
    }
    // Counted after the responses have unsubscribed, so the drop by one can be put down to the
    // account's object alone. The second Unsubscribe succeeds and must not lower the count again.
    const std::size_t subscribed = MainConnection().DataItemCount();
    EXPECT_EQ(account->Unsubscribe(), com::S_OK);
    EXPECT_EQ(MainConnection().DataItemCount(), subscribed - 1);
    EXPECT_EQ(account->Unsubscribe(), com::S_OK);
    EXPECT_EQ(MainConnection().DataItemCount(), subscribed - 1);
    EXPECT_EQ(valueOf(account, &kvtlb::IKvOrders::get_Subscribed), com::VARIANT_FALSE);
    EXPECT_EQ(valueOf(all, &kvtlb::IKvOrders::get_Subscribed), com::VARIANT_TRUE);
    // With internal handling on, a failing member can report success, so it is switched off to see
    // the failed HRESULT and its text. The setting is shared by the whole library and has to be
    // put back before the reads that follow.
    InternalServices().InternalExceptionHandling = false;
    com::BSTR gone = nullptr;
    EXPECT_TRUE(com::FAILED(order->get_AccountId(&gone)));
    EXPECT_EQ(gone, nullptr);
    EXPECT_EQ(lastErrorText(), "KvOrderRec: the data it was read from has gone");
    InternalServices().InternalExceptionHandling = true;
    EXPECT_EQ(textOf(everyones, &kvtlb::IKvOrderRec::get_AccountId), "ACC1");

    order->Release();
    everyones->Release();
    for (kvtlb::IKvOrderRequest* r : {request, amend, cancel})
        r->Release();
    account->Release();
    all->Release();
    // The object for all accounts was never unsubscribed explicitly, so reaching the starting
    // count also shows that releasing it ends its subscription.
    EXPECT_EQ(MainConnection().DataItemCount(), items);
    kvtlb::kvConnectState closed{};
    ASSERT_EQ(Connection->Close(com::VARIANT_TRUE, &closed), com::S_OK);
    Connection->Release();
    KvRunPassEndCleanups();
}

} // namespace
