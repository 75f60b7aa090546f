// The depth item over a scripted raw feed: replacements and increments with
// their delegate sequences, the checks that clear the depth and ask the feed
// again, prices-only amends and the visibility of broker ids.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/kvhub2/items/market/DepthDataItem.h"
#include "app/kvhub2/model/ClientFeedMessages.h"
#include "tests/app/kvhub2/support/DepthBook.h"
#include "tests/app/kvhub2/support/OmsFixture.h"
#include "tests/app/kvhub2/support/EngineFixture.h"

namespace ulmar::test {
namespace {

using S = TDataItemStatus;

// One order record of a test message; price in cents, 0 for a market order.
struct O {
    // Side 0 is a buy and 1 a sell, and positions count from 1 as in the feed. With the defaults,
    // {orExisting, 0, 1, 1} is the first buy, id 1, for 100 at 10.00.
    O(std::uint8_t kind, std::uint8_t side, int position, std::int64_t id = 0, std::int64_t cents = 1000,
      std::int64_t quantity = 100)
        : Kind(kind), Side(side), Position(position), Id(id), Cents(cents), Quantity(quantity)
    {
    }
    std::uint8_t Kind;
    std::uint8_t Side;
    int Position;
    std::int64_t Id;
    std::int64_t Cents;
    std::int64_t Quantity;
    bool WithPrice = true;
    // False leaves the quantity undefined in the message, which is not the same as sending 0: an
    // amend then keeps the quantity the order already has.
    bool WithQuantity = true;
    // Negative means the field is not set at all; 0 and above is sent.
    std::int64_t Undisclosed = -1;
    int Broker = 0;
    std::string XRef;
};

// Builds a depth message with one record for each entry, in the order given and without sorting,
// so a test can send positions out of order. Without the snapshot flag the message is an
// increment.
std::unique_ptr<TDataMessage_Depth> Msg(const std::vector<O>& orders, bool snapshot = false)
{
    auto m = std::make_unique<TDataMessage_Depth>(NowDateTime());
    m->ReplacementSnapshot = snapshot;
    for (const O& o : orders) {
        const int i = m->AddOrder();
        m->SetChangeKind(i, o.Kind);
        m->SetBuyOrSell(i, o.Side);
        m->SetPosition(i, o.Position);
        m->SetOrderId(i, o.Id);
        // The zero test comes first, so a market order gets an undefined price whatever WithPrice
        // says. Other prices are scaled from cents to the raw currency value: 1000 becomes 100000,
        // and Levels divides by 100 to get back.
        if (o.Cents == 0)
            m->SetPriceDefined(i, false);
        else if (o.WithPrice)
            m->SetPrice(i, TCurrency{o.Cents * 100});
        if (o.WithQuantity)
            m->SetQuantity(i, o.Quantity);
        if (o.Undisclosed >= 0)
            m->SetUndisclosedQuantity(i, o.Undisclosed);
        m->SetBrokerNumber(i, o.Broker);
        if (!o.XRef.empty())
            m->SetCrossReference(i, o.XRef);
    }
    return m;
}

// Every delegate of both sides, as text.
struct TEvents {
    std::vector<std::string> Lines;
    // Writes side, list, change and index as one word. The change type indexes the table, so the
    // table must follow the numeric order of the list change types: before and after insert,
    // remove, clear. An order inserted first on the sell side reads "Soai0", a price level removed
    // at 1 on the buy side "Bpar1" once it is gone.
    template <int Side, char What>
    void List(int type, int idx)
    {
        static const char* t[] = {"bi", "ai", "br", "ar", "bc", "ac"};
        Lines.push_back(std::string(Side ? "S" : "B") + What + t[type] + std::to_string(idx));
    }
    // Record changes have no type argument, so the text in What tells before from after: "Sp<0"
    // then "Sp>0" encloses a change of sell level 0.
    template <int Side, const char* What>
    void Rec(int idx)
    {
        Lines.push_back(std::string(Side ? "S" : "B") + What + std::to_string(idx));
    }
    // Hands over the recorded lines and leaves the list empty, so each expectation sees just the
    // events since the last call.
    std::vector<std::string> Take() { return std::exchange(Lines, {}); }
};
// Named arrays because a string literal cannot be a template argument; their addresses select the
// Rec instance.
constexpr char BeforeOrder[] = "o<", AfterOrder[] = "o>", BeforePrice[] = "p<", AfterPrice[] = "p>";

class DepthItemTest : public ::testing::Test, public TEngineFixture {
protected:
    // Connects the depth's order and price delegates of both sides to the one recorder, so the
    // order of events across lists and sides can be checked as a single sequence.
    void Listen(TDepth& d)
    {
        d.SubscribeBuyOrderListChangeEvent(MethodDelegate<&TEvents::List<0, 'o'>>(&Events));
        d.SubscribeSellOrderListChangeEvent(MethodDelegate<&TEvents::List<1, 'o'>>(&Events));
        d.SubscribeBuyPriceListChangeEvent(MethodDelegate<&TEvents::List<0, 'p'>>(&Events));
        d.SubscribeSellPriceListChangeEvent(MethodDelegate<&TEvents::List<1, 'p'>>(&Events));
        d.SubscribeBeforeBuyOrderRecChangeEvent(MethodDelegate<&TEvents::Rec<0, BeforeOrder>>(&Events));
        d.SubscribeAfterBuyOrderRecChangeEvent(MethodDelegate<&TEvents::Rec<0, AfterOrder>>(&Events));
        d.SubscribeBeforeSellOrderRecChangeEvent(MethodDelegate<&TEvents::Rec<1, BeforeOrder>>(&Events));
        d.SubscribeAfterSellOrderRecChangeEvent(MethodDelegate<&TEvents::Rec<1, AfterOrder>>(&Events));
        d.SubscribeBeforeBuyPriceRecChangeEvent(MethodDelegate<&TEvents::Rec<0, BeforePrice>>(&Events));
        d.SubscribeAfterBuyPriceRecChangeEvent(MethodDelegate<&TEvents::Rec<0, AfterPrice>>(&Events));
        d.SubscribeBeforeSellPriceRecChangeEvent(MethodDelegate<&TEvents::Rec<1, BeforePrice>>(&Events));
        d.SubscribeAfterSellPriceRecChangeEvent(MethodDelegate<&TEvents::Rec<1, AfterPrice>>(&Events));
    }
    // A subscribed depth of code at the leaf source (3 equities, 4 warrants).
    TDepth* Depth(const std::string& code = "BHP", std::uint8_t source = 3)
    {
        // The order matters: the service must be online and the symbol list filled before the
        // depth is subscribed, since the depth finds its leaf source and feed address through the
        // symbol.
        const std::uint8_t service = SymbolSourceWendrixServiceId(source);
        ServiceOnline(service);
        auto* list = dynamic_cast<TDataItem_Symbols*>(
            Mgr.SubscribeDataItem(std::make_unique<TDataDefinition_Symbols>(source), false));
        auto m = std::make_unique<TDataMessage_Symbols>(NowDateTime());
        m->Symbols = std::make_unique<TSymbolsDataArray_WendrixOptionWarrant>();
        const int i = m->Symbols->Append(code);
        m->Symbols->SetName(i, code + " Ltd");
        m->Symbols->SetWendrixSecurityName(i, code + " Ltd");
        // This address is what the depth's own feed subscription carries, not the plain code.
        m->Symbols->SetWendrixSecurityAddress(i, code + ".EQ.ASX");
        m->Symbols->SetWendrixSecurityType(i, 1);
        m->ReplacementSnapshot = true;
        Raw->Send(list->Id(), std::move(m));
        Pass();
        // No pass follows this subscription, so the caller gets the depth before it has gone
        // online. Listening starts here too, ahead of the first order data.
        auto* d =
            dynamic_cast<TDepth*>(Mgr.SubscribeDataItem(std::make_unique<TDataDefinition_Depth>(code, source), false));
        Listen(*d);
        return d;
    }
    // Delivers the message, lets the engine handle it and then checks that orders and levels still
    // agree, so every message sent this way also tests the depth's consistency. A failed ASSERT
    // leaves this helper only; the calling test goes on.
    void Send(TDepth& d, std::unique_ptr<TDataMessage_Depth> m)
    {
        Raw->Send(d.Id(), std::move(m));
        Pass();
        ASSERT_EQ(DepthInconsistency(d), "");
    }
    // Gives each price level as price in cents, order count and total quantity: two orders of 100
    // at 10.00 read "1000x2=200". An M in front marks a level that is not a limit level.
    static std::vector<std::string> Levels(const TDepth& d, int side)
    {
        std::vector<std::string> out;
        for (int i = 0; i < d.Prices(side).Count(); ++i) {
            const TPriceLevel& l = d.Prices(side).GetItem(i);
            out.push_back((l.OrderType == otLimit ? "" : "M") + std::to_string(l.Price / 100) + "x" +
                          std::to_string(l.OrderCount) + "=" + std::to_string(l.TotalQuantity));
        }
        return out;
    }
    TEvents Events;
};

TEST_F(DepthItemTest, SubscribesTheRealtimeLeafAndReachesSynchronised)
{
    TDepth* d = Depth();
    const auto* sub = Raw->Of(5);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->Address, "BHP.EQ.ASX");
    EXPECT_EQ(sub->Source, 3);
    EXPECT_EQ(sub->ItemId, d->Id());
    EXPECT_FALSE(d->Polled());
    EXPECT_FALSE(d->IsAvailable()) << "not online yet";
    // A preliminary replacement carries an order yet must not make the depth synchronised; the
    // same content without the flag does.
    auto m = Msg({{orExisting, 0, 1, 1}}, true);
    m->Preliminary = true;
    Send(*d, std::move(m));
    EXPECT_EQ(d->Status(), S::NotSynchronised);
    Send(*d, Msg({{orExisting, 0, 1, 1}}, true));
    EXPECT_EQ(d->Status(), S::Synchronised);
    EXPECT_TRUE(d->IsAvailable());

    auto e = Msg({});
    e->SetErrorCode(3, "feed down", false);
    Send(*d, std::move(e));
    EXPECT_EQ(d->Status(), S::Error);
    EXPECT_EQ(d->BuyOrders().Count(), 1); // an error message changes nothing
    // After an error the depth keeps its old orders but no longer follows increments, since it may
    // have missed some. The count stays 1 until a replacement arrives.
    Send(*d, Msg({{orNew, 0, 1, 2}}));
    EXPECT_EQ(d->BuyOrders().Count(), 1) << "an increment in error applies nothing";
    Send(*d, Msg({{orExisting, 1, 1, 5}}, true));
    EXPECT_EQ(d->Status(), S::Synchronised) << "the next replacement clears the error";
    EXPECT_EQ(d->BuyOrders().Count(), 0);
    EXPECT_EQ(d->SellOrders().Count(), 1);
    // A message of another class fails alone: the pump goes on, the depth stays.
    Lines();
    Raw->Send(d->Id(), std::make_unique<TDataMessage_Security>(NowDateTime()));
    Pass();
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Tessaron.Ulmar.Connection.Depth"), std::string::npos) << lines[0];
    EXPECT_EQ(d->SellOrders().Count(), 1);
    EXPECT_EQ(d->Status(), S::Synchronised);

    // No realtime leaf: only a reference source.
    ReferenceNameLists();
    auto* ref =
        dynamic_cast<TDataItem_Symbols*>(Mgr.SubscribeDataItem(std::make_unique<TDataDefinition_Symbols>(8), false));
    auto s = std::make_unique<TDataMessage_Symbols>(NowDateTime());
    s->Symbols = std::make_unique<TSymbolsDataArray_NameUnderlyingSecurityType>();
    s->Symbols->Append("REF");
    s->ReplacementSnapshot = true;
    Ref->Send(ref->Id(), std::move(s));
    Pass();
    // The subscription still returns an item; the failure shows in its error text, not as a null
    // pointer.
    auto* none = Mgr.SubscribeDataItem(std::make_unique<TDataDefinition_Depth>("REF", 8), false);
    EXPECT_EQ(none->ErrorText(), "No realtime Leaf SymbolSource found");

    // Must be set before Depth subscribes, as the refusal is already in the error text when Depth
    // returns, with no further pass.
    Raw->Unsupported[6] = true;
    TDepth* refused = Depth("WAR", 4);
    EXPECT_EQ(refused->ErrorText(), "Wendrix Service not supported");
    EXPECT_FALSE(refused->IsAvailable());
}

TEST_F(DepthItemTest, AReplacementOrdersByPositionAndGroupsLevels)
{
    TDepth* d = Depth();
    Events.Take();
    // Positions 3, 1, 2 arrive in that order; two buys at 10.00 then one at 9.99.
    Send(*d, Msg({{orExisting, 0, 3, 3, 999},
                  {orExisting, 0, 1, 1},
                  {orExisting, 0, 2, 2},
                  {orExisting, 1, 1, 4, 999},
                  {orExisting, 1, 2, 5}},
                 true));
    // Orders are inserted by position, buys before sells. The first buy creates level 0, so the
    // order insert comes before the level insert. The second has the same price and changes level
    // 0 around its own insert. The third, at 9.99, opens level 1. There are no clear events
    // because the depth was empty.
    EXPECT_EQ(Events.Take(), (std::vector<std::string>{"Boai0", "Bpai0", "Bp<0", "Boai1", "Bp>0", "Boai2", "Bpai1",
                                                       "Soai0", "Spai0", "Soai1", "Spai1"}));
    // Ids equal positions in this message, so ids 1, 2, 3 in list order prove the sort, though 3
    // arrived first.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(d->BuyOrders().GetItem(i).Rec.MarketOrderId, static_cast<std::uint64_t>(i + 1));
    EXPECT_EQ(Levels(*d, 0), (std::vector<std::string>{"1000x2=200", "999x1=100"}));
    EXPECT_EQ(Levels(*d, 1), (std::vector<std::string>{"999x1=100", "1000x1=100"}));

    // Consecutive market orders share a level whatever their prices: before all
    // limit levels on the sell side, after them on the buy side.
    Send(*d, Msg({{orExisting, 1, 1, 1, 0},
                  {orExisting, 1, 2, 2, 0},
                  {orExisting, 1, 3, 3, 1000},
                  {orExisting, 0, 1, 4, 1000},
                  {orExisting, 0, 2, 5, 0}},
                 true));
    EXPECT_EQ(Levels(*d, 1), (std::vector<std::string>{"M0x2=200", "1000x1=100"}));
    EXPECT_EQ(Levels(*d, 0), (std::vector<std::string>{"1000x1=100", "M0x1=100"}));

    // A second part adds to the first.
    auto part = Msg({{orExisting, 1, 4, 6, 1001}}, true);
    // Both flags together mean a further part of a replacement: nothing is cleared, and position 4
    // continues after the three sells already held.
    part->ReplacementIncrement = true;
    Send(*d, std::move(part));
    EXPECT_EQ(Levels(*d, 1), (std::vector<std::string>{"M0x2=200", "1000x1=100", "1001x1=100"}));
}

TEST_F(DepthItemTest, AnInconsistentOrderClearsTheDepthAndAsksTheFeedAgain)
{
    TDepth* d = Depth();
    // Orders are sent as a replacement or an increment as Snapshot says; Error is the one log line
    // they must cause.
    struct TCase {
        std::vector<O> Orders;
        bool Snapshot;
        std::string Error;
    };
    const std::string code = "  Code: BHP";
    // Each case runs against two sells at 10.00 with ids 11 and 12. Feed position 4 becomes index
    // 3, while an insert may use 0 to 2, where 2 appends; position 0 becomes -1. Id 99 does not
    // match the order at its position. Price 5.55 has a matching id but no level. In the
    // replacement, 1, 3, 4 breaks at the second order, where 2 was due, and the text names the 3
    // found.
    const std::vector<TCase> cases = {
        {{{orExisting, 0, 1, 1}, {orExisting, 0, 3, 3}, {orExisting, 0, 4, 4}},
         true,
         "Replacement Buy Order Position sequence error: 3" + code},
        {{{orNew, 1, 4, 9}},
         false,
         "orNew, orExisting: Position of Order in Market [3] is Out of Range (0 - 2) Code: BHP"},
        {{{orNew, 1, 0, 9}},
         false,
         "orNew, orExisting: Position of Order in Market [-1] is Out of Range (0 - 2) Code: BHP"},
        {{{orAmend, 1, 3, 9}}, false, "orAmend: Position of Order in Market [2] is Out of Range (0 - 2) Code: BHP"},
        {{{orDelete, 1, 3, 9}}, false, "orDelete: Position of Order in Market [2] is Out of Range (0 - 2) Code: BHP"},
        {{{orAmend, 1, 1, 99}}, false, "orAmend: Order ID mismatch while amending order." + code},
        {{{orDelete, 1, 1, 99}}, false, "orDelete: Order ID mismatch while deleting order." + code},
        {{{orAmend, 1, 1, 11, 555}}, false, "orAmend: Price Level not found for Amending Order." + code},
        {{{orDelete, 1, 1, 11, 555}}, false, "orDelete: Price Level not found for Deleting Order." + code},
        // An error stays the message's though a later order applies.
        {{{orDelete, 1, 1, 99}, {orNew, 1, 1, 12}}, false, "orDelete: Order ID mismatch while deleting order." + code},
    };
    for (const TCase& c : cases) {
        // Sent anew for every case, because the case before has cleared the depth.
        Send(*d, Msg({{orExisting, 1, 1, 11}, {orExisting, 1, 2, 12}}, true));
        // Empties the log, so the comparison below holds only what the bad message wrote.
        Lines();
        const int before = Raw->Resubscribes;
        Send(*d, Msg(c.Orders, c.Snapshot));
        EXPECT_EQ(Lines(), std::vector<std::string>{c.Error});
        EXPECT_EQ(d->SellOrders().Count() + d->BuyOrders().Count(), 0) << c.Error;
        // One more request per failed message, also for the case with two orders.
        EXPECT_EQ(Raw->Resubscribes, before + 1) << c.Error;
        EXPECT_EQ(d->Status(), S::Synchronised) << c.Error;
    }
    // Position 0 of an amend or a delete is ignored; an orNew at the count appends.
    Send(*d, Msg({{orExisting, 1, 1, 11}}, true));
    Lines();
    // After the ignored amend and delete one order is held, so position 2 is index 1, equal to the
    // count. Position 0 is an error for orNew only.
    Send(*d, Msg({{orAmend, 1, 0, 5}, {orDelete, 1, 0, 5}, {orNew, 1, 2, 12, 1001}}));
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(d->SellOrders().Count(), 2);
}

TEST_F(DepthItemTest, IncrementsFireTheirDelegatesInOrder)
{
    TDepth* d = Depth();
    Send(*d, Msg({{orExisting, 1, 1, 1}, {orExisting, 1, 2, 2}, {orExisting, 1, 3, 3, 1001}}, true));
    Events.Take();
    Send(*d, Msg({{orDelete, 1, 3, 3, 1001}}));
    // The order at index 2 was alone at 10.01, so its level goes too: the level's removal encloses
    // the order's removal.
    EXPECT_EQ(Events.Take(), (std::vector<std::string>{"Spbr1", "Sobr2", "Soar2", "Spar1"}));
    Send(*d, Msg({{orDelete, 1, 1, 1, 1000, 40}}));
    EXPECT_EQ(Events.Take(), (std::vector<std::string>{"Sp<0", "Sobr0", "Soar0", "Sp>0"}));
    // The total falls by the quantity in the delete message, 200 - 40 = 160, not by the 100 the
    // order held.
    EXPECT_EQ(Levels(*d, 1), (std::vector<std::string>{"1000x1=160"}));
    Send(*d, Msg({{orNew, 1, 1, 7, 999, 10}, {orNew, 1, 1, 8, 999, 5}}));
    // The first order opens level 9.99; the second goes in front of it at index 0 and only changes
    // that level.
    EXPECT_EQ(Events.Take(), (std::vector<std::string>{"Soai0", "Spai0", "Sp<0", "Soai0", "Sp>0"}));
    // An amend fires only the order's record delegates, also when a level total changes.
    Send(*d, Msg({{orAmend, 1, 3, 2, 1000, 30}}));
    EXPECT_EQ(Events.Take(), (std::vector<std::string>{"So<2", "So>2"}));
    // The amend moves the total by the difference between new and old quantity: 160 + 30 - 100 =
    // 90. The level at 9.99 holds 10 + 5.
    EXPECT_EQ(Levels(*d, 1), (std::vector<std::string>{"999x2=15", "1000x1=90"}));

    // Clearing fires before-clear for each non-empty list, then after-clear; an empty depth fires nothing.
    d->ClearData(NowDateTime());
    // A clear has no single index, so -1 is passed. The buy lists were empty and stay silent.
    EXPECT_EQ(Events.Take(), (std::vector<std::string>{"Sobc-1", "Spbc-1", "Soac-1", "Spac-1"}));
    d->ClearData(NowDateTime());
    EXPECT_TRUE(Events.Take().empty());

    const auto listener = MethodDelegate<&TEvents::Rec<1, AfterPrice>>(&Events);
    // Takes away the one subscription made by Listen; the next attempt finds none and throws.
    d->UnsubscribeAfterSellPriceRecChangeEvent(listener);
    // The inner handler checks the text and throws again, so that EXPECT_THROW can still check the
    // type.
    EXPECT_THROW(
        try { d->UnsubscribeAfterSellPriceRecChangeEvent(listener); } catch (const EUlmarConnectionException& e) {
            EXPECT_STREQ(e.what(), "UnsubscribeAfterSellPriceRecChangeEvent Overflow");
            throw;
        },
        EUlmarConnectionException);
}

TEST_F(DepthItemTest, AnAmendWithoutAQuantityKeepsTheQuantityAndTheLevelTotal)
{
    TDepth* d = Depth();
    Send(*d, Msg({{orExisting, 0, 1, 1, 1000, 100}, {orExisting, 0, 2, 2, 1000, 50}}, true));
    O amend{orAmend, 0, 1, 1, 1000};
    amend.WithQuantity = false;
    amend.Undisclosed = 400;
    Send(*d, Msg({amend}));
    EXPECT_EQ(d->BuyOrders().GetItem(0).Rec.Quantity, 100);
    EXPECT_EQ(d->BuyOrders().GetItem(0).Rec.UndisclosedQuantity, 400);
    // Still 100 + 50. Reading the undefined quantity as 0 would have given 50.
    EXPECT_EQ(Levels(*d, 0), (std::vector<std::string>{"1000x2=150"}));
    // With a quantity the total follows it.
    Send(*d, Msg({{orAmend, 0, 1, 1, 1000, 70}}));
    EXPECT_EQ(Levels(*d, 0), (std::vector<std::string>{"1000x2=120"}));
}

TEST_F(DepthItemTest, APricesOnlyAmendMovesTheOrderBetweenLevels)
{
    TDepth* d = Depth();
    auto snap = Msg({{orExisting, 0, 1, 0, 1000, 300}, {orExisting, 0, 2, 0, 999, 200}}, true);
    // The flag on the replacement turns the whole depth into a prices-only one, where the orders
    // stand for levels and have no ids.
    snap->PriceLevelsOnly = true;
    Send(*d, std::move(snap));
    ASSERT_TRUE(d->PricesOnly());
    Events.Take();
    // No id check in a prices-only depth; the new price gets the same position.
    Send(*d, Msg({{orAmend, 0, 1, 77, 1002, 300}}));
    // A new price is handled as a removal and an insert at the same index. The order was alone at
    // 10.00, so that level is removed around it, and 10.02 is opened after the order is back.
    EXPECT_EQ(Events.Take(), (std::vector<std::string>{"Bpbr0", "Bobr0", "Boar0", "Bpar0", "Boai0", "Bpai0"}));
    EXPECT_EQ(Levels(*d, 0), (std::vector<std::string>{"1002x1=300", "999x1=200"}));
    // The same price: a plain amend.
    Send(*d, Msg({{orAmend, 0, 2, 5, 999, 250}}));
    EXPECT_EQ(Events.Take(), (std::vector<std::string>{"Bo<1", "Bo>1"}));
    EXPECT_EQ(Levels(*d, 0), (std::vector<std::string>{"1002x1=300", "999x1=250"}));
}

TEST_F(DepthItemTest, BrokerIdsAndCrossReferencesFollowTheVisibilityMode)
{
    struct TCase {
        std::string Code;
        bool Trading;
        std::uint8_t Source;
        int Broker;
        std::string XRef;
    };
    // Without trading permission equities hide the broker as -1 and warrants show it, both without
    // a cross reference. With trading permission both values are shown, for equities too.
    for (const TCase& c :
         {TCase{"BHP", false, 3, -1, ""}, TCase{"WAR", false, 4, 42, ""}, TCase{"CBA", true, 3, 42, "ACC1"}}) {
        // Set before the depth is subscribed, so that its visibility mode is chosen under this
        // permission.
        Services.Permissions().AsxTrading = c.Trading;
        TDepth* d = Depth(c.Code, c.Source);
        O o{orExisting, 0, 1, 1};
        o.Broker = 42;
        o.XRef = "ACC1";
        Send(*d, Msg({o}, true));
        TBuySellOrder& order = d->BuyOrders().GetItem(0);
        EXPECT_EQ(order.BrokerId(), c.Broker) << int(c.Source);
        EXPECT_EQ(order.XRef(), c.XRef) << int(c.Source);
        EXPECT_EQ(d->VisibilityMode(), c.Trading ? 2 : 0);
        Mgr.UnsubscribeDataItem(*d);
        Pass();
    }
}

// Mode 1 on the orders' own context: shown values come from the user's
// accounts, looked up at every read while the accounts are synchronised.
TEST(DepthVisibility, ModeOneShowsTheUsersOwnOrdersOnly)
{
    TServices services;
    for (bool hide : {true, false}) {
        auto definition = std::make_unique<TDataDefinition_BrokerageAccounts>();
        // Declared before the order list, which keeps a plain pointer to it, so the accounts
        // outlive the list.
        TBrokerageAccountsDataItem accounts(services, 0, std::move(definition), false);
        TBuySellOrders side;
        // Visibility is set on the list, not on each order; the orders read it from there.
        side.VisibilityMode = 1;
        side.HideBrokerIds = hide;
        side.AccountsItem = &accounts;
        TDepthOrderRec mine, other;
        mine.BrokerId = other.BrokerId = 42;
        mine.XRef = "MINE";
        other.XRef = "THEIRS";
        side.Insert(0, mine);
        side.Insert(1, other);
        EXPECT_EQ(side.GetItem(0).BrokerId(), 0) << "not synchronised yet";
        accounts.ProcessDataMessage(*TOmsFixture::Accounts({"mine:Mine:"}), NowDateTime());
        ASSERT_TRUE(accounts.Synchronised());
        EXPECT_EQ(side.GetItem(0).BrokerId(), 42);
        EXPECT_EQ(side.GetItem(0).XRef(), "MINE");
        // Hiding affects only orders of others: they show broker 0 or 42, but their cross
        // reference stays empty either way.
        EXPECT_EQ(side.GetItem(1).BrokerId(), hide ? 0 : 42);
        EXPECT_EQ(side.GetItem(1).XRef(), "");
        // Still false after the reads above: the answer is not stored in the order, which is why
        // the 0 from before could turn into 42.
        EXPECT_FALSE(side.GetItem(0).Resolved);
    }
}

TEST_F(DepthItemTest, APrivateItemCopiesTheSharedDepth)
{
    TDepth* shared = Depth();
    Send(*shared, Msg({{orExisting, 0, 1, 1, 1000, 10}, {orExisting, 1, 1, 2, 1001, 20}}, true));
    // A private copy must take its data from the shared item, so the number of feed subscriptions
    // may not grow.
    const auto before = Raw->Subscriptions.size();
    auto* copy = dynamic_cast<TDepth*>(Mgr.SubscribeDataItem(std::make_unique<TDataDefinition_Depth>("BHP", 3), true));
    Pass();
    ASSERT_NE(copy, shared);
    EXPECT_EQ(Raw->Subscriptions.size(), before);
    EXPECT_EQ(copy->Status(), S::Synchronised);
    EXPECT_EQ(Levels(*copy, 0), Levels(*shared, 0));
    EXPECT_EQ(Levels(*copy, 1), Levels(*shared, 1));
    EXPECT_EQ(DepthInconsistency(*copy), "");
    // The copied orders must point at the copy's own list; pointing at the shared one would tie
    // them to another item's visibility settings and lifetime.
    EXPECT_EQ(copy->BuyOrders().GetItem(0).Provider, &copy->BuyOrders());
}

} // namespace
} // namespace ulmar::test

namespace ulmar::test {
namespace {

// Mode 1 through the item: the depth holds the shared item of the user's
// accounts from its start to its close, and shows the brokers of the orders
// on those accounts once the accounts are known.
TEST(DepthAccounts, ModeOneFollowsTheUsersAccountsFromStartToClose)
{
    struct TCase {
        std::uint8_t Source;
        int TheirBroker;
    };
    for (const TCase& c : {TCase{3, 0}, TCase{4, 43}}) {
        SCOPED_TRACE(int(c.Source));
        // A new engine for each case, so permissions, accounts and usage counts do not carry over.
        TEngineFixture f;
        auto& p = f.Services.Permissions();
        p.AsxEquitiesData = p.AsxEtoData = true;
        // Trading alone gives mode 2; together with UsersOrdersOnly it gives mode 1. Both are set
        // before the depth starts.
        p.AsxTrading = p.UsersOrdersOnly = true;
        f.ServiceOnline(wsiOms);
        f.ServiceOnline(SymbolSourceWendrixServiceId(c.Source));
        auto* list = f.Mgr.SubscribeDataItem(std::make_unique<TDataDefinition_Symbols>(c.Source), false);
        f.Pass();
        auto symbols = std::make_unique<TDataMessage_Symbols>(NowDateTime());
        symbols->Symbols = std::make_unique<TSymbolsDataArray_WendrixOptionWarrant>();
        symbols->Symbols->SetWendrixSecurityAddress(symbols->Symbols->Append("BHP"), "BHP.EQ.ASX");
        symbols->ReplacementSnapshot = true;
        f.Raw->Send(list->Id(), std::move(symbols));
        f.Pass();

        auto* d = dynamic_cast<TDepth*>(
            f.Mgr.SubscribeDataItem(std::make_unique<TDataDefinition_Depth>("BHP", c.Source), false));
        f.Pass();
        ASSERT_EQ(d->VisibilityMode(), 1);
        auto definition = std::make_unique<TDataDefinition_BrokerageAccounts>();
        // Subscribing as shared returns the item the depth already holds, hence a usage count of
        // 2: the depth and this test.
        auto* accounts =
            dynamic_cast<TBrokerageAccountsDataItem*>(f.Mgr.SubscribeDataItem(std::move(definition), false));
        ASSERT_NE(accounts, nullptr);
        EXPECT_EQ(accounts->UsageCount(), 2) << "the depth holds the accounts";
        O mine(orExisting, 0, 1, 1), theirs(orExisting, 0, 2, 2);
        mine.Broker = 42;
        // Differs in case from the account "MINE" sent later: the match ignores case, and the
        // reference is shown as the feed wrote it.
        mine.XRef = "Mine";
        theirs.Broker = 43;
        theirs.XRef = "THEIRS";
        f.Raw->Send(d->Id(), Msg({mine, theirs}, true));
        f.Pass();
        EXPECT_EQ(d->BuyOrders().GetItem(0).BrokerId(), 0) << "nothing shown before the accounts are known";
        f.Raw->Send(accounts->Id(), TOmsFixture::Accounts({"MINE:Mine:"}));
        f.Pass();
        ASSERT_TRUE(accounts->Synchronised());
        // No new depth message was sent; the accounts arriving is enough to change what the same
        // order shows.
        EXPECT_EQ(d->BuyOrders().GetItem(0).BrokerId(), 42);
        EXPECT_EQ(d->BuyOrders().GetItem(0).XRef(), "Mine");
        EXPECT_EQ(d->BuyOrders().GetItem(1).BrokerId(), c.TheirBroker) << "broker ids of equities are hidden";
        EXPECT_EQ(d->BuyOrders().GetItem(1).XRef(), "");

        f.Mgr.UnsubscribeDataItem(*d);
        f.Pass();
        // Closing the depth gives back its hold on the accounts, leaving this test's own, which is
        // dropped last.
        EXPECT_EQ(accounts->UsageCount(), 1) << "released at close";
        f.Mgr.UnsubscribeDataItem(*accounts);
        f.Pass();
    }
}

} // namespace
} // namespace ulmar::test
