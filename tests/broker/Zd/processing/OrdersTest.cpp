// Orders, requests for quote, aggregate orders with their children, order
// history, and the users and accounts they belong to.
#include <limits>

#include "tests/broker/Zd/TestSupport.h"

using namespace zdtest;

namespace {

// Each request asks for one lot of 1000 of instrument 10 on side 1, so that the tests vary only
// id, account and status.
ZdIRaq Raq(std::uint32_t id, std::uint32_t account, std::uint32_t status)
{
    ZdIRaq r{};
    r.RaqId = id;
    r.InstrumentId = 10;
    r.AccountId = account;
    r.Status = status;
    r.Side = 1;
    r.LotsQty = 1;
    r.LotSize = 1000;
    return r;
}

// The record borrows the children: it points into the caller's vector, which must stay alive and
// unchanged until the record has been passed on. Temporaries must not be given here.
ZdIAggregateOrder Aggregate(std::uint32_t id, std::uint32_t status, const std::vector<ZdIOrder>& children)
{
    ZdIAggregateOrder a{};
    a.AggregateOrderId = id;
    a.AccountId = 100;
    a.Status = status;
    a.InstrumentId = 10;
    a.Side = 2;
    a.Children = children.data();
    a.ChildCount = static_cast<std::int32_t>(children.size());
    return a;
}

// Follows the linked list from its head, so the result also shows the order in which the children
// are linked.
std::vector<std::int32_t> ChildIds(const ZdEAggregateOrderRecord* a)
{
    std::vector<std::int32_t> ids;
    for (const TIntRMNode* n = a->Children; n != nullptr; n = n->Next)
        ids.push_back(std::int32_t{n->Id});
    return ids;
}

} // namespace

// Started with order history kept.
class ZdOrders : public TZdStoreTest {
protected:
    // A non-zero setting 25 switches order history on. It has to be in the parameters before the
    // fixture starts the library, hence the constructor.
    ZdOrders() { FParams.StoreSettings[25] = 10; }
};

TEST_F(ZdOrders, OrdersAreConvertedLinkedAndCounted)
{
    FillWorld();
    auto itx = Order(1, 100, 10, 5, 2, 1);
    ZdAPI_PD_UpdateOrder(&itx);
    auto pending = Order(2, 100, 10, 3, 1, 1, 2);
    pending.LinkFlag = 1;
    ZdAPI_PD_UpdateOrder(&pending);
    // The counters go by status: order 1 has status 2 and counts as inactive, order 2 has status 1
    // and counts as pending.
    EXPECT_EQ(ZdAPI_PD_GetInactiveOrdersCount(), 1);
    EXPECT_EQ(ZdAPI_PD_GetPendingOrdersCount(), 1);
    EXPECT_EQ(ZdAPI_PD_GetOrdersCount(), 2);

    const ZdEOrderRecord* o = ZdAPI_PD_GetOrder(2);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->Login.Str(), u"alice");
    EXPECT_DOUBLE_EQ(o->Amount, 2000);
    EXPECT_DOUBLE_EQ(o->RequestedAmount, 3000);
    EXPECT_DOUBLE_EQ(o->OrderValue, 3000);
    EXPECT_EQ(V(o->RowColor), 0xA0FFFFu);
    EXPECT_DOUBLE_EQ(o->MarketPrice, 1.2002) << "a sell order's market price is the ask";
    EXPECT_EQ(V(ZdAPI_PD_GetOrder(1)->RowColor), 0xCAA6F0u);
    // New orders join the end of their account's list, so order 1 is still at its head after order
    // 2 has arrived.
    EXPECT_EQ(V(ZdAPI_PD_GetAccount(100)->Orders->Id), 1);

    // Processing status 1 greys the order out, and 0 gives it back the colour it had before. The
    // checks read through the pointer fetched earlier, so the update must change the record in
    // place.
    ZdAPI_PD_UpdateOrderProcessingStatus(ZdAPI_PD_GetOrder(2), 1);
    EXPECT_EQ(V(o->RowColor), 0xFF000000u);
    EXPECT_EQ(V(o->FontColor), 0x808080u);
    ZdAPI_PD_UpdateOrderProcessingStatus(ZdAPI_PD_GetOrder(2), 0);
    EXPECT_EQ(V(o->RowColor), 0xA0FFFFu);

    // Orders that refer to something unknown are stored all the same. Without the account the
    // login reads N/A; without the instrument the order cannot be priced, which is logged, and its
    // value is infinity.
    auto unknownAccount = Order(3, 999, 10, 3, 1, 1);
    ZdAPI_PD_UpdateOrder(&unknownAccount);
    auto unknownInstrument = Order(4, 100, 77, 3, 2, 1);
    ZdAPI_PD_UpdateOrder(&unknownInstrument);
    EXPECT_TRUE(
        Logged("Zd message: Can not recalculate order. OrderId = 4, InstrumentId = 77. Reason: Instrument not "
               "assigned"));
    EXPECT_EQ(V(ZdAPI_PD_GetOrder(4)->OrderValue), std::numeric_limits<double>::infinity())
        << "no order value without the instrument";
    EXPECT_EQ(ZdAPI_PD_GetOrder(3)->Login.Str(), u"N/A");

    // Of the four orders only order 1 is of type 5, and it alone is removed. That leaves order 4
    // as inactive and orders 2 and 3 as pending.
    ZdAPI_PD_DeleteUserITX(1);
    EXPECT_EQ(ZdAPI_PD_GetOrder(1), nullptr);
    EXPECT_EQ(ZdAPI_PD_GetInactiveOrdersCount(), 1) << "order 4 works on";
    EXPECT_EQ(ZdAPI_PD_GetPendingOrdersCount(), 2);
    // Version 2 with status 6 takes order 2 out of the pending count, so only order 3 is left in
    // it.
    auto filled = Order(2, 100, 10, 3, 6, 2);
    ZdAPI_PD_UpdateOrder(&filled);
    EXPECT_EQ(ZdAPI_PD_GetPendingOrdersCount(), 1);
}

// A fill stores each new order once with its login and lists, files a
// child in its parent's group, renews an order it meets again with a newer
// version and refuses an older one; a second fill renews what the first stored.
TEST_F(ZdOrders, AFillStoresNewOrdersAndRenewsKnownOnes)
{
    FillWorld();
    // Account 200 belongs to bob but is traded by 7, which is no user. The notional account 7
    // added below supplies the name desk for the order's login.
    ZdIUserAccountRecord bob = UserAccount(2, 200, 2, 7, "bob");
    ZdAPI_PD_FillAccounts(&bob, 1);
    ZdINotionalAccount na{};
    na.NAId = 7;
    na.NAName.Assign(u"desk");
    ZdAPI_PD_FillNotionalAccounts(&na, 1);

    auto child = Order(3, 100, 10, 3, 1, 1);
    child.ParentOrderId = 1;
    // The array holds three orders, two of them twice. Order 1 comes with version 1 and then 2, so
    // the second entry renews it to status 2. Order 2 comes with version 2 and then 1, so the
    // second entry is refused and logged. That leaves order 3 as pending and orders 1 and 2 as
    // inactive.
    const ZdIOrder first[] = {Order(1, 100, 10, 3, 1, 1), Order(2, 200, 10, 3, 2, 2), child, Order(1, 100, 10, 3, 2, 2),
                              Order(2, 200, 10, 3, 1, 1)};
    ZdAPI_PD_FillOrders(first, 5);
    EXPECT_TRUE(Logged("Zd message: Missing order. Id: 2; Version: 1"));
    EXPECT_EQ(ZdAPI_PD_GetOrdersCount(), 3);
    EXPECT_EQ(ZdAPI_PD_GetPendingOrdersCount(), 1) << "order 1 was renewed to working";
    EXPECT_EQ(ZdAPI_PD_GetInactiveOrdersCount(), 2);
    EXPECT_EQ(ZdAPI_PD_GetOrder(1)->Login.Str(), u"alice");
    EXPECT_EQ(ZdAPI_PD_GetOrder(2)->Login.Str(), u"desk") << "a trader without a user is named by its notional account";
    EXPECT_EQ(V(ZdAPI_PD_GetOrder(2)->Status), 2u);
    // The group is looked up by the id of the parent, and its first member is the child.
    const ZdEOrderGroupRecord* group = ZdAPI_PD_GetOrderChildren(1);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(V(group->Member1), 3);
    std::vector<std::int32_t> listed;
    for (const TIntRMNode* n = ZdAPI_PD_GetAccount(100)->Orders; n != nullptr; n = n->Next)
        listed.push_back(std::int32_t{n->Id});
    // Order 1 was met twice but is listed once: renewing an order does not link it again.
    EXPECT_EQ(listed, (std::vector<std::int32_t>{1, 3}));
    EXPECT_EQ(V(ZdAPI_PD_GetAccount(200)->Orders->Id), 2);

    // A newer version of the child in a second fill moves it from pending to inactive. The number
    // of orders stays 3 and the child keeps its place in the group.
    auto renewed = Order(3, 100, 10, 3, 2, 2);
    renewed.ParentOrderId = 1;
    ZdAPI_PD_FillOrders(&renewed, 1);
    EXPECT_EQ(ZdAPI_PD_GetOrdersCount(), 3);
    EXPECT_EQ(ZdAPI_PD_GetPendingOrdersCount(), 0);
    EXPECT_EQ(ZdAPI_PD_GetInactiveOrdersCount(), 3);
    EXPECT_EQ(V(ZdAPI_PD_GetOrderChildren(1)->Member1), 3);
}

TEST_F(ZdOrders, ACustomMatchTicketRunsTheOtherWayAndIsLarger)
{
    FillWorld();
    ZdIInstrument gold = Instrument(20, "GOLD", 2, 2);
    ZdAPI_PD_UpdateInstrument(&gold);
    auto order = Order(7, 100, 20, 3, 1, 1, 1); // buys 2000
    ZdAPI_PD_UpdateOrder(&order);
    // The tickets add up: each step leaves the earlier ones stored, so the matching ticket has to
    // come last. Against a buy of 2000, -2000 is not larger and +3000 runs the same way; -2500
    // meets both conditions.
    auto same = Ticket(1, 100, 20, -2000, 100, 1);
    ZdAPI_PD_UpdateTicket(&same);
    EXPECT_FALSE(ZdAPI_PD_OrderHasCustomMatchTicket(7)) << "an equal size does not match";
    auto larger = Ticket(2, 100, 20, 3000, 100, 1);
    ZdAPI_PD_UpdateTicket(&larger);
    EXPECT_FALSE(ZdAPI_PD_OrderHasCustomMatchTicket(7)) << "the same direction does not match";
    auto opposite = Ticket(3, 100, 20, -2500, 100, 1);
    ZdAPI_PD_UpdateTicket(&opposite);
    EXPECT_TRUE(ZdAPI_PD_OrderHasCustomMatchTicket(7));
    // The source ticket is still the first one stored, not the larger or the latest.
    EXPECT_EQ(V(ZdAPI_PD_GetSourceTicket(ZdAPI_PD_GetAccount(100), 20)->TicketId), 1);
}

TEST_F(ZdOrders, RequestsForQuote)
{
    FillWorld();
    // Status 5 closes a request, and so does status 6 at the end of this test. A request that
    // arrives already closed creates no record.
    auto cancelled = Raq(5, 100, 5);
    ZdAPI_PD_UpdateRaq(&cancelled);
    EXPECT_EQ(ZdAPI_PD_GetRAQ(5), nullptr) << "a closed request that is not stored is ignored";

    // Account 999 does not exist, so the second request is stored without an owner.
    ZdIRaq fill[2] = {Raq(6, 100, 2), Raq(7, 999, 3)};
    ZdAPI_PD_FillRaqs(fill, 2);
    const ZdERaqRecord* known = ZdAPI_PD_GetRAQ(6);
    const ZdERaqRecord* unknown = ZdAPI_PD_GetRAQ(7);
    ASSERT_NE(known, nullptr);
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(known->Login.Str(), u"alice");
    EXPECT_EQ(V(known->RowColor), 0xCAF0A6u);
    EXPECT_EQ(unknown->Login.Str(), u"N/A");
    EXPECT_DOUBLE_EQ(unknown->MarketPrice, 1.2) << "priced at the bid without markup";

    ZdIRaq changed = Raq(6, 100, 1);
    changed.LotsQty = 9;
    ZdAPI_PD_FillRaqs(&changed, 1);
    EXPECT_EQ(V(known->LotsQty), 1u) << "a fill leaves stored requests unchanged";
    // An update, unlike a fill, does change a stored request. It writes into the existing record,
    // so the pointer fetched before shows the new value.
    ZdAPI_PD_UpdateRaq(&changed);
    EXPECT_EQ(V(known->LotsQty), 9u);
    EXPECT_EQ(ZdAPI_PD_GetRaqsCount(), 2);
    Forget();
    auto done = Raq(6, 100, 6);
    ZdAPI_PD_UpdateRaq(&done);
    EXPECT_EQ(ZdAPI_PD_GetRAQ(6), nullptr);
    // Closing request 6 sends its removal notice twice, after the host message. The lists are
    // compared whole, so a single notice would fail.
    EXPECT_EQ(Take(), (TNotices{{kHostMessage, 10, 0}, {804, 6, 2}, {804, 6, 2}}));
}

TEST_F(ZdOrders, AggregateOrdersKeepOnlyTheirLatestChildren)
{
    FillWorld();
    std::vector<ZdIOrder> three = {Order(51, 100, 10, 3, 2, 1), Order(52, 100, 10, 3, 2, 1),
                                   Order(53, 100, 10, 3, 2, 1)};
    auto first = Aggregate(9, 2, three);
    ZdAPI_PD_UpdateAggregateOrder(&first);
    const ZdEAggregateOrderRecord* a = ZdAPI_PD_GetAggregateOrder(9);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ChildIds(a), (std::vector<std::int32_t>{51, 52, 53}));
    EXPECT_DOUBLE_EQ(a->MarketPrice, 1.2002);

    std::vector<ZdIOrder> one = {Order(54, 100, 10, 3, 2, 1)};
    auto second = Aggregate(9, 2, one);
    // The same aggregate order arrives with a single new child. Its list is built anew from the
    // latest record, so 51 to 53 must be gone and not merely joined by 54.
    ZdAPI_PD_UpdateAggregateOrder(&second);
    // Looked up again, so that the test does not depend on the update keeping the record at the
    // same address.
    a = ZdAPI_PD_GetAggregateOrder(9);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ChildIds(a), (std::vector<std::int32_t>{54}));

    // Status 8 ends the aggregate order: the record goes, the account's list lets go of it, and
    // the end is entered in the history under the order's id 9 with the status as its state.
    auto cancelled = Aggregate(9, 8, one);
    ZdAPI_PD_UpdateAggregateOrder(&cancelled);
    EXPECT_EQ(ZdAPI_PD_GetAggregateOrder(9), nullptr);
    EXPECT_EQ(V(ZdAPI_PD_GetAccount(100)->AggregateOrders), nullptr);
    const ZdEOHRecord* history = Store().GetOHByRequestId(0);
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(V(history->OHKey), 9);
    EXPECT_EQ(V(history->OHState), 8);
    EXPECT_EQ(V(history->Source), 2);

    auto again = Aggregate(10, 2, three);
    ZdAPI_PD_FillAggregateOrders(&again, 1);
    EXPECT_NE(ZdAPI_PD_GetAggregateOrder(10), nullptr);
    // An empty fill removes all aggregate orders. The account's list must be emptied with them, or
    // it would still point at records that are gone.
    ZdAPI_PD_FillAggregateOrders(nullptr, 0);
    EXPECT_EQ(ZdAPI_PD_GetAggregateOrder(10), nullptr);
    EXPECT_EQ(V(ZdAPI_PD_GetAccount(100)->AggregateOrders), nullptr) << "a fill leaves no list pointing at old records";
}

TEST_F(ZdOrders, OrderHistoryFollowsARequestToItsOrder)
{
    ZdIOHRequest request{};
    ZdAPI_PD_CreateOHRecord(&request);
    EXPECT_TRUE(Take().empty()) << "request id 0 makes no record";

    request.RequestId = 7;
    // Side 9 is not taken over: the stored record shows side 0, while the source of 2 is kept as
    // given.
    request.Side = 9;
    request.Source = 2;
    ZdAPI_PD_CreateOHRecord(&request);
    // As long as no order id is known, the record is kept under the negated request id, -7 for
    // request 7. That keeps it apart from records kept under positive order ids.
    EXPECT_EQ(Take(), (TNotices{{818, -7, 0}}));
    // An order id of 0 means that there is no order yet: the record stays under -7, moves to state
    // -2 and takes the result values.
    ZdAPI_PD_UpdateOHState(7, 0, 11, 12);
    const ZdEOHRecord* pending = ZdAPI_PD_GetOhByRequestId(7);
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(V(pending->OHKey), -7);
    EXPECT_EQ(V(pending->OHState), -2);
    EXPECT_EQ(V(pending->ResultValue1), 11u);
    EXPECT_EQ(V(pending->Side), 0);
    EXPECT_EQ(V(pending->Source), 2);

    // With order id 900 the record moves to that key, which the notices show as a change to -7,
    // its removal and a new record 900. The same request id still finds it.
    ZdAPI_PD_UpdateOHState(7, 900, 21, 22);
    // The lookup has to be repeated, because the record behind the earlier pointer was removed
    // under its old key.
    const ZdEOHRecord* turned = ZdAPI_PD_GetOhByRequestId(7);
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(V(turned->OHKey), 900);
    EXPECT_EQ(V(turned->OHState), -3);
    EXPECT_EQ(V(turned->ResultValue1), 11u) << "the request's result values stay on this path";
    EXPECT_EQ(Take(), (TNotices{{818, -7, 1}, {818, -7, 2}, {818, 900, 0}}));

    // The history steps above need no accounts or instruments, so the world is filled only now,
    // for the order.
    FillWorld();
    auto order = Order(901, 100, 10, 3, 1, 1);
    ZdAPI_PD_UpdateOrder(&order);
    const ZdEOHRecord* fromOrder = Store().GetOHByRequestId(0);
    ASSERT_NE(fromOrder, nullptr) << "a record made only from an order has request id 0";
    EXPECT_EQ(V(fromOrder->OHKey), 901);
    EXPECT_EQ(V(fromOrder->OHState), 1);

    ZdAPI_PD_ClearAllData(0);
    EXPECT_NE(ZdAPI_PD_GetOhByRequestId(7), nullptr) << "clearing the data keeps the history unless asked";
    // Once the history is cleared, a state update for request 7 finds nothing and does not create
    // a record.
    ZdAPI_PD_ClearOH();
    ZdAPI_PD_UpdateOHState(7, 900, 1, 2);
    EXPECT_EQ(ZdAPI_PD_GetOhByRequestId(7), nullptr);
}

TEST_F(ZdOrders, UsersAreTakenOnceByTheFillAndRenewedByUpdates)
{
    FillWorld();
    auto renamed = UserAccount(1, 100, 1, 1, "alice");
    renamed.FullName.Assign(u"Alice Renamed");
    // Filling and updating treat a known user differently: the same record is ignored by the fill
    // and taken over by the update.
    ZdAPI_PD_FillAccounts(&renamed, 1);
    EXPECT_EQ(ZdAPI_PD_GetUser(1)->FullName.Str(), u"alice full") << "the fill leaves stored users alone";
    ZdAPI_PD_UpdateUser(&renamed, 1);
    EXPECT_EQ(ZdAPI_PD_GetUser(1)->FullName.Str(), u"Alice Renamed");

    const ZdEDealerAccountRecord* own = ZdAPI_PD_GetAccount(100);
    // Kind 0 is an account whose owner and trader are the same user, so both names read alice.
    // Account 200 below, owned by carol and traded by bob, has kind 1.
    EXPECT_EQ(V(own->Kind), 0);
    EXPECT_EQ(own->OwnerName.Str(), u"alice");
    EXPECT_EQ(own->TraderName.Str(), u"alice");

    // Account 200 of owner carol (3), traded by bob (2), moves to dave (4).
    ZdIUserAccountRecord people[3] = {UserAccount(2, 200, 3, 2, "bob"), UserAccount(3, 300, 3, 3, "carol"),
                                      UserAccount(4, 400, 4, 4, "dave")};
    people[0].OtherLogin.Assign(u"carol");
    ZdAPI_PD_FillAccounts(people, 3);
    const ZdEDealerAccountRecord* shared = ZdAPI_PD_GetAccount(200);
    EXPECT_EQ(V(shared->Kind), 1);
    EXPECT_EQ(V(ZdAPI_PD_GetUser(2)->TradesForOthers), 1);
    EXPECT_EQ(V(ZdAPI_PD_GetUser(2)->Colour), 0x00CAF0A6u);
    // Carol owns account 200 without trading it, and it still counts as hers. The lookup from
    // account to user, in contrast, gives the trader, bob.
    EXPECT_TRUE(ZdAPI_PD_AccountOfUser(200, ZdAPI_PD_GetUser(3)));
    EXPECT_EQ(ZdAPI_PD_UserIdByAccountId(200), 2);
    Forget();
    auto moved = UserAccount(4, 200, 3, 4, "dave");
    ZdAPI_PD_UpdateUser(&moved, 1);
    TNotices users = Only(802);
    // Both the user who loses the account and the one who gains it must be announced as changed.
    // The order of the two notices is left open, so each is searched for.
    for (std::int32_t id : {2, 4}) {
        EXPECT_NE(std::find(users.begin(), users.end(), TNotice{802, id, 1}), users.end()) << "user " << id;
    }
    EXPECT_FALSE(ZdAPI_PD_AccountOfUser(200, ZdAPI_PD_GetUser(2)));
    EXPECT_TRUE(ZdAPI_PD_AccountOfUser(200, ZdAPI_PD_GetUser(4)));
    // Dave keeps his own account 400 in first place; the account he takes over comes after it.
    EXPECT_EQ(ZdAPI_PD_GetFirstAccount(4), 400);
    EXPECT_TRUE(ZdAPI_PD_ContainsTrader(4));
    EXPECT_TRUE(Logged("Zd message: TProcessingData.ContainsTrader started"));
    // For a trader that is found, the log has the line for the start of the call but none for its
    // end.
    EXPECT_FALSE(Logged("Zd message: TProcessingData.ContainsTrader finished"));
}

TEST_F(ZdOrders, UserDataRebuildsTheAccountListAndCountsOnlineUsers)
{
    FillWorld();
    EXPECT_EQ(ZdAPI_PD_GetOnLineUsersCount(), 0);
    // Account 999 does not exist and must be left out of the new user's list.
    std::int32_t accounts[2] = {100, 999};
    ZdIUserDataRecord data{};
    data.UserId = 5;
    data.Online = 1;
    data.UserType.Assign(u"B");
    data.Login.Assign(u"erin");
    data.AccountIds = accounts;
    data.AccountCount = 2;
    ZdAPI_PD_UpdateUserData(&data);
    const ZdEUserRecord* erin = ZdAPI_PD_GetUser(5);
    ASSERT_NE(erin, nullptr);
    EXPECT_EQ(V(erin->UserType), 2);
    EXPECT_EQ(ZdAPI_PD_GetOnLineUsersCount(), 1);
    EXPECT_EQ(ZdAPI_PD_GetFirstAccount(5), 100) << "unknown account ids are skipped";
    EXPECT_EQ(ZdAPI_PD_GetUsersCount(), 2);
    // The second update replaces the account list instead of adding to it. With a count of 0 the
    // list becomes empty even though AccountIds still points at the array, and the first account
    // then reads 0. Going offline takes the user out of the count again.
    data.Online = 0;
    data.AccountCount = 0;
    ZdAPI_PD_UpdateUserData(&data);
    EXPECT_EQ(ZdAPI_PD_GetOnLineUsersCount(), 0);
    EXPECT_EQ(ZdAPI_PD_GetFirstAccount(5), 0);
}

// An order's markup is half the spread its trader's spread profile (type
// 5051) gives for the instrument, in points of the instrument: a negative
// spread counts by its size, and no profile, another instrument or a text
// that is no number give none.
TEST_F(ZdOrders, TheMarkupIsHalfTheTradersSpreadInPoints)
{
    FillWorld();
    struct TCase {
        const char16_t* Spread;
        std::uint32_t Instrument;
        double Markup;
    };
    // Instrument 10 has points of 0.0001, so 30 points give 30 * 0.0001 / 2 = 0.0015 and -8 gives
    // 8 * 0.0001 / 2 = 0.0004. The third case puts the spread on instrument 11, while the order is
    // always for instrument 10.
    const TCase cases[] = {
        {u"30", 10, 0.0015},
        {u"-8", 10, 0.0004},
        {u"30", 11, 0},
        {u"x", 10, 0},
    };
    std::uint32_t order = 1;
    // Profile and list get a higher version in every round, so each case counts as newer than the
    // one stored before it.
    std::int32_t version = 1;
    for (const TCase& c : cases) {
        const ZdIProfileRecord profile = Profile(3, 5051, version);
        const ZdEProfilePropertyRecord property = ProfileProperty(3, static_cast<std::int32_t>(c.Instrument), c.Spread);
        ZdAPI_PD_FillProfilesAndProperties(&profile, &property, 1, 1);
        std::int32_t ids[1] = {3};
        ZdIProfileListRecord list{1, version, ids, 1};
        ZdAPI_PD_FillUsersProfiles(&list, 1);
        ++version;
        // The profile has to be in place before the order is stored, and every case uses a new
        // order id, so no markup is left over from an earlier case.
        auto o = Order(order, 100, 10, 3, 2, 1);
        ZdAPI_PD_UpdateOrder(&o);
        ASSERT_NE(ZdAPI_PD_GetOrder(order), nullptr);
        EXPECT_NEAR(V(ZdAPI_PD_GetOrder(order)->Markup), c.Markup, 1e-12) << "case " << order;
        ++order;
    }
    auto none = Order(order, 100, 10, 3, 2, 1);
    // A newer list without ids takes the profile away from user 1, so the next order has no spread
    // to work with.
    ZdIProfileListRecord empty{1, version, nullptr, 0};
    ZdAPI_PD_FillUsersProfiles(&empty, 1);
    ZdAPI_PD_UpdateOrder(&none);
    EXPECT_EQ(V(ZdAPI_PD_GetOrder(order)->Markup), 0) << "a trader without profiles";
}

// A large fill without a host window looks each account up once; its orders
// come out as those of the same fill with a host: logins, markups and the
// accounts' lists, over accounts whose ids share the table's slots, traders
// with and without a user, and unknown accounts and instruments.
TEST_F(ZdOrders, ALargeFillWithoutAHostStoresWhatOneWithAHostDoes)
{
    // What is compared for each order. The defaulted comparison tests the markup for exact
    // equality, so both ways of filling must arrive at the very same double.
    struct TStored {
        std::u16string Login;
        double Markup = 0;
        bool operator==(const TStored&) const = default;
    };
    constexpr std::int32_t kAccounts = 1100;
    // Runs once for each start. It returns copies of logins, markups and ids and no pointers,
    // because the restart in between discards the records of the first run.
    const auto fillAndRead = [&] {
        FillWorld();
        ZdIInstrument other = Instrument(11, "GBP/USD");
        ZdAPI_PD_UpdateInstrument(&other);
        ZdIProfileRecord profile{};
        profile.ProfileId = 3;
        profile.Version = 1;
        profile.TypeCode = 5051;
        ZdEProfilePropertyRecord spreads[2]{};
        for (int i = 0; i < 2; ++i) {
            spreads[i].Key = 10 + i;
            spreads[i].ProfileId = 3;
            spreads[i].Value.Assign(i == 0 ? u"30" : u"-8");
        }
        ZdAPI_PD_FillProfilesAndProperties(&profile, spreads, 1, 2);
        std::int32_t ids[1] = {3};
        ZdIProfileListRecord list{1, 1, ids, 1};
        ZdAPI_PD_FillUsersProfiles(&list, 1);
        std::vector<ZdIUserAccountRecord> accounts;
        // Account 100 comes with the world, so the loop adds accounts 101 to 1199.
        for (std::int32_t i = 1; i < kAccounts; ++i) {
            // Every third account is traded by alice (user 1), every fifth by a trader who is no user.
            const std::int32_t trader = i % 3 == 0 ? 1 : i % 5 == 0 ? 90000 + i : i + 1;
            // The test for three comes first, so i = 15 goes to alice. For i = 5 the trader is
            // 90005, who is no user, and for i = 1 it is user 2, the owner.
            accounts.push_back(UserAccount(i + 1, 100 + i, i + 1, trader, ("user" + std::to_string(i)).c_str()));
        }
        ZdAPI_PD_FillAccounts(accounts.data(), static_cast<std::int32_t>(accounts.size()));
        std::vector<ZdIOrder> orders;
        for (std::uint32_t k = 1; k <= 3000; ++k) {
            // 37 and 1100 have no common factor, so the orders reach the accounts in scattered
            // order and come back to each one after 1100 steps. Order 1 goes to account 137. Every
            // 97th order names an account that does not exist.
            const std::uint32_t account = k % 97 == 0 ? 99999 : 100 + (k * 37) % kAccounts;
            // Every 89th order names an unknown instrument. The others alternate between 10 and
            // 11, so both spreads are used.
            const std::uint32_t instrument = k % 89 == 0 ? 77 : 10 + k % 2;
            orders.push_back(Order(k, account, instrument, 3, 1 + k % 2, 1));
        }
        ZdAPI_PD_FillOrders(orders.data(), static_cast<std::int32_t>(orders.size()));
        std::vector<TStored> stored;
        for (const ZdIOrder& o : orders) {
            const ZdEOrderRecord* r = ZdAPI_PD_GetOrder(static_cast<std::int32_t>(o.OrderId));
            // A lost order becomes a marker entry, so it shows up as a difference between the runs
            // and keeps the positions aligned.
            stored.push_back(r != nullptr ? TStored{r->Login.Str(), V(r->Markup)} : TStored{u"missing", -1});
        }
        std::vector<std::vector<std::int32_t>> lists;
        for (std::int32_t a = 100; a < 100 + kAccounts; ++a) {
            lists.emplace_back();
            for (const TIntRMNode* n = ZdAPI_PD_GetAccount(a)->Orders; n != nullptr; n = n->Next)
                lists.back().push_back(std::int32_t{n->Id});
        }
        return std::pair{stored, lists};
    };
    const auto hosted = fillAndRead();
    // All bits set stands for a start without a host window. It takes effect only with the
    // restart, which also empties the store for the second run.
    FParams.NotifyWindow = ~winmsg::HWND{0};
    Restart();
    const auto alone = fillAndRead();
    // The loop below indexes both results by the same position, so the sizes have to agree first.
    ASSERT_EQ(alone.first.size(), hosted.first.size());
    for (std::size_t i = 0; i < hosted.first.size(); ++i)
        EXPECT_TRUE(alone.first[i] == hosted.first[i]) << "order " << i + 1;
    EXPECT_EQ(alone.second, hosted.second);
    // Guards against two runs that agree only because all markups are zero. Index 2 is order 3, on
    // account 100 + 3 * 37 = 211. There i is 111, a multiple of three, so alice trades it, and on
    // instrument 11 her spread of -8 gives a markup.
    EXPECT_NE(hosted.first[2].Markup, 0) << "alice's orders carry her markup";
}
