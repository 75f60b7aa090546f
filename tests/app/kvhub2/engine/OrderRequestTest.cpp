// The order request over scripted items and feeds: field states after each
// change, the validation rules, the linked items, the calculations, loading
// from order rows and the request definition, and the read-only snapshot.
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/app/kvhub2/support/WyvTestSupport.h"
#include "app/kvhub2/engine/OrderRequest.h"
#include "app/kvhub2/engine/OrderRequestSupport.h"
#include "app/kvhub2/items/market/PriceStepsDataItem.h"
#include "app/kvhub2/items/market/StandardDataItems.h"
#include "app/kvhub2/model/WendrixApiConversions.h"
#include "app/kvhub2/engine/DataMgr.h"
#include "tests/app/kvhub2/support/OrderItemStandIns.h"
#include "tests/app/kvhub2/support/ScriptedFeed.h"

namespace ulmar::test {
namespace {

using OR = TOrderRequest;
using St = OR::TFieldStatus;
using Re = OR::TFieldStatusReason;

// Converts an amount to raw units of 1/10000: 1.0 becomes 10000 and 0.015 becomes 150. It rounds
// because a product such as 1.005 x 10000 need not be exact in binary, and a plain cast could lose
// a unit.
std::int64_t Cur(double v) { return static_cast<std::int64_t>(std::llround(v * 10000)); }

// Records the events of a request: one field set per values report, in order, and the number of
// begin and end events. Two logs can thus be compared call by call.
struct TChanges {
    std::vector<OR::TFieldIds> Calls;
    int Begins = 0, Ends = 0;
    void Values(OR*, const OR::TFieldIds& f) { Calls.push_back(f); }
    void Begin() { ++Begins; }
    void End() { ++Ends; }
};

// Fixture that holds one request over a manager with scripted items and three scripted feeds. The
// usual order is to bring services and symbols in, call Make, make the linked items ready, load
// the request, choose a symbol, and then deliver its security. Later steps rely on items that the
// earlier ones create.
class OrderRequestTest : public ::testing::Test {
protected:
    OrderRequestTest() : Mgr(Services, OrderTestItems)
    {
        // The nested conditional yields the member itself, so it can be assigned to: feed 1 goes
        // to Session, 2 to Raw and 3 to Ref. Each pointer is taken before the manager takes the
        // feed over.
        for (int id : {1, 2, 3}) {
            auto feed = std::make_unique<TScriptedFeed>(Services, id);
            (id == 1 ? Session : id == 2 ? Raw : Ref) = feed.get();
            Mgr.RegisterFeedSvc(std::move(feed));
        }
        // A fresh request takes this name as its OrderTakenBy.
        Services.SetUserName("alice");
        auto& p = Services.Permissions();
        // The rights for a plain ASX order. The others are left alone here, and tests that expect
        // a refusal count on them being off until the test turns them on.
        p.AsxEquitiesData = p.AsxEtoData = p.AsxTrading = true;
    }
    ~OrderRequestTest() override
    {
        // The request goes first, while the manager and its items still exist. Then the items
        // subscribed by the fixture itself are given back.
        Request.reset();
        for (TDataItem* l : Lists)
            Mgr.UnsubscribeDataItem(*l);
    }
    // Replaces the request. The new one is built before the old one is destroyed, so both exist
    // for a moment. Item pointers obtained from the old request must be fetched again.
    void Make() { Request = std::make_unique<OR>(Services, Mgr, ScriptedOrderItemDefinitions()); }
    TExtServiceStatusData OnlineState() { return OpenServiceState(Services); }
    void SendState(TScriptedFeed& feed, std::int64_t id)
    {
        auto m = std::make_unique<TDataMessage_ExtServiceStatus>(NowDateTime());
        m->SetStateInfo(OnlineState());
        feed.Send(id, std::move(m));
        // Sending alone does not update the item; this pass of the manager delivers the message
        // before the helper returns.
        Pass();
    }
    // Brings one service online. Its status item goes into Lists and stays subscribed until the
    // fixture is destroyed, so the service remains online for every request a test makes.
    void ServiceOnline(std::uint8_t service)
    {
        auto* item = Mgr.SubscribeDataItem(std::make_unique<TDataDefinition_WendrixServiceStatus>(service), false);
        Lists.push_back(item);
        // The status of service 18 arrives over the Session feed, that of the other services over
        // Raw.
        SendState(service == 18 ? *Session : *Raw, item->Id());
    }
    // A leaf list of source with symbols (name, contract multiplier; 0 for none).
    void Symbols(std::uint8_t source, const std::vector<std::pair<std::string, double>>& symbols)
    {
        auto* list = Mgr.SubscribeDataItem(std::make_unique<TDataDefinition_Symbols>(source), false);
        Lists.push_back(list);
        auto m = std::make_unique<TDataMessage_Symbols>(NowDateTime());
        m->Symbols = std::make_unique<TSymbolsDataArray_WendrixOptionWarrant>();
        for (const auto& [s, multiplier] : symbols) {
            const int i = m->Symbols->Append(s);
            m->Symbols->SetName(i, s + " Ltd");
            m->Symbols->SetWendrixSecurityName(i, s + " Ltd");
            // The suffix depends on the source: BHPZZ9 of source 5 becomes BHPZZ9.OP.CLI, and BHP
            // of source 3 becomes BHP.EQ.ASX.
            m->Symbols->SetWendrixSecurityAddress(i, s + (source == 5 ? ".OP.CLI" : ".EQ.ASX"));
            m->Symbols->SetWendrixSecurityType(i, 1);
            if (multiplier > 0) // the option list derives its multiplier from the contract size
                m->Symbols->SetContractSize(i, multiplier);
        }
        m->ReplacementSnapshot = true;
        Raw->Send(list->Id(), std::move(m));
        Pass();
    }
    void Pass() { Mgr.Exercise(NowDateTime()); }
    // Gives access to the scripted side of a linked item. The cast yields null for a null pointer
    // or another type, so callers must check wherever the request may hold no such item.
    TScriptedOrderItem* Item(TInterfacedDataItem* i) { return dynamic_cast<TScriptedOrderItem*>(i); }
    // Every linked item ready: the account ACC1 (default code "C1"), a
    // schedule with MAN and C1 at 0.1 per cent, two order givers, online services.
    void ItemsReady() { ItemsReady(*Request); }
    // Takes the request as a parameter because one test runs two side by side. Each item is filled
    // before SetReady, so the data is complete when the request learns that the item is ready.
    void ItemsReady(OR& request)
    {
        auto* accounts = Item(request.AccountsItem());
        accounts->AccountCodes["ACC1"] = "C1";
        // An account that exists but has no default brokerage code, which is a different state
        // from an unknown account.
        accounts->AccountCodes["ACC2"] = "";
        accounts->SetReady();
        auto* schedule = Item(request.BrokerageScheduleItem());
        schedule->Schedule = {{"C1", "Standard"}, {"man", "Manual"}};
        // Works in whole currency and not in raw units: a consideration of 1000 gives 1, which the
        // request stores as 10000.
        schedule->Calculator = [](double consideration) { return consideration / 1000; };
        schedule->SetReady();
        auto* roa = Item(request.RoaDeclarationDefinitionsItem());
        roa->DefinitionCount = 2;
        roa->DefaultDeclarations = 5;
        roa->SetReady();
        // Marks XJO as an index, so that options on it are priced in points instead of dollars.
        Item(request.IndexEtoItem())->IndexSymbols["XJO"] = true;
        Item(request.IndexEtoItem())->SetReady();
        SendState(*Raw, request.OmsStatusItem()->Id());
        Pass();
    }
    void GiversReady()
    {
        auto* givers = Item(Request->OrderGiversItem());
        // A fresh request holds no order givers item, so a test must first bring one about with
        // the back-office right and an account. The assertion leaves this helper only; the calling
        // test carries on.
        ASSERT_NE(givers, nullptr);
        givers->Givers = {"Bob", "Carol"};
        givers->SetReady();
    }
    // The security of the request synchronised (and with it the price steps of an equity).
    void SecurityReady(const std::function<void(TDataMessage_Security&)>& fill = {})
    {
        TSecurity* s = Request->SecurityItem();
        // The security exists only after a symbol has been set and found, so this helper has to
        // follow SetSymbolAndSource.
        ASSERT_NE(s, nullptr);
        auto m = std::make_unique<TDataMessage_Security>(NowDateTime());
        m->Assign(siLast, 45.0);
        // Runs after the default last price, so a test can add values to the message or replace
        // that price.
        if (fill)
            fill(*m);
        Raw->Send(s->Id(), std::move(m));
        Pass();
    }
    // A new limit buy of BHP for ACC1, every linked item ready.
    void ValidLimitBuy()
    {
        // Services and symbols come before Make, so that the market and the symbol can be resolved
        // as soon as they are set.
        ServiceOnline(5);
        ServiceOnline(18);
        Symbols(3, {{"BHP", 0}});
        Make();
        ItemsReady();
        Request->LoadBuy("ACC1");
        Request->SetMarketId(omkAsx);
        Request->SetSymbolAndSource("BHP", 3);
        // Brings the price steps of the equity. Without them the limit price could not be checked
        // and the request would stay invalid.
        SecurityReady();
        Request->SetOrderType(otLimit);
        Request->SetTriggerTypeId(ttImmediate);
        Request->SetTimeInForce(1);
        // 1000 at 1.00 is the starting point for the worked amounts in the tests that call this
        // helper.
        Request->SetTotalQuantity(1000);
        Request->SetLimitValue(Cur(1.0));
    }
    struct TExpect {
        OR::TFieldId Field;
        St Status;
        Re Reason;
    };
    // One row of a state table: a change, and the fields to look at afterwards. Change gets a
    // request with nothing loaded, so it has to begin with a load. Name appears in the failure
    // messages.
    struct TCase {
        const char* Name;
        std::function<void(OR&)> Change;
        std::vector<TExpect> Expect;
    };
    // The services online, three symbol lists and the stop-order right the state cases read.
    void StateCaseFeeds()
    {
        ServiceOnline(5);
        ServiceOnline(18);
        ServiceOnline(6);
        Symbols(3, {{"BHP", 0}});
        Symbols(11, {{"XJO", 0}});
        Symbols(5, {{"BHPZZ9", 100}});
        Services.Permissions().StopOrderRequests = true;
    }
    // Each case's change on a fresh request, every linked item ready; with
    // invalid the request must not be valid after it.
    void RunCases(const std::vector<TCase>& cases, bool invalid)
    {
        // Every case gets a new request, but the services, symbol lists and permissions are
        // shared. A right that one case sets still holds in the cases after it.
        for (const TCase& c : cases) {
            Make();
            ItemsReady();
            c.Change(*Request);
            for (const TExpect& e : c.Expect)
                ExpectState(e.Field, e.Status, e.Reason, c.Name);
            if (invalid) {
                EXPECT_FALSE(Request->Valid()) << c.Name;
            }
        }
    }
    // Compares the status and its reason, since the same status can have several causes. The
    // failure message gives the field's table name and the reason's text.
    void ExpectState(OR::TFieldId f, St status, Re reason, const std::string& context = "")
    {
        EXPECT_EQ(Request->GetFieldStatus(f), status) << OR::FieldInfos[f].Name << " " << context;
        EXPECT_EQ(Request->GetFieldStatusReason(f), reason)
            << OR::FieldInfos[f].Name << " " << OR::FieldStatusReasonText(Request->GetFieldStatusReason(f)) << " "
            << context;
    }

    TServices Services;
    // Members are destroyed in reverse order. The manager is built on Services and the request on
    // both, so this order must be kept. The manager also owns the feeds to which the three
    // pointers below refer.
    TDataMgr Mgr;
    TScriptedFeed* Session = nullptr;
    TScriptedFeed* Raw = nullptr;
    TScriptedFeed* Ref = nullptr;
    std::vector<TDataItem*> Lists;
    std::unique_ptr<OR> Request;
};

// The product identification type comes before the other fields. While it is missing, they report
// an unmet prerequisite that names it, and not their own missing values.
TEST_F(OrderRequestTest, TablesAreInOrderAndAFreshRequestWaitsForItsProduct)
{
    EXPECT_NO_THROW(OR::CheckTables());
    EXPECT_STREQ(OR::FieldStatusReasonText(Re::TmcOnlySupportNewRequestType), "TMC only support \"New\" Request Type");
    // The name in the table can differ from the identifier. Refusal texts and failure messages use
    // the table name.
    EXPECT_STREQ(OR::FieldInfos[OR::orfiNotes].Name, "ExecutionInstructions");
    Make();
    ExpectState(OR::orfiProductIdentificationType, St::Error, Re::ValueRequired);
    for (OR::TFieldId f : {OR::orfiRequestType, OR::orfiAccountId, OR::orfiSymbolAndSource, OR::orfiTotalQuantity})
        ExpectState(f, St::PrerequisiteFieldNotValid, Re::ProductIdentificationType);
    EXPECT_FALSE(Request->Valid());
    EXPECT_EQ(Request->Text(OR::orfiOrderTakenBy), "alice");
    EXPECT_FALSE(Request->IsFieldEmpty(OR::orfiOrderTakenBy));
    // The standing items are held from the start.
    EXPECT_NE(Request->AccountsItem(), nullptr);
    EXPECT_NE(Request->BrokerageScheduleItem(), nullptr);
    EXPECT_NE(Request->OmsStatusItem(), nullptr);
    EXPECT_EQ(Request->OrderGiversItem(), nullptr);

    // Without the trading right the product is refused and every gated field says so.
    Services.Permissions().AsxTrading = false;
    // Permissions are read while validating, so withdrawing one shows no effect until something
    // changes. Loading a new request is that change here.
    Request->LoadNew("ACC1");
    ExpectState(OR::orfiProductIdentificationType, St::Error, Re::TradingNotPermissioned);
    for (OR::TFieldId f : {OR::orfiRequestType, OR::orfiAccountId, OR::orfiSide, OR::orfiOmsServiceOnline})
        ExpectState(f, St::Disabled, Re::TradingNotPermissioned);
    EXPECT_FALSE(Request->Valid());
}

// Status and reason of the fields after each change of request type, order
// type and side, then of account, symbol and market.
TEST_F(OrderRequestTest, FieldStatesFollowEachChangeOfRequestOrderTypeAndSide)
{
    StateCaseFeeds();
    // The rows follow a pattern: a missing value the user must give is an Error, a field that
    // waits for another is PrerequisiteFieldNotValid, one that does not apply is Disabled, and one
    // that the request settles itself is ReadOnly.
    const std::vector<TCase> cases = {
        {"new request",
         [](OR& r) { r.LoadNew(""); },
         {{OR::orfiRequestType, St::ValueOk, Re::Unknown},
          {OR::orfiAlgo, St::ValueOk, Re::Unknown},
          {OR::orfiAccountId, St::Error, Re::ValueRequired},
          {OR::orfiOrderType, St::Error, Re::ValueRequired},
          {OR::orfiSide, St::Error, Re::ValueRequired},
          {OR::orfiOrigRequestId, St::Disabled, Re::New},
          {OR::orfiLoadedLeavesQuantity, St::Disabled, Re::Amend},
          {OR::orfiTimeInForce, St::PrerequisiteFieldNotValid, Re::OrderTypeNotSpecified},
          {OR::orfiLimitValue, St::PrerequisiteFieldNotValid, Re::OrderTypeNotSpecified},
          {OR::orfiTradingServiceId, St::PrerequisiteFieldNotValid, Re::MarketIdRequired},
          {OR::orfiBrokerageCode, St::ReadOnly, Re::BackOfficeFieldsNotAllowed},
          {OR::orfiOrderGivenBy, St::Disabled, Re::BackOfficeFieldsNotAllowed},
          {OR::orfiRoaNoAdvice, St::Disabled, Re::RoaNotEnabled},
          {OR::orfiVisibleQuantity, St::Disabled, Re::AsxOrderAlgosNotPermissioned},
          {OR::orfiTmcLegCount, St::Disabled, Re::OnlyUsedInTmc},
          {OR::orfiTax, St::Disabled, Re::Unknown}}},
        {"cancel request",
         [](OR& r) { r.LoadCancelFromOrderData(TOrderViewData{}); },
         {{OR::orfiOrderType, St::ReadOnly, Re::Cancel},
          {OR::orfiTotalQuantity, St::ReadOnly, Re::Cancel},
          {OR::orfiExpireDate, St::ReadOnly, Re::Cancel},
          {OR::orfiLimitValue, St::PrerequisiteFieldNotValid, Re::OrderTypeNotSpecified},
          {OR::orfiAccountId, St::ReadOnly, Re::Cancel},
          {OR::orfiSymbolAndSource, St::ReadOnly, Re::Cancel},
          {OR::orfiOrigRequestId, St::ReadOnly, Re::Unknown},
          {OR::orfiOrderGivenBy, St::Disabled, Re::BackOfficeFieldsNotAllowed}}},
        {"amend request",
         [](OR& r) { r.LoadAmendFromOrderData(TOrderViewData{}); },
         {{OR::orfiOrderType, St::ReadOnly, Re::Amend},
          {OR::orfiAlgo, St::ReadOnly, Re::Amend},
          {OR::orfiSide, St::ReadOnly, Re::Amend},
          {OR::orfiTotalQuantity, St::Error, Re::ValueRequired},
          {OR::orfiLoadedLeavesQuantity, St::ReadOnly, Re::Unknown}}},
        {"market order",
         [](OR& r) {
             r.LoadNew("");
             // A market order needs no limit, so the limit and its price steps are disabled, and
             // the time in force is set by the request and locked.
             r.SetOrderType(otMarket);
         },
         {{OR::orfiLimitValue, St::Disabled, Re::NotLimitOrderType},
          {OR::orfiTimeInForce, St::ReadOnly, Re::MarketOrderTypeIsAlwaysFillOrKill},
          {OR::orfiSymbolPriceStepSegmentsDataItemReady, St::Disabled, Re::NotLimitOrderType}}},
        {"limit order",
         [](OR& r) {
             r.LoadNew("");
             // The counterpart of the market order: now the limit and the time in force must be
             // given, and the price steps wait for a symbol.
             r.SetOrderType(otLimit);
         },
         {{OR::orfiLimitValue, St::Error, Re::ValueRequired},
          {OR::orfiTimeInForce, St::Error, Re::ValueRequired},
          {OR::orfiSymbolPriceStepSegmentsDataItemReady, St::PrerequisiteFieldNotValid, Re::SymbolAndSource}}},
        {"stop buy on an option",
         [](OR& r) {
             r.LoadBuy("");
             r.SetOrderType(otLimit);
             r.SetTriggerTypeId(ttLastPrice);
             // Two independent rules refuse this order, each on its own field: a stop may not buy,
             // and it may not be placed on an option. The trigger value then waits for a usable
             // symbol.
             r.SetSymbolAndSource("BHPZZ9", 5);
         },
         {{OR::orfiSide, St::Error, Re::OnlySellConditionalAllowed},
          {OR::orfiSymbolAndSource, St::Error, Re::ConditionalTriggerTypeOnlyForAsxEquities},
          {OR::orfiTriggerValue, St::PrerequisiteFieldNotValid, Re::SymbolAndSourceNotSpecified}}},
        {"sell side",
         [](OR& r) {
             r.LoadSell("");
             // Selling satisfies the side rule. No order type is set, so the trigger type is still
             // unsettled and the trigger value waits for it.
             r.SetTriggerTypeId(ttLastPrice);
         },
         {{OR::orfiSide, St::ValueOk, Re::Unknown},
          {OR::orfiTriggerValue, St::PrerequisiteFieldNotValid, Re::TriggerType}}},
    };
    // None of these requests is complete, so each must also report itself as invalid.
    RunCases(cases, true);
}

TEST_F(OrderRequestTest, FieldStatesFollowEachChangeOfAccountSymbolAndMarket)
{
    StateCaseFeeds();
    // Account lookup ignores case: "acc2" finds ACC2. The empty default code of that account is an
    // error on the brokerage code field, while the account itself is accepted.
    const std::vector<TCase> cases = {
        {"unknown account",
         [](OR& r) { r.LoadNew("NOPE"); },
         {{OR::orfiAccountId, St::Error, Re::InvalidAccountId},
          {OR::orfiAccountDefaultBrokerageCode, St::PrerequisiteFieldNotValid, Re::AccountIdNotValid}}},
        {"account without default code",
         [](OR& r) { r.LoadNew("acc2"); },
         {{OR::orfiAccountId, St::ValueOk, Re::Unknown},
          {OR::orfiAccountDefaultBrokerageCode, St::Error, Re::AccountDoesNotHaveDefaultBrokerageCode},
          {OR::orfiOrderGiversDataItemReady, St::Disabled, Re::BackOfficeFieldsNotAllowed}}},
        {"known account",
         [](OR& r) { r.LoadNew("ACC1"); },
         {{OR::orfiAccountId, St::ValueOk, Re::Unknown},
          {OR::orfiAccountDefaultBrokerageCode, St::ValueOk, Re::Unknown},
          {OR::orfiBrokerageCodeListReady, St::ReadOnly, Re::Unknown}}},
        {"unknown symbol",
         [](OR& r) {
             r.LoadNew("");
             r.SetSymbolAndSource("NOPE", 3);
         },
         {{OR::orfiSymbolAndSource, St::Error, Re::SymbolNotFound},
          {OR::orfiLimitUnit, St::PrerequisiteFieldNotValid, Re::SymbolAndSource}}},
        {"symbol of an unsupported root",
         [](OR& r) {
             r.LoadNew("");
             // The source itself is refused here, so the reason is not that the symbol was not
             // found.
             r.SetSymbolAndSource("NSXCO", 15);
         },
         {{OR::orfiSymbolAndSource, St::Error, Re::RootSymbolSourceNotSupported}}},
        {"symbol without a source",
         [](OR& r) {
             r.LoadNew("");
             // Source 0 means that no source was given. The symbol and its source count as one
             // value, so half of it is treated as missing.
             r.SetSymbolAndSource("BHP", 0);
         },
         {{OR::orfiSymbolAndSource, St::Error, Re::ValueRequired}}},
        {"known symbol",
         [](OR& r) {
             r.LoadNew("");
             r.SetOrderType(otLimit);
             r.SetSymbolAndSource("BHP", 3);
             // The symbol is found, but no security message has been delivered, so the price steps
             // are reported as not ready.
             r.SetTriggerTypeId(ttImmediate);
         },
         {{OR::orfiSymbolAndSource, St::ValueOk, Re::Unknown},
          {OR::orfiLimitUnit, St::ReadOnly, Re::Unknown},
          {OR::orfiSymbolPriceStepSegmentsDataItemReady, St::Error, Re::SymbolPriceStepSegmentsNotReady}}},
        {"nsx market",
         [](OR& r) {
             r.LoadNew("");
             // For this market the user must name the trading service. Its online state cannot be
             // judged before that.
             r.SetMarketId(omkNsx);
         },
         {{OR::orfiTradingServiceId, St::Error, Re::ValueRequired},
          {OR::orfiTradingServiceOnline, St::PrerequisiteFieldNotValid, Re::TradingServiceIdRequired}}},
        {"asx market",
         [](OR& r) {
             r.LoadNew("");
             // For ASX the request fills in the trading service itself and locks the field, so the
             // online states follow at once.
             r.SetMarketId(omkAsx);
         },
         {{OR::orfiTradingServiceId, St::ReadOnly, Re::Unknown},
          {OR::orfiTradingServiceOnline, St::ReadOnly, Re::Unknown},
          {OR::orfiOmsServiceOnline, St::ReadOnly, Re::Unknown}}},
    };
    RunCases(cases, true);
}

TEST_F(OrderRequestTest, RulesOfPermissionsAlgorithmsAndAdvice)
{
    // One request is led through all the rules below, so each block starts from the state the
    // previous one left. Rights are changed between calls and take effect with the next real
    // change of a field.
    ServiceOnline(5);
    ServiceOnline(18);
    Symbols(3, {{"BHP", 0}});
    auto& p = Services.Permissions();
    Make();
    ItemsReady();
    Request->LoadNew("ACC1");
    // Algorithms: Iceberg needs the right, then a visible quantity (0 is one).
    Request->SetAlgo(oaIceberg);
    ExpectState(OR::orfiAlgo, St::Error, Re::AsxOrderAlgosNotPermissioned);
    p.AsxOrderAlgos = true;
    // Setting Iceberg again would be no change and would not be checked anew. The detour over
    // Visible makes it one, so the new right is seen. The same trick is used for work orders and
    // stop triggers below.
    Request->SetAlgo(oaVisible);
    Request->SetAlgo(oaIceberg);
    ExpectState(OR::orfiAlgo, St::ValueOk, Re::Unknown);
    ExpectState(OR::orfiVisibleQuantity, St::Error, Re::ValueRequired);
    Request->SetVisibleQuantity(0);
    ExpectState(OR::orfiVisibleQuantity, St::ValueOk, Re::Unknown);
    // Work orders need their right; notes need text when the user must give one.
    Request->SetAlgo(oaWork);
    ExpectState(OR::orfiAlgo, St::Error, Re::WorkOrdersNotAllowed);
    // With the algorithm refused, the request does not judge the visible quantity but lets it wait
    // for a valid algorithm.
    ExpectState(OR::orfiVisibleQuantity, St::PrerequisiteFieldNotValid, Re::AlgoNotSpecified);
    p.UseWorkOrders = p.WorkOrdersNeedExecInstText = true;
    Request->SetAlgo(oaVisible);
    Request->SetAlgo(oaWork);
    ExpectState(OR::orfiAlgo, St::ValueOk, Re::Unknown);
    ExpectState(OR::orfiNotes, St::Error, Re::ValueRequired);
    ExpectState(OR::orfiTimeInForce, St::Disabled, Re::Work);
    ExpectState(OR::orfiLinkId, St::Disabled, Re::Work);
    Request->SetNotes("care");
    ExpectState(OR::orfiNotes, St::ValueOk, Re::Unknown);
    // A link id turns a work algorithm into a visible one, and the algorithm is then fixed.
    Request->SetAlgo(oaVisible);
    // Visible had to be set first, because the link id is disabled under a work algorithm, as
    // checked above.
    Request->SetLinkId("W1");
    ExpectState(OR::orfiAlgo, St::ReadOnly, Re::Linked);
    ExpectState(OR::orfiAccountId, St::ReadOnly, Re::Linked);
    ExpectState(OR::orfiBrokerageCode, St::Disabled, Re::Linked);
    ExpectState(OR::orfiTax, St::Disabled, Re::Linked);
    try {
        // Unlike a bad value, which is stored and reported as an error state, a write to a
        // read-only field throws.
        Request->SetAlgo(oaWork);
        FAIL();
    } catch (const EUlmarConnectionException& e) {
        EXPECT_STREQ(e.what(), "OrderRequest Field is ReadOnly: AlgoId");
    }
    // Unlinks the request again. Otherwise the brokerage code checked further down would stay
    // disabled.
    Request->ClearField(OR::orfiLinkId);

    // Record of advice: no advice disables the rest; declarations are seeded from the defaults.
    p.RecordOfAdvice = true;
    Request->ResetModified();
    Request->SetTotalQuantity(1); // any change validates again
    ExpectState(OR::orfiRoaNoAdvice, St::Error, Re::ValueRequired);
    ExpectState(OR::orfiSoaRequired, St::Error, Re::ValueRequired);
    ExpectState(OR::orfiRoaNotes, St::ValueOk, Re::Unknown);
    Request->SetRoaNoAdvice(true);
    for (OR::TFieldId f :
         {OR::orfiSoaRequired, OR::orfiRoaMethod, OR::orfiRoaJustification, OR::orfiRoaNotes, OR::orfiRoaDeclarations})
        ExpectState(f, St::Disabled, Re::RoaNoAdvice);
    // Quantities and back-office fields.
    Request->SetTotalQuantity(0);
    // Zero is refused for the total quantity, although the visible quantity accepted it above.
    ExpectState(OR::orfiTotalQuantity, St::Error, Re::ZeroOrNegativeValueNotAllowed);
    p.BackOfficeOrderRequestFields = p.SelectBrokerage = true;
    // The change makes the new rights take effect, and a positive quantity also clears the error
    // just checked.
    Request->SetTotalQuantity(5);
    ExpectState(OR::orfiBrokerageCode, St::ValueOk, Re::Unknown);
    ExpectState(OR::orfiBrokerage, St::Disabled, Re::NotManualBrokerageCode);
    ExpectState(OR::orfiOrderGivenBy, St::Error, Re::ValueRequired);
    ExpectState(OR::orfiSrn, St::ValueOk, Re::Unknown);
    Request->SetBrokerageCode("ZZZ");
    ExpectState(OR::orfiBrokerageCode, St::Error, Re::BrokerageCodeNotInSchedule);
    // Selects the manual code and sets the amount in one call, spelling the code as the schedule
    // does. It returns true even for -1: the negative amount is stored, and validation marks the
    // field.
    EXPECT_TRUE(Request->SetManualBrokerage(-1));
    EXPECT_EQ(Request->Text(OR::orfiBrokerageCode), "man");
    ExpectState(OR::orfiBrokerageCode, St::ValueOk, Re::Unknown);
    ExpectState(OR::orfiBrokerage, St::Error, Re::NegativeValueNotAllowed);
    // Zero brokerage is allowed; just a negative amount is refused.
    Request->SetBrokerage(0);
    ExpectState(OR::orfiBrokerage, St::ValueOk, Re::Unknown);
    // Stop orders need their right.
    Request->SetTriggerTypeId(ttLastPrice);
    ExpectState(OR::orfiTriggerTypeId, St::Error, Re::ConditionalOrderRequestsNotPermissioned);
    p.StopOrderRequests = true;
    Request->SetTriggerTypeId(ttImmediate);
    Request->SetTriggerTypeId(ttLastPriceTrail);
    ExpectState(OR::orfiTriggerTypeId, St::PrerequisiteFieldNotValid, Re::OrderTypeNotSpecified);
    // With an order type given, the trigger type no longer waits: the combination is now refused
    // outright.
    Request->SetOrderType(2);
    ExpectState(OR::orfiTriggerTypeId, St::Error, Re::NotSupportedByOrderType);
    // Any expiry and instruction date is accepted.
    for (double d : {-1e9, 0.0, 1e9}) {
        Request->SetExpireDate(d);
        Request->SetInstructionTime(d);
        ExpectState(OR::orfiExpireDate, St::ValueOk, Re::Unknown);
        ExpectState(OR::orfiInstructionTime, St::ValueOk, Re::Unknown);
    }
}

// Rules of the field table the other tests leave open: back-office, stop,
// link and cancel or amend states of the fields no other case reaches.
TEST_F(OrderRequestTest, FieldTableRulesOfBackOfficeStopAndLinkedRequests)
{
    // These cases run with back-office, brokerage, advice and stop rights on, so fields that were
    // disabled for lack of a right now show the rule behind it.
    ServiceOnline(5);
    ServiceOnline(18);
    Symbols(3, {{"BHP", 0}});
    auto& p = Services.Permissions();
    p.BackOfficeOrderRequestFields = p.SelectBrokerage = p.RecordOfAdvice = p.StopOrderRequests = true;
    // Holds just the account, the request id and the order type. The fields checked below get
    // their states from the kind of request and not from loaded values.
    TOrderViewData row;
    row.SetText(TOrderViewData::fAccountId, "ACC1");
    row.SetText(TOrderViewData::fRequestId, "R1");
    row.Set(TOrderViewData::fOrderType, std::int64_t{otLimit});
    const std::vector<TCase> cases = {
        {"cancel",
         [&](OR& r) { r.LoadCancelFromOrderData(row); },
         {{OR::orfiSrn, St::ReadOnly, Re::Cancel},
          {OR::orfiTax, St::ReadOnly, Re::Cancel},
          {OR::orfiLocateReqd, St::ReadOnly, Re::Cancel},
          {OR::orfiPreviewed, St::ReadOnly, Re::Cancel},
          {OR::orfiTriggerTypeId, St::ReadOnly, Re::Cancel},
          {OR::orfiTimeInForce, St::ReadOnly, Re::Cancel},
          {OR::orfiLimitValue, St::Disabled, Re::Cancel},
          {OR::orfiOrderGiversDataItemReady, St::Disabled, Re::Cancel},
          {OR::orfiOrderGivenBy, St::Disabled, Re::Cancel},
          {OR::orfiBrokerageCode, St::ReadOnly, Re::NotNew},
          {OR::orfiBrokerage, St::Disabled, Re::NotManualBrokerageCode},
          {OR::orfiNotes, St::Disabled, Re::NotWork},
          {OR::orfiWorkOmsOrderId, St::Disabled, Re::ViewWorkOrdersNotAllowed},
          {OR::orfiRoaNoAdvice, St::Error, Re::ValueRequired}}},
        {"amend",
         [&](OR& r) { r.LoadAmendFromOrderData(row); },
         {{OR::orfiSrn, St::ReadOnly, Re::Amend},
          {OR::orfiMarketId, St::ReadOnly, Re::Amend},
          {OR::orfiLinkId, St::ReadOnly, Re::Amend},
          {OR::orfiTimeInForce, St::ReadOnly, Re::Amend},
          {OR::orfiTriggerTypeId, St::ReadOnly, Re::Amend},
          {OR::orfiOrderGivenBy, St::Disabled, Re::Amend},
          {OR::orfiOrderTakenBy, St::Disabled, Re::Amend},
          {OR::orfiOrigRequestId, St::ReadOnly, Re::Unknown},
          {OR::orfiCurrentOmsOrderId, St::ReadOnly, Re::Unknown}}},
        {"new, viewing work orders",
         [&](OR& r) {
             // Set before the load, so that the load validates with it. The permission is shared,
             // so it stays on for the cases that follow until the linked case turns it off.
             p.ViewWorkOrders = true;
             r.LoadNew("ACC1");
         },
         {{OR::orfiWorkOmsOrderId, St::ReadOnly, Re::Unknown},
          {OR::orfiCurrentOmsOrderId, St::Disabled, Re::New},
          {OR::orfiOrderGiversDataItemReady, St::ReadOnly, Re::Unknown},
          {OR::orfiCalculatedConsideration, St::Disabled, Re::Unknown},
          {OR::orfiCalculatedTotal, St::Disabled, Re::Unknown},
          {OR::orfiTmcMaxLegRatioCommonFactor, St::Disabled, Re::OnlyUsedInTmc},
          {OR::orfiTmcLeg2Ratio, St::Disabled, Re::OnlyUsedInTmc},
          {OR::orfiRoaDeclarations, St::Error, Re::ValueRequired}}},
        {"stop sell of an equity",
         [&](OR& r) {
             r.LoadSell("ACC1");
             r.SetOrderType(otLimit);
             r.SetTriggerTypeId(ttLastPrice);
             // A sell of an equity is the one stop combination these tables accept, so the trigger
             // value is now simply missing instead of waiting for another field.
             r.SetSymbolAndSource("BHP", 3);
         },
         {{OR::orfiTriggerTypeId, St::ValueOk, Re::Unknown},
          {OR::orfiTriggerValue, St::Error, Re::ValueRequired},
          {OR::orfiTriggerUnit, St::ReadOnly, Re::Unknown},
          {OR::orfiSide, St::ValueOk, Re::Unknown}}},
        {"stop sell at no price",
         [&](OR& r) {
             r.LoadSell("ACC1");
             r.SetOrderType(otLimit);
             r.SetTriggerTypeId(ttLastPrice);
             r.SetSymbolAndSource("BHP", 3);
             // Zero counts as a given value, so the reason changes from a missing value to one
             // that is not allowed.
             r.SetTriggerValue(0);
         },
         {{OR::orfiTriggerValue, St::Error, Re::ZeroOrNegativeValueNotAllowed}}},
        {"linked",
         [&](OR& r) {
             p.ViewWorkOrders = false;
             r.LoadBuy("ACC1");
             // A link disables the advice and order giver fields and locks market, side and
             // symbol.
             r.SetLinkId("W1");
         },
         {{OR::orfiOrderGiversDataItemReady, St::Disabled, Re::Linked},
          {OR::orfiMarketId, St::ReadOnly, Re::Linked},
          {OR::orfiSide, St::ReadOnly, Re::Linked},
          {OR::orfiSymbolAndSource, St::ReadOnly, Re::Linked},
          {OR::orfiRoaMethod, St::Disabled, Re::Linked},
          {OR::orfiRoaDeclarationDefinitionsDataItemReady, St::Disabled, Re::Linked},
          {OR::orfiOrderGivenBy, St::Disabled, Re::Linked}}},
    };
    // Validity is not asserted here; these cases check the field states alone.
    RunCases(cases, false);
}

TEST_F(OrderRequestTest, ForceWorkOrderAllowsOnlyWorkOrders)
{
    auto& p = Services.Permissions();
    // Set before Make, so that the request knows the permission from its first validation.
    p.ForceWorkOrder = p.UseWorkOrders = true;
    Make();
    // No algorithm is given. The load puts in Work by itself and the field is then locked.
    Request->LoadBuy("ACC1");
    EXPECT_EQ(Request->Int(OR::orfiAlgo), oaWork);
    ExpectState(OR::orfiAlgo, St::ReadOnly, Re::ForceWorkOrder);
    EXPECT_EQ(Request->Int(OR::orfiSide), orsBuy);
    // Loading a visible child of a work order under the permission refuses before storing.
    OR other(Services, Mgr, ScriptedOrderItemDefinitions());
    try {
        other.LoadLinkedFromWorkOrderRequest(*Request, "W1");
        FAIL();
    } catch (const EUlmarConnectionException& e) {
        EXPECT_STREQ(e.what(), "ForceWorkOrder permission only allows Work Orders");
    }
    EXPECT_TRUE(other.IsFieldEmpty(OR::orfiAlgo));
    // A work order of another request raises its own text.
    OR notWork(Services, Mgr, ScriptedOrderItemDefinitions());
    EXPECT_THROW(
        {
            try {
                // The force permission is still on, yet the text is about the parameter, so the
                // parameter is checked before the permission. A request that was never loaded has
                // no algorithm and so is not a work order.
                other.LoadLinkedFromWorkOrderRequest(notWork, "W1");
            } catch (const EUlmarConnectionException& e) {
                EXPECT_STREQ(e.what(), "Request Parameter is not Work");
                // The inner catch compares the text. Throwing on lets EXPECT_THROW check the type,
                // and it also fails if nothing was thrown at all.
                throw;
            }
        },
        EUlmarConnectionException);
    EXPECT_THROW(other.LoadLinkedFromWorkOrderRequest(*Request, ""), EUlmarConnectionException);
}

TEST_F(OrderRequestTest, AValidLimitOrderBuildsItsDefinitionFieldByField)
{
    ValidLimitBuy();
    EXPECT_EQ(Request->Text(OR::orfiBrokerageCode), "C1"); // the account's default
    EXPECT_TRUE(Request->Bool(OR::orfiSymbolPriceStepSegmentsDataItemReady));
    // The lambda lists each invalid field with its reason. It is run only when the assertion
    // fails, since the streamed text is not evaluated otherwise.
    ASSERT_TRUE(Request->Valid()) << [&] {
        std::string s;
        const auto bad = Request->GetInvalidFields();
        for (int f = 0; f < OR::FieldCount; ++f)
            if (bad.test(f))
                s += std::string(OR::FieldInfos[f].Name) + ": " +
                     OR::FieldStatusReasonText(Request->GetFieldStatusReason(static_cast<OR::TFieldId>(f))) + "\n";
        return s;
    }();
    EXPECT_EQ(Request->SymbolName(), "BHP Ltd");
    EXPECT_EQ(Request->LeafSymbolSourceId(), 3);
    // 1000 at 1.00: consideration 1000, brokerage 0.1% = 1, tax 0.1, total 1001.1.
    EXPECT_EQ(Request->Int(OR::orfiCalculatedConsideration), Cur(1000));
    EXPECT_EQ(Request->Int(OR::orfiCalculatedBrokerage), Cur(1));
    EXPECT_EQ(Request->Int(OR::orfiCalculatedTax), Cur(0.1));
    EXPECT_EQ(Request->Int(OR::orfiCalculatedTotal), Cur(1001.1));
    EXPECT_EQ(Request->Int(OR::orfiLimitUnit), opuDollars);

    // The snapshot keeps the values and states but is not tied to the linked items: its accounts
    // item is null, and the online state of the service has Snapshot as its reason.
    auto snapshot = Request->CreateSnapshot();
    EXPECT_TRUE(snapshot->ReadOnly());
    EXPECT_TRUE(snapshot->Valid());
    EXPECT_EQ(snapshot->AccountsItem(), nullptr);
    // Looks at the live request, which taking a snapshot must leave as it was.
    ExpectState(OR::orfiSide, St::ValueOk, Re::Unknown);
    EXPECT_EQ(snapshot->GetFieldStatusReason(OR::orfiOmsServiceOnline), Re::Snapshot);
    const auto d = snapshot->CreateOrderResponseDefinition();
    EXPECT_TRUE(d->Valid);
    // The comparison includes the order of the entries. Amounts are in raw units: LimitPrice=10000
    // is 1.00, and EstimatedBrokerage=10000 is the 1.00 worked out above.
    std::vector<std::string> expected = {"RequestType=0",
                                         "ProductIdentificationType=0",
                                         "AccountCode=ACC1",
                                         "BrokerageScheduleCode=C1",
                                         "EstimatedBrokerage=10000",
                                         "MarketId=1",
                                         "Symbol=BHP",
                                         "OrdType=50",
                                         "OrderQty=1000",
                                         "LimitPrice=10000",
                                         "Side=1",
                                         "TimeInForce=1"};
    EXPECT_EQ(d->NameValues(), expected);

    // Every setter of a snapshot refuses and changes nothing.
    const auto before = snapshot->Int(OR::orfiTotalQuantity);
    // The list mixes plain setters, clearing, loading and price stepping, because each way of
    // changing the request has to refuse by itself.
    const std::vector<std::function<void()>> writes = {[&] { snapshot->SetTotalQuantity(5); },
                                                       [&] { snapshot->SetAccountId("X"); },
                                                       [&] { snapshot->SetSymbolAndSource("X", 3); },
                                                       [&] { snapshot->ClearField(OR::orfiSide); },
                                                       [&] { snapshot->Reset(); },
                                                       [&] { snapshot->ResetModified(); },
                                                       [&] { snapshot->LoadNew("X"); },
                                                       [&] { snapshot->IncLimitValue(); }};
    for (const auto& w : writes) {
        try {
            w();
            // Records the failure without leaving the test, so the remaining writes are still
            // tried.
            ADD_FAILURE() << "no refusal";
        } catch (const EUlmarConnectionException& e) {
            EXPECT_STREQ(e.what(), "OrderRequest is ReadOnly");
        }
    }
    EXPECT_EQ(snapshot->Int(OR::orfiTotalQuantity), before);
    EXPECT_TRUE(snapshot->Valid());
}

TEST_F(OrderRequestTest, PriceStepsCheckAndMoveTheLimitPrice)
{
    ValidLimitBuy();
    // 1.0005 lies between the steps 1.000 and 1.005. The price is kept, but the request is invalid
    // until the price is on a step.
    Request->SetLimitValue(Cur(1.0005));
    ExpectState(OR::orfiLimitValue, St::PrerequisiteFieldNotValid, Re::PriceNotOnStep);
    EXPECT_FALSE(Request->Valid());
    // Moves to the next step and does not add a step width: 1.0005 becomes 1.005 and not 1.0055.
    // Stepping down from there gives 1.000.
    EXPECT_TRUE(Request->IncLimitValue());
    EXPECT_EQ(Request->Int(OR::orfiLimitValue), Cur(1.005));
    ExpectState(OR::orfiLimitValue, St::ValueOk, Re::Unknown);
    EXPECT_TRUE(Request->DecLimitValue());
    EXPECT_EQ(Request->Int(OR::orfiLimitValue), Cur(1.0));
    EXPECT_EQ(Request->GetSymbolPriceStepSegmentCount(), 3);
    Request->SetLimitValue(0);
    ExpectState(OR::orfiLimitValue, St::Error, Re::ZeroOrNegativeValueNotAllowed);
    // Trailing stops need no step check.
    Services.Permissions().StopOrderRequests = true;
    // The side changes first, because stop orders are accepted for sells only.
    Request->SetSide(orsSell);
    Request->SetTriggerTypeId(ttLastPriceTrail);
    // As a trailing distance, 0.0123 is accepted although it is on no price step. The unit changes
    // with it, from dollars to a change in dollars.
    Request->SetLimitValue(Cur(0.0123));
    ExpectState(OR::orfiLimitValue, St::ValueOk, Re::Unknown);
    EXPECT_EQ(Request->Int(OR::orfiLimitUnit), opuDollarChange);
    ExpectState(OR::orfiTriggerValue, St::Error, Re::ValueRequired);
    Request->SetTriggerValue(Cur(0.05));
    ExpectState(OR::orfiTriggerValue, St::ValueOk, Re::Unknown);
    // The percent variant changes the unit of the trigger value, not of the distance checked
    // above.
    Request->SetTriggerTypeId(ttLastPriceTrailPercent);
    EXPECT_EQ(Request->Int(OR::orfiTriggerUnit), opuPercentChange);
}

TEST_F(OrderRequestTest, CalculationsAgainstValuesWorkedByHand)
{
    ValidLimitBuy();
    auto* schedule = Item(Request->BrokerageScheduleItem());
    // Brokerage 19.95 gives tax 1.995; a sell of 1000 then totals 1000 - 21.945 = 978.055.
    schedule->Calculator = [](double) { return 19.95; };
    Request->SetSide(orsSell);
    // The limit is 1.00 already, so setting it again would calculate nothing. Going over 2.00
    // makes sure that the final values come from the new calculator.
    Request->SetLimitValue(Cur(2.0));
    Request->SetLimitValue(Cur(1.0));
    EXPECT_EQ(Request->Int(OR::orfiCalculatedBrokerage), Cur(19.95));
    EXPECT_EQ(Request->Int(OR::orfiCalculatedTax), Cur(1.995));
    EXPECT_EQ(Request->Int(OR::orfiCalculatedTotal), Cur(978.055));
    // A schedule without a calculator gives -1, stored unchanged.
    schedule->Calculator = nullptr;
    // Replacing the calculator raises no event. The changed quantity starts the calculation that
    // meets the missing one.
    Request->SetTotalQuantity(999);
    EXPECT_EQ(Request->Int(OR::orfiCalculatedBrokerage), Cur(-1));
    // A market buy uses the indicative price when there is one, else the best sell of a limit order.
    Request->SetSide(orsBuy);
    Request->SetTotalQuantity(100);
    Request->SetOrderType(otMarket);
    // The last price of 45 is known but is not used as an estimate. With neither an indicative nor
    // a best sell price, the consideration stays empty.
    EXPECT_TRUE(Request->IsFieldEmpty(OR::orfiCalculatedConsideration));
    // The best sell comes with a limit order type, so it can serve as the price: 100 x 2.50 = 250.
    SecurityReady([](TDataMessage_Security& m) {
        m.Assign(siBestSellPrice, TCurrency{Cur(2.5)});
        m.Assign(siBestSellOrderType, std::uint8_t{otLimit});
    });
    EXPECT_EQ(Request->Int(OR::orfiCalculatedConsideration), Cur(250));
    // Only the best prices and order types start a new calculation; a quantity does too.
    SecurityReady([](TDataMessage_Security& m) { m.Assign(siIndicativePrice, TCurrency{Cur(3.0)}); });
    EXPECT_EQ(Request->Int(OR::orfiCalculatedConsideration), Cur(250));
    // Going to 101 and back makes a real change, after which the indicative price takes precedence
    // over the best sell: 100 x 3.00 = 300.
    Request->SetTotalQuantity(101);
    Request->SetTotalQuantity(100);
    EXPECT_EQ(Request->Int(OR::orfiCalculatedConsideration), Cur(300));
    EXPECT_EQ(Request->Int(OR::orfiTimeInForce), otifFillOrKill);
    // Back to a limit order: the time in force set before returns.
    Request->SetTimeInForce(2); // only remembered while forced
    EXPECT_EQ(Request->Int(OR::orfiTimeInForce), otifFillOrKill);
    Request->SetOrderType(otLimit);
    EXPECT_EQ(Request->Int(OR::orfiTimeInForce), 2);
}

// A price move recalculates from the rights as they are now: the rights
// changed between calls, so the steps after the new consideration see the
// manual brokerage disabled before they work the brokerage out.
TEST_F(OrderRequestTest, APriceMoveAfterTheRightsChangedWorksBrokerageOutAnew)
{
    ValidLimitBuy();
    auto& p = Services.Permissions();
    p.BackOfficeOrderRequestFields = p.SelectBrokerage = true;
    // Takes in the rights just granted without changing a value, so that the brokerage can be
    // entered by hand below.
    Request->ValidateAll();
    // Delivered while the order still has a limit. The switch to a market order then finds a
    // price: 1000 x 2.50 = 2500.
    SecurityReady([](TDataMessage_Security& m) {
        m.Assign(siBestSellPrice, TCurrency{Cur(2.5)});
        m.Assign(siBestSellOrderType, std::uint8_t{otLimit});
    });
    ASSERT_TRUE(Request->SetManualBrokerage(Cur(25)));
    Request->SetOrderType(otMarket);
    ASSERT_EQ(Request->Int(OR::orfiCalculatedConsideration), Cur(2500));
    ASSERT_EQ(Request->Int(OR::orfiCalculatedBrokerage), Cur(25));
    // The request is not told about this. The price message below is the first thing that makes it
    // look at the rights again.
    p.BackOfficeOrderRequestFields = false;
    SecurityReady([](TDataMessage_Security& m) { m.Assign(siBestSellPrice, TCurrency{Cur(2.6)}); });
    EXPECT_EQ(Request->Int(OR::orfiCalculatedConsideration), Cur(2600));
    ExpectState(OR::orfiBrokerage, St::Disabled, Re::BackOfficeFieldsNotAllowed);
    // With manual brokerage disabled there is no amount to use. The tax and the total depend on
    // it, so all three become empty and do not keep the values based on 25.
    for (OR::TFieldId f : {OR::orfiCalculatedBrokerage, OR::orfiCalculatedTax, OR::orfiCalculatedTotal})
        EXPECT_TRUE(Request->IsFieldEmpty(f)) << OR::FieldInfos[f].Name;
}

TEST_F(OrderRequestTest, AnOptionWithAContractMultiplierScalesTheConsideration)
{
    ServiceOnline(5);
    ServiceOnline(6);
    Symbols(11, {{"XJO", 0}});
    // The 100 is delivered as contract size. XJO in the list above is the underlying symbol,
    // marked as an index by ItemsReady.
    Symbols(5, {{"XJOZZ9", 100}});
    Make();
    ItemsReady();
    Request->LoadBuy("ACC1");
    Request->SetOrderType(otLimit);
    Request->SetTriggerTypeId(ttImmediate);
    Request->SetSymbolAndSource("XJOZZ9", 5);
    EXPECT_TRUE(Request->HasContractMultiplier());
    EXPECT_EQ(Request->Int(OR::orfiLimitUnit), opuPoints); // an index option
    Request->SetTotalQuantity(10);
    // 0.0125 is off the option's steps (0.005 from 0.01): no consideration until it is on one.
    Request->SetLimitValue(Cur(0.0125));
    ExpectState(OR::orfiLimitValue, St::PrerequisiteFieldNotValid, Re::PriceNotOnStep);
    EXPECT_TRUE(Request->IsFieldEmpty(OR::orfiCalculatedConsideration));
    Request->SetLimitValue(Cur(0.015));
    EXPECT_EQ(Request->Int(OR::orfiCalculatedConsideration), Cur(15)); // 10 x 0.015 x 100
    // A trailing stop takes any limit: 10 x 0.0125 x 100 = 12.5.
    Services.Permissions().StopOrderRequests = true;
    Request->SetTriggerTypeId(ttLastPriceTrail);
    Request->SetLimitValue(Cur(0.0125));
    EXPECT_EQ(Request->Int(OR::orfiCalculatedConsideration), Cur(12.5));
    // An index option changes from points to a change in points, as an equity changes from dollars
    // to a change in dollars.
    EXPECT_EQ(Request->Int(OR::orfiLimitUnit), opuPointChange);
}

TEST_F(OrderRequestTest, BrokerageCodeListAndOrderGivers)
{
    ServiceOnline(5);
    Make();
    auto* accounts = Item(Request->AccountsItem());
    accounts->AccountCodes["ACC1"] = "Man";
    accounts->AccountCodes["ACC3"] = "c1";
    accounts->SetReady();
    auto* schedule = Item(Request->BrokerageScheduleItem());
    // "Man" and "MAN" differ only in case. Both stay in the list as separate entries, and the
    // first one is used as the manual code.
    schedule->Schedule = {{"C1", "Standard"}, {"Man", "Manual"}, {"MAN", "Second"}};
    // The schedule already has its codes, but nothing is listed until the item reports ready.
    EXPECT_EQ(Request->GetBrokerageCodeListCount(), 0);
    schedule->SetReady();
    Request->LoadNew("ACC3");
    // "c1" differs from "C1" in case: listed as an extra entry right after the manual one.
    const auto& list = Request->BrokerageCodeList();
    // Three codes from the schedule and one extra for the account. The manual code comes first
    // although the schedule has it second; the others keep their order.
    ASSERT_EQ(Request->GetBrokerageCodeListCount(), 4);
    EXPECT_EQ(list[0].Code, "Man");
    EXPECT_EQ(list[1].Code, "c1");
    EXPECT_EQ(list[1].Description, "c1");
    EXPECT_TRUE(list[1].AccountDefault);
    EXPECT_EQ(list[2].Code, "C1");
    EXPECT_EQ(list[3].Code, "MAN");
    EXPECT_EQ(Request->ManualBrokerageCode(), "Man");
    // Order givers: the first becomes OrderGivenBy once their item is there.
    Services.Permissions().BackOfficeOrderRequestFields = true;
    // The right alone changes nothing. Setting the account validates again, and after that the
    // request holds an order givers item that GiversReady can fill.
    Request->SetAccountId("ACC1");
    GiversReady();
    EXPECT_EQ(Request->Text(OR::orfiOrderGivenBy), "Bob");
    EXPECT_EQ(Request->GetOrderGiverCount(), 2);
    Request->SetOrderGivenBy("Carol");
    Request->SetAutoSetAccountDefaultOrderGivenBy(true); // a value is there: nothing changes
    EXPECT_EQ(Request->Text(OR::orfiOrderGivenBy), "Carol");
    EXPECT_TRUE(Request->IsManualBrokerageCode()); // the account's default is the manual code
    // Schedule gone: the list is not ready and counts nothing.
    schedule->SetReady(false);
    EXPECT_EQ(Request->GetBrokerageCodeListCount(), 0);
    ExpectState(OR::orfiBrokerageScheduleDataItemReady, St::Error, Re::BrokerageScheduleNotReady);
}

// An order row of a sell of 300 BHP with 200 left, a limit of 44 and a
// last-price trigger at 43, as the order views deliver it.
TOrderViewData SellOrderRow()
{
    using V = TOrderViewData;
    // Price, triggered and work fields are left out; the tests set them to choose between the ways
    // of loading. Amounts are raw units, so a limit of 44 is stored as 440000.
    V row;
    row.SetText(V::fAccountId, "ACC1");
    row.SetText(V::fRequestId, "R1");
    row.SetText(V::fOmsOrderId, "O1");
    row.SetText(V::fSymbol, "BHP");
    row.Set(V::fSymbolSourceId, std::int64_t{3});
    row.Set(V::fSide, std::int64_t{orsSell});
    row.Set(V::fQuantity, std::int64_t{300});
    row.Set(V::fLimitValue, std::int64_t{Cur(44)});
    row.Set(V::fLeavesQuantity, std::int64_t{200});
    row.Set(V::fOrderType, std::int64_t{otLimit});
    row.Set(V::fTriggerTypeId, std::int64_t{ttLastPrice});
    row.Set(V::fTriggerValue, std::int64_t{Cur(43)});
    row.Set(V::fTimeInForce, std::int64_t{1});
    // A visible quantity is what makes the loaded request an iceberg.
    row.Set(V::fVisibleQuantity, std::int64_t{50});
    row.SetText(V::fBrokerageScheduleCode, "C1");
    return row;
}

TEST_F(OrderRequestTest, LoadingFromOrderRowsGivesTheRequestDefinition)
{
    ServiceOnline(5);
    ServiceOnline(18);
    Symbols(3, {{"BHP", 0}});
    Services.Permissions().StopOrderRequests = true;
    using V = TOrderViewData;
    V row = SellOrderRow();
    // Different from the limit of 44, so the checks below show which of the two fields a load has
    // read.
    row.Set(V::fPrice, std::int64_t{Cur(45)});

    // An untriggered stop for amendment: the limit from the stop price field, the trigger value kept.
    Make();
    ItemsReady();
    Request->LoadAmendFromOrderData(row);
    SecurityReady(); // the price steps check both prices
    EXPECT_EQ(Request->Int(OR::orfiRequestType), ortAmend);
    EXPECT_EQ(Request->Int(OR::orfiAlgo), oaIceberg);
    EXPECT_EQ(Request->Int(OR::orfiVisibleQuantity), 50);
    EXPECT_EQ(Request->Int(OR::orfiLimitValue), Cur(44));
    EXPECT_EQ(Request->Int(OR::orfiTriggerValue), Cur(43));
    EXPECT_EQ(Request->Text(OR::orfiOrigRequestId), "R1");
    EXPECT_EQ(Request->Text(OR::orfiCurrentOmsOrderId), "O1");
    EXPECT_EQ(Request->Int(OR::orfiLoadedLeavesQuantity), 200);
    // Only the quantity changes: OrigRequestId, BalanceQty, OrderQty, the limit and the trigger fields.
    Request->ResetModified();
    // The modified flags were cleared after loading, so the quantity is the only modified field.
    // The other entries below are sent with an amendment in any case.
    Request->SetTotalQuantity(250);
    auto d = Request->CreateOrderResponseDefinition();
    // OrderQty is the new total of 250, while BalanceQty is the 200 that were left when the row
    // was loaded. Prices are raw units: 440000 is 44.
    std::vector<std::string> expected = {"RequestType=2",
                                         "ProductIdentificationType=0",
                                         "AccountCode=ACC1",
                                         "OrdType=52",
                                         "TargetStrategy=2000",
                                         "OrderQty=250",
                                         "OrigRequestId=R1",
                                         "LimitPrice=440000",
                                         "Side=2",
                                         "StopPrice=430000",
                                         "BalanceQty=200"};
    EXPECT_EQ(d->NameValues(), expected);

    // A triggered one is immediate with the limit from the price.
    row.Set(V::fTriggered, true);
    Make();
    // The items are not made ready this time: the checks concern values copied from the row, which
    // do not depend on them.
    Request->LoadAmendFromOrderData(row);
    EXPECT_EQ(Request->Int(OR::orfiTriggerTypeId), ttImmediate);
    EXPECT_EQ(Request->Int(OR::orfiLimitValue), Cur(45));
    EXPECT_TRUE(Request->IsFieldEmpty(OR::orfiTriggerValue));

    // A cancel of an iceberg keeps Iceberg and sends a zero quantity.
    Make();
    Request->LoadCancelFromOrderData(row);
    EXPECT_EQ(Request->Int(OR::orfiAlgo), oaIceberg);
    d = Request->CreateOrderResponseDefinition();
    // The row has a quantity of 300, a limit and a visible quantity. A cancellation leaves the
    // last two out and sends zero as the quantity.
    expected = {"RequestType=1", "ProductIdentificationType=0", "AccountCode=ACC1", "OrderQty=0", "OrigRequestId=R1",
                "Side=2"};
    EXPECT_EQ(d->NameValues(), expected);

    // A request whose type is not ok: only the Valid flag, false.
    Make();
    // A request without a product gives an empty definition and does not throw. The missing order
    // type further down does throw.
    d = Request->CreateOrderResponseDefinition();
    EXPECT_FALSE(d->Valid);
    EXPECT_TRUE(d->NameValues().empty());

    // Buy more of an order and a new order with no advice.
    Make();
    ItemsReady();
    Request->LoadSellFromOrderData(row);
    // Takes the full 300 of the row and not the 200 still left, unlike the work order below. The
    // row names no market, yet the loaded request has ASX.
    EXPECT_EQ(Request->Int(OR::orfiTotalQuantity), 300);
    EXPECT_EQ(Request->Int(OR::orfiMarketId), omkAsx);
    Services.Permissions().RecordOfAdvice = true;
    // The method is set before advice is declined, so that the definition can show which one
    // counts: it carries 0 and not 2.
    Request->SetRoaMethod(2);
    Request->SetRoaNoAdvice(true);
    Request->SetOrderType(otMarket);
    d = Request->CreateOrderResponseDefinition();
    EXPECT_TRUE(d->Has(ocSOAMethod));
    EXPECT_EQ(d->Int(ocSOAMethod), 0);
    // A new request without an order type cannot be built.
    Request->ClearField(OR::orfiOrderType);
    try {
        Request->CreateOrderResponseDefinition();
        FAIL();
    } catch (const EUlmarConnectionException& e) {
        EXPECT_STREQ(e.what(), "OrderRequest OrderType not specified");
    }

    // A work order: not one raises; one gives a visible child with the leaves quantity.
    Make();
    // The row is not yet marked as a work order and is refused. Marking it lets the same request
    // load the same row.
    EXPECT_THROW(Request->LoadFromWorkOrderData(row), EUlmarConnectionException);
    row.Set(V::fWork, true);
    row.SetText(V::fOrigRequestId, "W9");
    Request->LoadFromWorkOrderData(row);
    // The link comes from the original request id and not from R1, the id of the row itself.
    EXPECT_EQ(Request->Text(OR::orfiLinkId), "W9");
    EXPECT_EQ(Request->Int(OR::orfiTotalQuantity), 200);
    // The row is still marked as triggered from above, so the limit is the price of 45 and not the
    // 44 of the limit field.
    EXPECT_EQ(Request->Int(OR::orfiLimitValue), Cur(45));
    EXPECT_EQ(Request->Text(OR::orfiWorkOmsOrderId), "O1");
}

TEST_F(OrderRequestTest, EventsReportEachChangeOnceAndOnlyRealChanges)
{
    Make();
    TChanges log;
    // Subscribed after Make, so the validation of a fresh request is not in the log.
    Request->SubscribeValuesChangeEvent(MethodDelegate<&TChanges::Values>(&log));
    Request->SubscribeBeginChangesEvent(MethodDelegate<&TChanges::Begin>(&log));
    Request->SubscribeEndChangesEvent(MethodDelegate<&TChanges::End>(&log));
    // Loading fills several fields but opens one bracket, so it gives one report with one begin
    // and one end.
    Request->LoadNew("");
    ASSERT_EQ(log.Calls.size(), 1u);
    EXPECT_TRUE(log.Calls[0].test(OR::orfiRequestType));
    EXPECT_EQ(log.Begins, 1);
    EXPECT_EQ(log.Ends, 1);
    // The same value again: nothing.
    Request->SetRequestType(ortNew);
    EXPECT_EQ(log.Calls.size(), 1u);
    // Nested brackets report once.
    Request->BeginChanges();
    Request->SetOrderType(otLimit);
    Request->BeginChanges();
    Request->SetTotalQuantity(3);
    Request->EndChanges();
    // The inner bracket has closed and still nothing is reported. The outer one reports both
    // fields in a single set.
    EXPECT_EQ(log.Calls.size(), 1u);
    Request->EndChanges();
    ASSERT_EQ(log.Calls.size(), 2u);
    EXPECT_TRUE(log.Calls[1].test(OR::orfiOrderType));
    EXPECT_TRUE(log.Calls[1].test(OR::orfiTotalQuantity));
    // Clearing an empty field whose status is not Disabled still reports it.
    Request->ClearField(OR::orfiSide);
    ASSERT_EQ(log.Calls.size(), 3u);
    EXPECT_TRUE(log.Calls[2].test(OR::orfiSide));
    Request->UnsubscribeValuesChangeEvent(MethodDelegate<&TChanges::Values>(&log));
    try {
        // The listener has been removed already, and removing it twice throws instead of being
        // ignored.
        Request->UnsubscribeValuesChangeEvent(MethodDelegate<&TChanges::Values>(&log));
        FAIL();
    } catch (const EUlmarConnectionException& e) {
        EXPECT_STREQ(e.what(), "Unsubscribe OrderRequest Values Change Event Overflow");
    }
}

TEST_F(OrderRequestTest, TmcLegsHaveNoSettersAndTheirFactorFollowsThePrimes)
{
    // The result is the greatest factor common to all the ratios, found through primes: 12 and 18
    // share 2 x 3 = 6. A single leg has nothing to share and gives 1; no legs at all give -1.
    EXPECT_EQ(OR::TmcMaxLegRatioCommonFactor({2, 4, 6}), 2);
    EXPECT_EQ(OR::TmcMaxLegRatioCommonFactor({2, 3}), 1);
    EXPECT_EQ(OR::TmcMaxLegRatioCommonFactor({12, 18}), 6);
    EXPECT_EQ(OR::TmcMaxLegRatioCommonFactor({7}), 1);
    EXPECT_EQ(OR::TmcMaxLegRatioCommonFactor({}), -1);
    // 1193 is prime and is still accepted as a common factor, while a ratio of 1194 gives -1 even
    // though it shares the factor 2 with the other leg.
    EXPECT_EQ(OR::TmcMaxLegRatioCommonFactor({1193, 1193}), 1193);
    EXPECT_EQ(OR::TmcMaxLegRatioCommonFactor({1194, 2}), -1);
    Make();
    EXPECT_EQ(Request->GetTmcLegCount(), 0);
    try {
        // The index is checked against the legs that exist. This request has none, so even index 0
        // is refused, as are 4 and -1 below.
        Request->TmcLegRatios(0);
        FAIL();
    } catch (const EUlmarConnectionException& e) {
        EXPECT_STREQ(e.what(), "TmcLeg0 does not exist");
    }
    EXPECT_THROW(Request->TmcLegSymbols(4), EUlmarConnectionException);
    EXPECT_THROW(Request->GetTmcLegSymbolSourceIds(0), EUlmarConnectionException);
    EXPECT_THROW(Request->IsTmcLegRatioFieldNotEmptyAndOk(-1), EUlmarConnectionException);
    // The request's own TMC calculator steps by 0.005.
    EXPECT_TRUE(Request->TmcCalculator().IsOnStep(Cur(0.01)));
    EXPECT_FALSE(Request->TmcCalculator().IsOnStep(Cur(0.012)));
}

// A pass runs only the rules whose fields or state changed; over a table of
// changes on each kind of order it leaves every field's state and value, the
// events and the refusals as a request that runs every rule on every pass.
TEST_F(OrderRequestTest, APassOverTheChangedFieldsEndsAsAPassOverAll)
{
    StateCaseFeeds();
    Symbols(2, {{"NSX1", 0}});
    auto& p = Services.Permissions();
    using V = TOrderViewData;
    // Shared by all the loads and constant, so both requests are loaded from identical values.
    const V row = SellOrderRow();
    // Each change is made on both requests before the feeds deliver: the
    // items they share then reach both in the same state.
    using TChange = std::function<void(OR&)>;
    using TSteps = std::vector<std::pair<const char*, TChange>>;
    // Used twice: as the first kind of order, and at the end of the change table, where it
    // rebuilds a complete order after the reset.
    const TSteps limitBuy = {
        {"buy", [](OR& r) { r.LoadBuy("ACC1"); }},
        {"market", [](OR& r) { r.SetMarketId(omkAsx); }},
        {"equity", [](OR& r) { r.SetSymbolAndSource("BHP", 3); }},
        {"limit order", [](OR& r) { r.SetOrderType(otLimit); }},
        {"immediate", [](OR& r) { r.SetTriggerTypeId(ttImmediate); }},
        {"time in force", [](OR& r) { r.SetTimeInForce(1); }},
        {"quantity", [](OR& r) { r.SetTotalQuantity(1000); }},
        {"limit", [](OR& r) { r.SetLimitValue(Cur(1.0)); }},
    };
    const std::vector<std::pair<const char*, TSteps>> orders = {
        {"limit buy", limitBuy},
        {"market sell of an option",
         {{"sell", [](OR& r) { r.LoadSell("acc2"); }},
          {"market", [](OR& r) { r.SetMarketId(omkAsx); }},
          {"option", [](OR& r) { r.SetSymbolAndSource("BHPZZ9", 5); }},
          {"market order", [](OR& r) { r.SetOrderType(otMarket); }},
          {"quantity", [](OR& r) { r.SetTotalQuantity(7); }}}},
        {"stop sell",
         {{"sell", [](OR& r) { r.LoadSell("ACC1"); }},
          {"equity", [](OR& r) { r.SetSymbolAndSource("BHP", 3); }},
          {"limit order", [](OR& r) { r.SetOrderType(otLimit); }},
          {"stop", [](OR& r) { r.SetTriggerTypeId(ttLastPrice); }},
          {"trigger", [](OR& r) { r.SetTriggerValue(Cur(0.9)); }}}},
        {"amend of a stop", {{"loaded", [&](OR& r) { r.LoadAmendFromOrderData(row); }}}},
        {"cancel", {{"loaded", [&](OR& r) { r.LoadCancelFromOrderData(row); }}}},
        {"work buy", {{"loaded", [](OR& r) { r.LoadWorkBuy("ACC1"); }}}},
    };
    const auto perms = [&p](bool on) {
        // Switches the shared permissions and then changes the quantity, because a request notices
        // new rights only when it validates. The values 11 and 12 differ, so each switch is a real
        // change.
        return [&p, on](OR& r) {
            p.RecordOfAdvice = p.BackOfficeOrderRequestFields = p.SelectBrokerage = p.AsxOrderAlgos = on;
            p.UseWorkOrders = p.WorkOrdersNeedExecInstText = p.ViewWorkOrders = on;
            r.SetTotalQuantity(on ? 11 : 12);
        };
    };
    // The order of the rows matters, since each starts from the state the one before has left.
    // Iceberg, for example, is tried first without the right and again after it was given.
    TSteps changes = {
        {"quantity", [](OR& r) { r.SetTotalQuantity(1001); }},
        {"zero quantity", [](OR& r) { r.SetTotalQuantity(0); }},
        {"limit off its step", [](OR& r) { r.SetLimitValue(Cur(1.0001)); }},
        {"limit", [](OR& r) { r.SetLimitValue(Cur(1.5)); }},
        {"market order", [](OR& r) { r.SetOrderType(otMarket); }},
        {"time in force under a market order", [](OR& r) { r.SetTimeInForce(2); }},
        {"limit order", [](OR& r) { r.SetOrderType(otLimit); }},
        {"stop trigger", [](OR& r) { r.SetTriggerTypeId(ttLastPrice); }},
        {"trigger value", [](OR& r) { r.SetTriggerValue(Cur(1.2)); }},
        {"trailing trigger", [](OR& r) { r.SetTriggerTypeId(ttLastPriceTrail); }},
        {"immediate", [](OR& r) { r.SetTriggerTypeId(ttImmediate); }},
        {"side", [](OR& r) { r.SetSide(orsBuy); }},
        {"iceberg without the right", [](OR& r) { r.SetAlgo(oaIceberg); }},
        {"rights given", perms(true)},
        {"iceberg", [](OR& r) { r.SetAlgo(oaIceberg); }},
        {"visible quantity", [](OR& r) { r.SetVisibleQuantity(3); }},
        {"work", [](OR& r) { r.SetAlgo(oaWork); }},
        {"notes", [](OR& r) { r.SetNotes("care"); }},
        {"link", [](OR& r) { r.SetLinkId("W1"); }},
        {"link cleared", [](OR& r) { r.ClearField(OR::orfiLinkId); }},
        {"no advice", [](OR& r) { r.SetRoaNoAdvice(true); }},
        {"advice", [](OR& r) { r.SetRoaNoAdvice(false); }},
        {"manual brokerage", [](OR& r) { r.SetManualBrokerage(25); }},
        {"code not in the schedule", [](OR& r) { r.SetBrokerageCode("ZZZ"); }},
        {"code of the schedule", [](OR& r) { r.SetBrokerageCode("c1"); }},
        {"account without a default code", [](OR& r) { r.SetAccountId("ACC2"); }},
        {"unknown account", [](OR& r) { r.SetAccountId("NEW"); }},
        {"validated again without a change", [](OR& r) { r.ValidateAll(); }},
        {"the account appears with a later change",
         [this](OR& r) {
             // Changes the item's data without any event. The account field stays the same, so a
             // pass over changed fields must still notice that the account has become known when
             // just the quantity moves.
             Item(r.AccountsItem())->AccountCodes["NEW"] = "man";
             r.SetTotalQuantity(21);
         }},
        {"code left out of the schedule",
         [this](OR& r) {
             Item(r.BrokerageScheduleItem())->Schedule = {{"C1", "Standard"}};
             r.SetTotalQuantity(22);
         }},
        {"order givers ready",
         [this](OR& r) {
             // Some kinds of order hold no order givers item, and the step then does nothing for
             // either request.
             if (auto* g = Item(r.OrderGiversItem())) {
                 g->Givers = {"Bob"};
                 g->SetReady();
             }
         }},
        {"a code only the schedule knows",
         [this](OR& r) {
             Item(r.BrokerageScheduleItem())->Schedule = {{"C1", "Standard"}, {"X2", "Extra"}};
             r.SetBrokerageCode("X2");
         }},
        {"the schedule drops the code",
         [this](OR& r) {
             // Takes away the code in use, again without an event. The quantity change must bring
             // out that the code is no longer in the schedule.
             Item(r.BrokerageScheduleItem())->Schedule = {{"C1", "Standard"}};
             r.SetTotalQuantity(23);
         }},
        {"rights taken", perms(false)},
        {"account", [](OR& r) { r.SetAccountId("ACC1"); }},
        {"unknown symbol", [](OR& r) { r.SetSymbolAndSource("NOPE", 3); }},
        {"index option", [](OR& r) { r.SetSymbolAndSource("XJO", 11); }},
        {"other market", [](OR& r) { r.SetMarketId(omkNsx); }},
        {"symbol", [](OR& r) { r.SetSymbolAndSource("BHP", 3); }},
        {"symbol cleared", [](OR& r) { r.ClearField(OR::orfiSymbolAndSource); }},
        {"quantity cleared", [](OR& r) { r.ClearField(OR::orfiTotalQuantity); }},
        {"tax", [](OR& r) { r.SetTax(5); }},
        {"modified flags reset", [](OR& r) { r.ResetModified(); }},
        {"reset", [](OR& r) { r.Reset(); }},
    };
    changes.insert(changes.end(), limitBuy.begin(), limitBuy.end());
    for (const auto& [orderName, load] : orders) {
        const auto order = orderName; // a lambda may not capture a structured binding
        // The permissions are shared by all orders, so each order starts again from the same
        // rights. The work buy alone needs the work order right for its load.
        p.RecordOfAdvice = p.BackOfficeOrderRequestFields = p.SelectBrokerage = p.AsxOrderAlgos = false;
        p.UseWorkOrders = p.WorkOrdersNeedExecInstText = p.ViewWorkOrders = false;
        p.UseWorkOrders = std::string(order) == "work buy";
        OR incremental(Services, Mgr, ScriptedOrderItemDefinitions());
        OR full(Services, Mgr, ScriptedOrderItemDefinitions());
        // This request runs every rule on each pass and is the measure for the other one.
        full.SetIncrementalValidation(false);
        TChanges logOf[2];
        OR* both[2] = {&incremental, &full};
        // The items of both first: the service state they share reaches both.
        for (OR* r : both)
            ItemsReady(*r);
        // Subscribed after the items are ready, so both logs start at the first step.
        for (int i = 0; i < 2; ++i) {
            both[i]->SubscribeValuesChangeEvent(MethodDelegate<&TChanges::Values>(&logOf[i]));
            both[i]->SubscribeBeginChangesEvent(MethodDelegate<&TChanges::Begin>(&logOf[i]));
            both[i]->SubscribeEndChangesEvent(MethodDelegate<&TChanges::End>(&logOf[i]));
        }
        // Applies one change to both requests, delivers what the feeds hold, and then compares
        // refusals, field states, values and events.
        const auto step = [&](const char* name, const TChange& change) {
            std::string refusal[2];
            for (int i = 0; i < 2; ++i) {
                // Many steps are refused on some orders, such as writes to the locked fields of a
                // cancellation. The exception is kept as text, so the other request still gets the
                // change and the two refusals can be compared.
                try {
                    change(*both[i]);
                } catch (const std::exception& e) {
                    refusal[i] = e.what();
                }
            }
            // A newly chosen security has no data yet and gets its first message here. Both
            // requests must hold the same item, so one message serves both.
            if (TSecurity* s = incremental.SecurityItem(); s && s->Status() != TDataItemStatus::Synchronised) {
                ASSERT_EQ(s, full.SecurityItem());
                auto m = std::make_unique<TDataMessage_Security>(NowDateTime());
                m->Assign(siLast, 1.0);
                Raw->Send(s->Id(), std::move(m));
            }
            Pass();
            const std::string context = std::string(order) + ", " + name;
            EXPECT_EQ(refusal[0], refusal[1]) << context;
            for (int f = 0; f < OR::FieldCount; ++f) {
                const auto id = static_cast<OR::TFieldId>(f);
                // Both the state and the value are compared for each field, so a rule that was
                // wrongly skipped shows up even where the field was not part of the step.
                const OR::TFieldState a = incremental.FieldState(id), b = full.FieldState(id);
                EXPECT_TRUE(a == b) << OR::FieldInfos[f].Name << " " << static_cast<int>(a.Status) << "/"
                                    << OR::FieldStatusReasonText(a.Reason) << " against " << static_cast<int>(b.Status)
                                    << "/" << OR::FieldStatusReasonText(b.Reason) << ", " << context;
                EXPECT_TRUE(incremental.Value(id) == full.Value(id)) << OR::FieldInfos[f].Name << ", " << context;
            }
            // Compares the complete history of reports, so an extra, missing or differently
            // grouped report is found, not just a different end state.
            EXPECT_EQ(logOf[0].Calls, logOf[1].Calls) << context;
            EXPECT_EQ(logOf[0].Begins, logOf[1].Begins) << context;
            EXPECT_EQ(logOf[0].Ends, logOf[1].Ends) << context;
        };
        for (const auto& [name, change] : load)
            step(name, change);
        for (const auto& [name, change] : changes)
            step(name, change);
        // Two empty logs would also be equal, so this makes sure that events were reported at all.
        EXPECT_FALSE(logOf[0].Calls.empty()) << order;
    }
}

// An amount rounds to raw units as nearbyint and a cast round it, in every
// rounding mode: halves, signed zeros, subnormals, the edges of exact
// integers and of the range, and random values of every magnitude in range.
TEST(OrderRequestRoundingTest, RawAmountsRoundAsTheLibraryDoesInEveryMode)
{
    // From two52, which is 2^52, doubles have no fractional part. The limit stays below 2^63,
    // about 9.22e18, so the cast to a 64-bit integer is defined for every value used.
    const double two52 = 4503599627370496.0, limit = 9.0e18;
    // The halves test ties: to nearest, 0.5 gives 0 while 1.5 and 2.5 both give 2.
    // 0.49999999999999994 is the double just below 0.5; adding a half to it rounds up to 1, so
    // that shortcut would give 1 where 0 is right.
    std::vector<double> values = {0.0,
                                  0.5,
                                  1.5,
                                  2.5,
                                  0.49999999999999994,
                                  1.0,
                                  7.4999,
                                  123456.5,
                                  two52 - 0.5,
                                  two52 - 1.5,
                                  two52,
                                  two52 + 1,
                                  2 * two52 - 1,
                                  2 * two52 + 2,
                                  std::nextafter(limit, 0.0),
                                  std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::min(),
                                  1e-300};
    // The size is taken before the loop, because the loop appends to the same vector. Going by
    // index stays valid when the vector grows.
    const std::size_t edges = values.size();
    for (std::size_t i = 0; i < edges; ++i)
        values.push_back(-values[i]);
    // A constant seed gives the same values on every run, so a failure can be repeated.
    std::mt19937_64 random(20261220);
    while (values.size() < 2'000'000) {
        // Every bit pattern in range, and as many values near a half.
        const double any = std::bit_cast<double>(random());
        if (std::isfinite(any) && std::fabs(any) < limit)
            values.push_back(any);
        // The shift leaves 44 bits, and subtracting 2^43 centres them on zero. The sum with 0.5 is
        // therefore exact, and the line below picks the closest double just above or just below
        // that half.
        const double half =
            static_cast<double>(static_cast<std::int64_t>(random() >> 20) - (std::int64_t{1} << 43)) + 0.5;
        values.push_back(std::nextafter(half, (random() & 1) ? limit : -limit));
        values.push_back(half);
    }
    // The rounding mode is state of the whole thread, so it is put back after the loop to leave
    // later tests alone. The values were built before any mode was set and are the same in every
    // mode.
    const int before = std::fegetround();
    for (int mode : {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        std::size_t wrong = 0;
        double first = 0;
        for (const double& stored : values) {
            // Reading through volatile forces a real load each time, which keeps the compiler from
            // working the roundings out ahead under a different mode.
            const volatile double& x = stored;
            // nearbyint follows the current mode and gives a whole number, so the cast after it is
            // exact. The counter moves on a mismatch only, and just the first such value is kept.
            if (orderrequest::RoundRaw(x) != static_cast<std::int64_t>(std::nearbyint(x)) && wrong++ == 0)
                first = x;
        }
        // Hexadecimal output shows the failing value exactly, where a decimal one could hide the
        // last bit that matters here.
        EXPECT_EQ(wrong, 0u) << "mode " << mode << ", first " << std::hexfloat << first;
    }
    std::fesetround(before);
}

} // namespace
} // namespace ulmar::test
