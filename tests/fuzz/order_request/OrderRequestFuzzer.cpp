// The order request under any sequence of operations. Every 4 bytes make one:
// byte 0 picks the operation (a setter, a clear, a loader, a step move, a
// change of a linked item or of a right), bytes 1 to 3 its arguments, drawn
// from small palettes around the edges the rules look at. An operation may be
// refused with the engine's exception; after every one the request must be
// consistent: statuses in range, Modified only on a value, Valid the AND of
// the fields, a second validation changing nothing, and a request definition
// built for every valid state.
#include <cstdint>
#include <cstdlib>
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

using namespace ulmar;
using namespace ulmar::test;

namespace {

using OR = TOrderRequest;

// Set before an operation is applied, so a failure names the one that led to it; -1 means none has
// run.
int LastOp = -1;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "order request fuzzer: %s (after operation %d)\n", what, LastOp);
    std::abort();
}

// The services, data manager and feeds that requests run against. Mgr is initialised from
// Services, so Services has to be declared first. The feeds are handed over to Mgr when they are
// registered; Session and Raw only point to them, and Held lists the items the destructor must
// unsubscribe.
struct TWorld {
    TServices Services;
    TDataMgr Mgr{Services, OrderTestItems};
    TScriptedFeed* Session = nullptr;
    TScriptedFeed* Raw = nullptr;
    std::vector<TDataItem*> Held;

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
        Services.SetUserName("fuzz");
        auto& p = Services.Permissions();
        p.AsxEquitiesData = p.AsxEtoData = p.AsxTrading = true;
        for (std::uint8_t s : {5, 6, 18})
            Online(s);
        Symbols(3, {"BHP", "CBA"});
        Symbols(11, {"XJO"});
        Symbols(5, {"XJOZZ9", "BHPZZ9"});
    }
    // Runs while Mgr still exists, since members are destroyed after the destructor body.
    ~TWorld()
    {
        for (TDataItem* i : Held)
            Mgr.UnsubscribeDataItem(*i);
    }
    void Online(std::uint8_t service)
    {
        auto* item = Mgr.SubscribeDataItem(std::make_unique<TDataDefinition_WendrixServiceStatus>(service), false);
        Held.push_back(item);
        State(service == 18 ? *Session : *Raw, item->Id(), true);
    }
    // Sends one service status for an item and lets the manager run before returning. The zone id
    // is looked up from the name, so the two agree.
    void State(TScriptedFeed& feed, std::int64_t id, bool online)
    {
        TExtServiceStatusData s;
        s.Invalid = false;
        s.Online = s.ConnectedOnline = online;
        s.ServiceStatus = gssNormal;
        s.TimezoneName = TTimezones::GetDefaultTimezoneName();
        Services.Timezones().FindByName(s.TimezoneName, s.TimezoneId);
        auto m = std::make_unique<TDataMessage_ExtServiceStatus>(NowDateTime());
        m->SetStateInfo(s);
        feed.Send(id, std::move(m));
        Pass();
    }
    // Subscribes a symbol list and answers it at once. Source 5 differs by its address suffix and
    // a contract size of 100: XJOZZ9 becomes XJOZZ9.OP.CLI there, while BHP from source 3 becomes
    // BHP.EQ.ASX.
    void Symbols(std::uint8_t source, const std::vector<std::string>& symbols)
    {
        auto* list = Mgr.SubscribeDataItem(std::make_unique<TDataDefinition_Symbols>(source), false);
        Held.push_back(list);
        auto m = std::make_unique<TDataMessage_Symbols>(NowDateTime());
        m->Symbols = std::make_unique<TSymbolsDataArray_WendrixOptionWarrant>();
        for (const auto& s : symbols) {
            const int i = m->Symbols->Append(s);
            m->Symbols->SetName(i, s);
            m->Symbols->SetWendrixSecurityName(i, s);
            m->Symbols->SetWendrixSecurityAddress(i, s + (source == 5 ? ".OP.CLI" : ".EQ.ASX"));
            m->Symbols->SetWendrixSecurityType(i, 1);
            if (source == 5)
                m->Symbols->SetContractSize(i, 100);
        }
        m->ReplacementSnapshot = true;
        Raw->Send(list->Id(), std::move(m));
        Pass();
    }
    void Pass() { Mgr.Exercise(NowDateTime()); }
};

// Null when the request has no such item or it is of another kind; the caller has to test.
TScriptedOrderItem* Scripted(TInterfacedDataItem* i) { return dynamic_cast<TScriptedOrderItem*>(i); }

// Chosen by byte modulo 10, so 13 gives ACC2. ACC1 and acc1 differ only in case; ACC1, ACC2, C1
// and MAN also occur in the contents that operation 38 gives the linked items, while NOPE does
// not.
const std::string Texts[] = {"", "ACC1", "acc1", "ACC2", "NOPE", "MAN", "C1", "BHP", "W1", "x"};
// Holds zero, negative and closely spaced prices, and two far out. The last is half the lowest
// 64-bit value: doubling it still fits, multiplying it by 3 overflows.
const std::int64_t Prices[] = {
    0, -10000, 10000, 10005, 1000, 20000, 19950, 125, 150, std::int64_t{1} << 40, -(std::int64_t{1} << 62)};
const std::int32_t Quantities[] = {0, -1, 1, 100, 1000, 2147483647};

std::int64_t PriceOf(std::uint8_t b) { return Prices[b % std::size(Prices)]; }

// Decodes one operation of four bytes, all of which must be readable. A refusal leaves as
// EUlmarConnectionException for the caller to catch, and the request may then still need
// validation. Linked items can be absent, so the operations that change one do nothing without it.
void Apply(TWorld& w, OR& r, const std::uint8_t* op)
{
    const std::uint8_t a = op[1], b = op[2], c = op[3];
    const std::string& text = Texts[a % std::size(Texts)];
    auto& p = w.Services.Permissions();
    // Cases 0 to 42 are listed and 43 falls to the default. A first byte of 82 gives 38, a change
    // of a linked item.
    switch (op[0] % 44) {
        case 0: r.SetRequestType(a % 4); break;
        case 1: r.SetAccountId(text); break;
        case 2: r.SetBrokerageCode(text); break;
        case 3: r.SetLinkId(text); break;
        case 4: r.SetBrokerage(PriceOf(a)); break;
        case 5: r.SetExpireDate(static_cast<double>(static_cast<std::int8_t>(a)) * 1e6); break;
        case 6: r.SetInstructionTime(a); break;
        case 7: r.SetMarketId(a % 4); break;
        // Symbol and source are picked independently, so mismatched pairs come up: a = 2 and b = 2
        // ask for XJOZZ9 at source 3, whose list holds only BHP and CBA.
        case 8: {
            static const std::uint8_t sources[] = {0, 1, 3, 5, 6, 15, 40};
            static const char* const symbols[] = {"BHP", "CBA", "XJOZZ9", "BHPZZ9", "NOPE", ""};
            r.SetSymbolAndSource(symbols[a % 6], sources[b % 7]);
            break;
        }
        case 9: r.SetSrn(text); break;
        case 10: r.SetLocateReqd(a & 1); break;
        case 11: r.SetAlgo(a % 5); break;
        case 12: r.SetVisibleQuantity(Quantities[a % std::size(Quantities)]); break;
        case 13: r.SetNotes(text); break;
        case 14: r.SetOrderType(a % 4); break;
        case 15: r.SetTriggerTypeId(a % 5); break;
        case 16: r.SetPreviewed(a & 1); break;
        case 17: r.SetTotalQuantity(Quantities[a % std::size(Quantities)]); break;
        case 18: r.SetOrigRequestId(text); break;
        case 19: r.SetOrderGivenBy(text); break;
        case 20: r.SetOrderTakenBy(text); break;
        case 21: r.SetLimitValue(PriceOf(a)); break;
        case 22: r.SetTriggerValue(PriceOf(a)); break;
        case 23: r.SetSide(a % 7); break;
        case 24: r.SetRoaNoAdvice(a & 1); break;
        case 25: r.SetRoaNotes(text); break;
        case 26: r.SetSoaRequired(a & 1); break;
        case 27: r.SetRoaMethod(a % 5); break;
        case 28: r.SetRoaJustification(text); break;
        case 29: r.SetRoaDeclarations(static_cast<std::int8_t>(a)); break;
        case 30: r.SetTax(PriceOf(a)); break;
        case 31: r.SetTimeInForce(a % 9); break;
        case 32: r.ClearField(static_cast<OR::TFieldId>(a % OR::FieldCount)); break;
        case 33:
            if (b & 1)
                r.Reset();
            else
                r.ResetModified();
            break;
        // Builds a row in which the bits of a decide which fields are present, then loads it in
        // the way b picks. The same bytes serve several fields: a = 3 sets account ACC2 and symbol
        // BHP. Only the request id and the quantity are in every row.
        case 34: {
            TOrderViewData row;
            if (a & 1)
                row.SetText(TOrderViewData::fAccountId, text);
            if (a & 2) {
                row.SetText(TOrderViewData::fSymbol, "BHP");
                row.Set(TOrderViewData::fSymbolSourceId, std::int64_t{3});
            }
            if (a & 4)
                row.Set(TOrderViewData::fVisibleQuantity, std::int64_t{b % 3});
            if (a & 8)
                row.Set(TOrderViewData::fWork, (b & 4) != 0);
            if (a & 16)
                row.Set(TOrderViewData::fTriggerTypeId, std::int64_t{b % 5});
            if (a & 32)
                row.Set(TOrderViewData::fPrice, PriceOf(c));
            if (a & 64)
                row.Set(TOrderViewData::fOrderType, std::int64_t{c % 3});
            row.SetText(TOrderViewData::fRequestId, "R1");
            row.Set(TOrderViewData::fQuantity, std::int64_t{Quantities[c % std::size(Quantities)]});
            // Remainders 4 and 5 both load a work order, so that loader comes up about twice as
            // often as each of the others.
            switch (b % 6) {
                case 0: r.LoadAmendFromOrderData(row); break;
                case 1: r.LoadCancelFromOrderData(row); break;
                case 2: r.LoadBuyFromOrderData(row); break;
                case 3: r.LoadSellFromOrderData(row); break;
                default: r.LoadFromWorkOrderData(row); break;
            }
            break;
        }
        case 35:
            switch (b % 6) {
                case 0: r.LoadNew(text); break;
                case 1: r.LoadBuy(text); break;
                case 2: r.LoadSell(text); break;
                case 3: r.LoadWorkNew(text); break;
                case 4: r.LoadWorkBuy(text); break;
                default: r.LoadWorkSell(text); break;
            }
            break;
        case 36:
            switch (a % 4) {
                case 0: r.IncLimitValue(); break;
                case 1: r.DecLimitValue(); break;
                case 2: r.IncTriggerValue(); break;
                default: r.DecTriggerValue(); break;
            }
            break;
        case 37:
            if (a & 1)
                r.SetAutoSetAccountDefaultBrokerageCode(b & 1);
            else
                r.SetAutoSetAccountDefaultOrderGivenBy(b & 1);
            break;
        case 38: {
            // A linked item changes: ready or not, with some contents.
            TScriptedOrderItem* items[] = {Scripted(r.AccountsItem()), Scripted(r.BrokerageScheduleItem()),
                                           Scripted(r.RoaDeclarationDefinitionsItem()), Scripted(r.IndexEtoItem()),
                                           Scripted(r.OrderGiversItem())};
            TScriptedOrderItem* item = items[a % 5];
            if (!item)
                break;
            // All the contents are written whichever item was picked. With b = 7, ACC2 has code
            // MAN while the schedule spells it man, there is no calculator and the item is ready.
            item->AccountCodes = {{"ACC1", "C1"}, {"ACC2", b & 2 ? "MAN" : ""}};
            item->Schedule = {{"C1", "Std"}, {b & 4 ? "man" : "X", "Manual"}};
            item->Calculator = b & 8 ? std::function<double(double)>([](double v) { return v / 1000; }) : nullptr;
            item->Givers = {"Bob"};
            item->DefaultDeclarations = c;
            item->IndexSymbols["XJO"] = true;
            // Last, so that anything that reacts to the item becoming ready finds the new
            // contents.
            item->SetReady(b & 1);
            break;
        }
        case 39: {
            // A permission changes; the next change validates against it.
            bool* rights[] = {&p.SelectBrokerage,
                              &p.ViewWorkOrders,
                              &p.UseWorkOrders,
                              &p.RecordOfAdvice,
                              &p.BackOfficeOrderRequestFields,
                              &p.ForceWorkOrder,
                              &p.WorkOrdersNeedExecInstText,
                              &p.StopOrderRequests,
                              &p.AsxOrderAlgos,
                              &p.AsxTrading,
                              &p.AsxTmcTrading};
            *rights[a % std::size(rights)] = b & 1;
            // A plain write to a flag notifies nobody, so the request has to be told to look at
            // the rights again.
            r.ValidateAll();
            break;
        }
        case 40:
            if (TDataItem* s = r.OmsStatusItem())
                w.State(*w.Raw, s->Id(), a & 1);
            break;
        case 41:
            // Without a security there is nothing to send to. The last price is in every message;
            // the low three bits of a add the best sell price, its order type and the indicative
            // price, so a = 5 sends those two prices without the type.
            if (TSecurity* s = r.SecurityItem()) {
                auto m = std::make_unique<TDataMessage_Security>(NowDateTime());
                m->Assign(siLast, 1.0);
                if (a & 1)
                    m->Assign(siBestSellPrice, TCurrency{PriceOf(b)});
                if (a & 2)
                    m->Assign(siBestSellOrderType, std::uint8_t{static_cast<std::uint8_t>(c % 2)});
                if (a & 4)
                    m->Assign(siIndicativePrice, TCurrency{PriceOf(c)});
                w.Raw->Send(s->Id(), std::move(m));
            }
            break;
        case 42: w.Pass(); break;
        default: {
            // A snapshot answers as the request did and refuses every change.
            auto snap = r.CreateSnapshot();
            if (snap->Valid() != r.Valid())
                Fail("a snapshot's Valid differs");
            try {
                // Fail aborts rather than throws, so the handler below can't mistake an accepted
                // change for a refusal.
                snap->SetSide(1);
                Fail("a snapshot took a change");
            } catch (const EUlmarConnectionException&) {
            }
            break;
        }
    }
}

// Expects a request that has been validated. It first reads the states as they stand and only then
// validates again, so a stale state is not put right before it is looked at.
void Check(OR& r)
{
    if (r.NeedsValidate())
        Fail("left needing validation");
    bool all = true;
    for (int f = 0; f < OR::FieldCount; ++f) {
        const auto& s = r.FieldState(static_cast<OR::TFieldId>(f));
        if (static_cast<int>(s.Status) > 4 || static_cast<int>(s.Reason) >= OR::FieldStatusReasonCount)
            Fail("a status or reason out of range");
        if (s.Modified && s.Empty)
            Fail("modified but empty");
        all = all && r.IsFieldValid(static_cast<OR::TFieldId>(f));
    }
    if (all != r.Valid())
        Fail("Valid is not the AND of the fields");
    // Validating again changes nothing: the states follow from the values.
    std::vector<OR::TFieldState> before;
    before.reserve(OR::FieldCount);
    for (int f = 0; f < OR::FieldCount; ++f)
        before.push_back(r.FieldState(static_cast<OR::TFieldId>(f)));
    // Stands outside the caller's try blocks: an exception here is not taken as a refusal but ends
    // the run, since the same values have just validated.
    r.ValidateAll();
    for (int f = 0; f < OR::FieldCount; ++f)
        if (!(before[static_cast<std::size_t>(f)] == r.FieldState(static_cast<OR::TFieldId>(f)))) {
            const auto& b = before[static_cast<std::size_t>(f)];
            const auto& a = r.FieldState(static_cast<OR::TFieldId>(f));
            std::fprintf(stderr, "%s: status %d reason %d, then %d %d\n", OR::FieldInfos[f].Name, int(b.Status),
                         int(b.Reason), int(a.Status), int(a.Reason));
            Fail("a second validation changed a field state");
        }
    // Only a valid request owes a definition; an invalid one is not asked for it. The definition
    // must itself be marked valid and carry at least the request type and the product
    // identification type.
    if (r.Valid()) {
        try {
            auto d = r.CreateOrderResponseDefinition();
            if (!d->Valid || !d->Has(ocRequestType) || !d->Has(ocProductIdentificationType))
                Fail("a valid request built an invalid definition");
        } catch (const EUlmarConnectionException& e) {
            std::fprintf(stderr, "%s\n", e.what());
            Fail("a valid request could not build its definition");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // One world serves every input; only the request is new each time. The world is held by a
    // pointer that is not deleted, so its destructor does not run at exit.
    static TWorld* world = new TWorld;
    OR request(world->Services, world->Mgr, ScriptedOrderItemDefinitions());
    // Leftover bytes short of a full operation are ignored and at most 256 operations run: 10
    // bytes give two, 2000 bytes give 256.
    for (std::size_t at = 0; at + 4 <= size && at < std::size_t{4} * 256; at += 4) {
        LastOp = data[at] % 44;
        try {
            Apply(*world, request, data + at);
        } catch (const EUlmarConnectionException&) {
            // Refused, or a rule's own exception: the request is checked below once validated.
        }
        // A refused operation can leave the request unvalidated, and Check requires a validated
        // one. If validation raises as well, Check is skipped, as it would fail on NeedsValidate.
        if (request.NeedsValidate()) {
            try {
                request.ValidateAll();
            } catch (const EUlmarConnectionException&) {
                continue; // a rule that raises keeps raising until its field changes
            }
        }
        Check(request);
    }
    world->Services.TakeLog();
    auto& p = world->Services.Permissions();
    // Back to the rights the constructor gave, so that those switched by operation 39 do not carry
    // over into the next input.
    p = TPermissions{};
    p.AsxEquitiesData = p.AsxEtoData = p.AsxTrading = true;
    return 0;
}
