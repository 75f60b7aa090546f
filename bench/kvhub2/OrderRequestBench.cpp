// One change of an order request with its full validation (the setter, its
// calculations, every field's rule and the notification) against setting the
// same value in a plain struct and running only the rule the change touches.
// The request is a valid limit buy over scripted items, its price steps
// already checked; both sides alternate the quantity between two values.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "app/kvhub2/engine/OrderRequest.h"
#include "app/kvhub2/items/market/StandardDataItems.h"
#include "app/kvhub2/model/WendrixApiConversions.h"
#include "app/kvhub2/items/core/WendrixServiceStatusDataItem.h"
#include "app/kvhub2/engine/DataMgr.h"
#include "tests/app/kvhub2/support/OrderItemStandIns.h"
#include "tests/app/kvhub2/support/ScriptedFeed.h"

namespace {

using namespace ulmar;
using namespace ulmar::test;
using OR = TOrderRequest;

// Members are destroyed in reverse order, so the manager and the services it was built on must
// stay declared above the request that uses them.
struct TWorld {
    TServices Services;
    TDataMgr Mgr{Services, OrderTestItems};
    // Borrowed pointers: the manager owns the feeds once they are registered, so each pointer is
    // taken before its unique_ptr is moved away. The third feed is registered too, but nothing is
    // sent through it.
    TScriptedFeed* Session = nullptr;
    TScriptedFeed* Raw = nullptr;
    std::vector<TDataItem*> Held;
    std::unique_ptr<OR> Request;

    TWorld()
    {
        for (int id : {1, 2, 3}) {
            auto feed = std::make_unique<TScriptedFeed>(Services, id);
            if (id == 1)
                Session = feed.get();
            else if (id == 2)
                Raw = feed.get();
            Mgr.RegisterFeedSvc(std::move(feed));
        }
        auto& p = Services.Permissions();
        p.AsxEquitiesData = p.AsxTrading = true;
        Online(5, *Raw);
        Online(18, *Session);
        // The one-symbol list has to be delivered before the request names its symbol. The 3 in
        // this definition is the same value that SetSymbolAndSource gets below, so the two must
        // change together.
        auto* list = Mgr.SubscribeDataItem(std::make_unique<TDataDefinition_Symbols>(3), false);
        Held.push_back(list);
        auto m = std::make_unique<TDataMessage_Symbols>(NowDateTime());
        m->Symbols = std::make_unique<TSymbolsDataArray_WendrixOptionWarrant>();
        const int i = m->Symbols->Append("BHP");
        m->Symbols->SetName(i, "BHP");
        m->Symbols->SetWendrixSecurityName(i, "BHP");
        m->Symbols->SetWendrixSecurityAddress(i, "BHP.EQ.ASX");
        m->Symbols->SetWendrixSecurityType(i, 1);
        m->ReplacementSnapshot = true;
        Raw->Send(list->Id(), std::move(m));
        Pass();

        Request = std::make_unique<OR>(Services, Mgr, ScriptedOrderItemDefinitions());
        auto* accounts = dynamic_cast<TScriptedOrderItem*>(Request->AccountsItem());
        // The scripted answers form a chain: ACC1 leads to C1, C1 to the Standard schedule, and
        // the calculator turns an amount of 10,000 into 10.
        accounts->AccountCodes["ACC1"] = "C1";
        accounts->SetReady();
        auto* schedule = dynamic_cast<TScriptedOrderItem*>(Request->BrokerageScheduleItem());
        schedule->Schedule = {{"C1", "Standard"}};
        schedule->Calculator = [](double c) { return c / 1000; };
        schedule->SetReady();
        dynamic_cast<TScriptedOrderItem*>(Request->RoaDeclarationDefinitionsItem())->SetReady();
        dynamic_cast<TScriptedOrderItem*>(Request->IndexEtoItem())->SetReady();
        State(*Raw, Request->OmsStatusItem()->Id());
        // The order matters: the security item's id is asked for only after the symbol is set,
        // because the price message is addressed to that item. The pass then lets the engine take
        // the price in before the order's terms are set.
        Request->LoadBuy("ACC1");
        Request->SetMarketId(omkAsx);
        Request->SetSymbolAndSource("BHP", 3);
        auto s = std::make_unique<TDataMessage_Security>(NowDateTime());
        s->Assign(siLast, 1.0);
        Raw->Send(Request->SecurityItem()->Id(), std::move(s));
        Pass();
        Request->SetOrderType(otLimit);
        Request->SetTriggerTypeId(ttImmediate);
        Request->SetTimeInForce(1);
        Request->SetTotalQuantity(1000);
        Request->SetLimitValue(10000);
        // Checked before any timing, so that the loop starts from a request that passes every
        // rule.
        if (!Request->Valid())
            throw std::runtime_error("the bench's request is not valid");
    }
    ~TWorld()
    {
        // The request goes first, while the manager and the held items still exist. The items
        // subscribed here are then given back one by one.
        Request.reset();
        for (TDataItem* i : Held)
            Mgr.UnsubscribeDataItem(*i);
    }
    void Online(std::uint8_t service, TScriptedFeed& feed)
    {
        auto* item = Mgr.SubscribeDataItem(std::make_unique<TDataDefinition_WendrixServiceStatus>(service), false);
        Held.push_back(item);
        State(feed, item->Id());
    }
    // Sends a normal, online status to one item and runs a pass, so the state has been handed to
    // the engine when this returns. It serves both the items subscribed in Online and the order
    // system's status item, which belongs to the request and so is not in Held.
    void State(TScriptedFeed& feed, std::int64_t id)
    {
        TExtServiceStatusData s;
        s.Invalid = false;
        s.Online = s.ConnectedOnline = true;
        s.ServiceStatus = gssNormal;
        s.TimezoneName = TTimezones::GetDefaultTimezoneName();
        Services.Timezones().FindByName(s.TimezoneName, s.TimezoneId);
        auto m = std::make_unique<TDataMessage_ExtServiceStatus>(NowDateTime());
        m->SetStateInfo(s);
        feed.Send(id, std::move(m));
        Pass();
    }
    void Pass() { Mgr.Exercise(NowDateTime()); }
};

// Counts notifications and ignores their content; the benchmark compares the count with its
// iterations.
struct TFieldsChanged {
    int Calls = 0;
    void Changed(OR*, const OR::TFieldIds&) { ++Calls; }
};

void BM_OrderRequestChange(benchmark::State& state)
{
    TWorld w;
    TFieldsChanged seen;
    // Hooked after the world is built, so the changes made during setup are not counted.
    w.Request->SubscribeValuesChangeEvent(MethodDelegate<&TFieldsChanged::Changed>(&seen));
    // Starts at the quantity the constructor set, so the first iteration already makes a real
    // change, to 1001, and each later one flips it back or forth.
    std::int32_t q = 1000;
    for (auto _ : state) {
        q = q == 1000 ? 1001 : 1000;
        w.Request->SetTotalQuantity(q);
        benchmark::DoNotOptimize(w.Request->Valid());
    }
    // The count must match exactly: a change that notified twice, or not at all, would mean the
    // loop timed something other than one full change per iteration.
    if (!w.Request->Valid() || seen.Calls != static_cast<int>(state.iterations()))
        state.SkipWithError("the request went invalid or missed a notification");
}

// The plain side: the value in a struct and the quantity's own rule.
struct TPlainRequest {
    // These defaults carry the rule past its product and cancel branches. Empty starts true, so
    // the first iteration stores its value whatever TotalQuantity holds.
    bool ProductOk = true;
    bool Cancel = false;
    bool Empty = true;
    std::int32_t TotalQuantity = 0;
    std::uint8_t Status = 0;
    std::uint8_t Reason = 0;
};

void BM_PlainStructAndOneRule(benchmark::State& state)
{
    TPlainRequest r;
    std::int32_t q = 1000;
    for (auto _ : state) {
        q = q == 1000 ? 1001 : 1000;
        // Passing the address out, together with the ClobberMemory below, makes the compiler
        // assume the fields may have changed. Without the pair it could fold the branches away, as
        // the flags are constant here.
        benchmark::DoNotOptimize(&r);
        if (r.Empty || r.TotalQuantity != q) {
            r.TotalQuantity = q;
            r.Empty = false;
        }
        // The first matching branch wins, so the quantity's sign is looked at only for a filled,
        // permitted, non-cancel request. 1000 and 1001 both end at status 4 with reason 0; a
        // quantity of 0 would give status 2 with reason 7.
        if (!r.ProductOk)
            r.Status = 1, r.Reason = 52;
        else if (r.Cancel)
            r.Status = 3, r.Reason = 17;
        else if (r.Empty)
            r.Status = 2, r.Reason = 1;
        else if (r.TotalQuantity > 0)
            r.Status = 4, r.Reason = 0;
        else
            r.Status = 2, r.Reason = 7;
        benchmark::DoNotOptimize(r.Status);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_OrderRequestChange);
BENCHMARK(BM_PlainStructAndOneRule);

} // namespace

BENCHMARK_MAIN();
