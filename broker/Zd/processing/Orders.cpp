// Working orders, requests for quote, aggregate orders with their child
// orders, the market-price recalculation they share, and order history.
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "broker/Zd/common/Log.h"
#include "broker/Zd/processing/StoreInternal.h"

namespace zd {

namespace {

// The first match wins: order type, then link flag, then status. A type 5 order with its link flag
// set therefore gets the colour of type 5, and status 10 shows its own colour just for unlinked
// orders of other types.
std::uint32_t OrderRowColor(std::uint32_t type, std::uint32_t linkFlag, std::uint32_t status)
{
    if (type == 4)
        return 0xA6CAF0;
    if (type == 5)
        return 0xCAA6F0;
    if (linkFlag != 0)
        return 0xA0FFFF;
    if (status != 10)
        return kWindowColour;
    return 0x00F0EA;
}

std::uint32_t RaqRowColor(std::uint32_t status)
{
    return status == 2 ? 0xCAF0A6 : status == 3 ? 0xA0FFFF : kWindowColour;
}

bool IsStopOrLimit(std::uint32_t type) { return type == 2 || type == 3; }

std::int32_t Id(std::uint32_t id) { return static_cast<std::int32_t>(id); }

// The key of a pending history record: minus the request id.
std::int32_t PendingKey(std::int32_t requestId)
{
    // Request 12 is filed under -12, which keeps pending records apart from those filed under
    // positive order ids. The negation is done in 64 bits because the smallest 32-bit value has no
    // positive counterpart in 32 bits.
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(requestId));
}

} // namespace

// ------------------------------------------------------------------ orders

void TProcessingData::ConvertOrder(const ZdIOrder* s, ZdEOrderRecord* t) const
{
    // For callers that do not need the instrument and account found on the way.
    TOrderLinks links;
    ConvertOrder(s, t, links);
}

// Fills the stored form of an order and hands back through links the records it looked up, so that
// AddOrder can link the order without searching again.
void TProcessingData::ConvertOrder(const ZdIOrder* s, ZdEOrderRecord* t, TOrderLinks& links) const
{
    ZdAssert(s != nullptr && t != nullptr, "TProcessingData.ConvertOrder: record not assigned", kStoreUnit);
    t->OrderId = s->OrderId;
    t->OrderRef = s->OrderRef;
    t->AccountId = s->AccountId;
    t->InstrumentId = s->InstrumentId;
    t->OrderType = s->OrderType;
    t->Status = s->Status;
    t->OrderValue1 = s->OrderValue1;
    t->RqLotsQty = s->RqLotsQty;
    t->LotSize = s->LotSize;
    t->Price = s->Price;
    t->Price2 = s->Price2;
    std::memcpy(t->IssueTime, s->IssueTime, sizeof t->IssueTime);
    t->LinkFlag = s->LinkFlag;
    t->ParentOrderId = s->ParentOrderId;
    std::memcpy(t->OrderValues2, s->OrderValues2, sizeof t->OrderValues2);
    t->Side = SideFromByte(s->Side);
    t->OrderFlag = s->OrderFlag;
    t->OrderValue3 = s->OrderValue3;
    t->OrderValue4 = s->OrderValue4;
    // This amount comes from the requested lots as sent, while Amount further down uses the scaled
    // LotsQty. The product is formed in 64 bits: 3 lots of 1000 give 3000.
    t->RequestedAmount = static_cast<double>(static_cast<std::int64_t>(s->RqLotsQty) * s->LotSize);
    t->RowColor = OrderRowColor(s->OrderType, s->LinkFlag, s->Status);
    // One lookup of the instrument for the three uses below.
    ZdEInstrumentRecord* instrument = InstrumentById(Id(s->InstrumentId));
    links.Instrument = instrument;
    TFillLookup* memo = nullptr;
    if (FFillLookups != nullptr) {
        // During a large fill, lookups are remembered in a table indexed by account id modulo its
        // size. With 1024 slots, accounts 5 and 1029 share slot 5 and displace each other, so the
        // entry is compared with both account and instrument before use. An account that was not
        // found is remembered too, as null.
        memo = &(*FFillLookups)[static_cast<std::uint32_t>(s->AccountId) % FFillLookups->size()];
        if (!memo->Valid || memo->AccountId != Id(s->AccountId) || memo->InstrumentId != Id(s->InstrumentId)) {
            ZdEDealerAccountRecord* account = GetAccount(Id(s->AccountId));
            *memo = TFillLookup{
                true,
                Id(s->AccountId),
                Id(s->InstrumentId),
                account,
                account != nullptr ? GetUser(account->TraderId) : nullptr,
                account != nullptr ? HalfSpreadMarkup(instrument, Id(s->InstrumentId), account->TraderId) : 0};
        }
    }
    links.Account = memo != nullptr ? memo->Account : GetAccount(Id(s->AccountId));
    // Set on each path, since the caller's links may be reused and LinkOrder relies on this flag
    // to decide whether a login is still wanted.
    links.TraderFound = false;
    if (const ZdEDealerAccountRecord* account = links.Account) {
        // An account without a known trader leaves the login empty; N/A is kept for orders whose
        // account itself is unknown.
        t->Login.Clear();
        if (const ZdEUserRecord* trader = memo != nullptr ? memo->Trader : GetUser(account->TraderId)) {
            t->Login.Assign(trader->Login);
            links.TraderFound = true;
        }
        t->Markup =
            memo != nullptr ? memo->Markup : HalfSpreadMarkup(instrument, Id(s->InstrumentId), account->TraderId);
    } else {
        t->Login.Assign(u"N/A");
    }
    // The order of these steps counts: Amount needs the scaled lots, and OrderValue needs Amount.
    t->LotsQty = static_cast<std::uint32_t>(ScaleAmount(instrument, true, s->LotsQty));
    t->Amount = static_cast<double>(static_cast<std::int64_t>(t->LotsQty) * t->LotSize);
    // Infinity marks an order without a computed value: an unknown instrument, or one whose
    // subtype is not 0.
    t->OrderValue = instrument != nullptr && instrument->InstrumentSubType == 0
                        ? t->Amount * t->Price
                        : std::numeric_limits<double>::infinity();
}

// The tests read the order's current fields. Callers must therefore subtract before they change or
// delete a record and add after the change; otherwise the totals drift. An order going from
// pending to not pending is taken out under its old state and counted under its new one.
void TProcessingData::AddToCounters(const ZdEOrderRecord* order, int sign)
{
    if (IsOrderPending(order))
        FPendingOrdersCount += sign;
    if (IsOrderWorking(order))
        FInactiveOrdersCount += sign;
}

// Looks up the instrument and account itself, for an order that comes without the links from its
// conversion.
void TProcessingData::LinkOrder(ZdEOrderRecord* o)
{
    FInstrumentStorage.LinkOrder(InstrumentById(Id(o->InstrumentId)), o);
    ZdEDealerAccountRecord* account = GetAccount(Id(o->AccountId));
    FAccountStorage.LinkOrder(account, o);
    if (account != nullptr)
        AssignLoginOrNotionalName(o->Login, account->TraderId);
}

void TProcessingData::LinkOrder(ZdEOrderRecord* o, const TOrderLinks& links)
{
    FInstrumentStorage.LinkOrder(links.Instrument, o);
    FAccountStorage.LinkOrder(links.Account, o);
    // The trader's login is in the order already; without a trader the
    // notional account may name it.
    if (links.Account != nullptr && !links.TraderFound)
        AssignLoginOrNotionalName(o->Login, links.Account->TraderId);
}

// Finds both lists through the ids in the record, so it has to run while the record is still in
// the store and its ids are intact.
void TProcessingData::UnlinkOrder(ZdEOrderRecord* o)
{
    FInstrumentStorage.UnlinkOrder(InstrumentById(Id(o->InstrumentId)), Id(o->OrderId));
    FAccountStorage.UnlinkOrder(GetAccount(Id(o->AccountId)), Id(o->OrderId));
}

void TProcessingData::AddOrder(const ZdIOrder& source, bool recalculate, bool notify)
{
    // The host hears first: what it does then is in the records found below.
    NotifyHost(Id(source.InstrumentId), 1);
    TOrderLinks links;
    // Converted in its slot: the record is not built elsewhere and copied.
    ZdEOrderRecord* o = FOrderStorage.AddWritten([&](ZdEOrderRecord* t) { ConvertOrder(&source, t, links); });
    // Linking takes the address of the stored record, so it follows the insertion. The counters
    // follow the conversion because they depend on the converted status.
    LinkOrder(o, links);
    AddToCounters(o, 1);
    if (recalculate)
        RecalculateOrder(o, links.Instrument, true, false);
    if (notify)
        Notify(nlOrders, Id(o->OrderId), ckAdded);
}

// Takes the order out of the lists and counters, tells the listeners and frees the record last. An
// unknown id does nothing, so callers need not check first.
void TProcessingData::DeleteOrder(std::int32_t orderId, bool notify)
{
    ZdEOrderRecord* o = GetOrder(orderId);
    if (o == nullptr)
        return;
    NotifyHost(Id(o->InstrumentId), 0); // the order stops using the instrument
    UnlinkOrder(o);
    o->Login.Clear();
    // Done while the fields the counters test are still there.
    AddToCounters(o, -1);
    // Sent before the deletion, so a listener can still look the order up by id, although it is
    // already unlinked and its login is empty.
    if (notify)
        Notify(nlOrders, orderId, ckDeleted);
    FOrderStorage.Delete(orderId); // also takes it out of its parent's group
}

void TProcessingData::FillOrders(const ZdIOrder* records, std::int32_t count)
{
    WithoutChangeEvents(FOrderStorage, [&] {
        // Only orders new to the store are linked below, each once: lists that
        // start empty are appended to without looking for earlier nodes. The
        // room made is capped: it is a reservation, not a limit.
        const std::size_t expected =
            records != nullptr && count > 0 ? std::min<std::size_t>(static_cast<std::size_t>(count), 1u << 22) : 0;
        TFillScope<TIntRM> instrumentLists(FInstrumentStorage.OrdersRM(), expected);
        TFillScope<TIntRM> accountLists(FAccountStorage.OrdersRM(), expected);
        // Without a host nothing runs between the orders but their own
        // storing; a large fill looks each account up once.
        std::vector<TFillLookup> lookups;
        // The member points at a local vector, so it must be reset when the block ends, also
        // through an exception. Being declared after the vector, this object is destroyed before
        // it.
        struct TUse {
            std::vector<TFillLookup>*& Table;
            ~TUse() { Table = nullptr; }
        } use{FFillLookups};
        // Remembered lookups are valid just as long as accounts, users and markups stay unchanged,
        // which a listening host could break. Below 256 orders the table is not set up, and
        // conversions look things up directly.
        if (!HostListens() && expected >= 256) {
            lookups.resize(1024);
            FFillLookups = &lookups;
        }
        for (std::int32_t i = 0; records != nullptr && i < count; ++i) {
            const ZdIOrder& r = records[i];
            bool added = false;
            // Also reports through added whether the id is new to the map, which saves the search
            // in the store for new orders.
            if (!FOrderIdToVersionMap.SetVersion(Id(r.OrderId), r.Version, added)) {
                LogMessage(Fmt("Missing order. Id: %d; Version: %d", Id(r.OrderId), r.Version));
                // The log's receiver may have changed what they hold.
                std::fill(lookups.begin(), lookups.end(), TFillLookup{});
                continue;
            }
            // Every stored order has its id in the version map (the two are
            // emptied together), so an id new to the map is new to the store.
            if (ZdEOrderRecord* o = added ? nullptr : GetOrder(Id(r.OrderId))) {
                // The order is taken out of the counters and its group under its old values,
                // converted, and put back under the new ones. ConvertOrder may change the status
                // and the parent id, so neither half can be left out.
                AddToCounters(o, -1);
                FOrderStorage.UpdateGroup(Id(o->OrderId), true);
                ConvertOrder(&r, o);
                FOrderStorage.UpdateGroup(Id(o->OrderId), false);
                AddToCounters(o, 1);
            } else {
                // No market price is worked out and no notice sent per order; the single reload
                // notice at the end covers the whole fill.
                AddOrder(r, false, false);
            }
        }
    });
    Notify(nlOrders, 0, ckReloaded);
}

// Applies one order update: version check, history, then deletion, change in place or insertion.
// Type 5 follows its own status rules; the other types share the rest.
void TProcessingData::UpdateOrder(const ZdIOrder* r)
{
    if (r == nullptr)
        return;
    const std::int32_t id = Id(r->OrderId);
    if (!FOrderIdToVersionMap.SetVersion(id, r->Version)) {
        LogMessage(Fmt("Missing order. Id: %d; Version: %d", id, r->Version));
        return;
    }
    // History is written before the status is examined, so an update that ends the order is
    // recorded as well.
    OHFromOrder(r);
    ZdEOrderRecord* stored = GetOrder(id);
    ZdEInstrumentRecord* instrument = InstrumentById(Id(r->InstrumentId));
    // Must be paired with reattach. Between the two, the order is missing from the counters and
    // its group, which is where ConvertOrder may change the fields they depend on.
    auto refresh = [&](ZdEOrderRecord* o) {
        FOrderStorage.UpdateGroup(id, true);
        AddToCounters(o, -1);
        ConvertOrder(r, o);
    };
    auto reattach = [&](ZdEOrderRecord* o) {
        FOrderStorage.UpdateGroup(id, false);
        AddToCounters(o, 1);
    };
    auto addNew = [&] { AddOrder(*r, true, true); };
    if (r->OrderType == 5) {
        // An order of type 5 lives in status 1 or 2. Any other status deletes it, or does nothing
        // if it is not stored.
        if (r->Status != 1 && r->Status != 2) {
            DeleteOrder(id, true);
        } else if (stored != nullptr) {
            std::uint32_t oldStatus = stored->Status;
            refresh(stored);
            RecalculateOrder(stored, instrument, false, false);
            reattach(stored);
            // A move between status 1 and 2 is reported as an activation; an update that keeps the
            // status is a plain change.
            Notify(nlOrders, id, stored->Status != oldStatus ? ckOrderActivated : ckChanged);
        } else {
            addNew();
        }
        return;
    }
    // These statuses end an order of the other types: 3 to 9 and 13. An order in status 10 goes on
    // to be stored.
    if ((r->Status >= 3 && r->Status <= 9) || r->Status == 13) {
        if (stored != nullptr)
            DeleteOrder(id, true);
        return;
    }
    if (stored == nullptr) {
        addNew();
        return;
    }
    // Read before refresh, which overwrites the status. The choice of notice below depends on the
    // old value.
    std::uint32_t oldStatus = stored->Status;
    refresh(stored);
    reattach(stored);
    // For a stop or limit order, 1 to 2 is reported as ckOrderWorking and 2 to 2 as ckChanged.
    if (IsStopOrLimit(stored->OrderType) && stored->Status == 2) {
        if (oldStatus == 1) {
            Notify(nlOrders, id, ckOrderWorking);
        } else if (oldStatus == 2) {
            Notify(nlOrders, id, ckChanged);
        }
    } else {
        // A stop or limit order in status 1 is reported as activated whatever its status was
        // before; other types are reported as changed.
        Notify(nlOrders, id, IsStopOrLimit(stored->OrderType) && stored->Status == 1 ? ckOrderActivated : ckChanged);
    }
}

void TProcessingData::SetOrderProcessing(ZdEOrderRecord* order, bool processing)
{
    if (order == nullptr)
        return;
    if (processing) {
        order->Processing = 1;
        order->RowColor = 0xFF000000;
        order->FontColor = 0x808080;
    } else {
        order->FontColor = 0;
        order->Processing = 0;
        // The normal colour is derived afresh from the order's fields, so nothing needs to be
        // remembered while the order is shown as processing.
        order->RowColor = OrderRowColor(order->OrderType, order->LinkFlag, order->Status);
    }
}

bool TProcessingData::OrderFromSpecialGroup(const ZdEOrderRecord* order) const
{
    // A group id of 0 means that no special group is configured.
    if (order == nullptr || FProperties->SpecialGroupId == 0)
        return false;
    const ZdEDealerAccountRecord* account = GetAccount(Id(order->AccountId));
    const ZdEUserRecord* trader = account != nullptr ? GetUser(account->TraderId) : nullptr;
    if (trader == nullptr || trader->GroupIds == nullptr)
        return false;
    for (std::int32_t i = 0; i < trader->GroupCount; ++i) {
        if (trader->GroupIds[i] == FProperties->SpecialGroupId)
            return true;
    }
    return false;
}

bool TProcessingData::OrderHasCustomMatchTicket(std::int32_t orderId) const
{
    const ZdEOrderRecord* order = GetOrder(orderId);
    const ZdEInstrumentRecord* instrument = order != nullptr ? InstrumentById(Id(order->InstrumentId)) : nullptr;
    if (instrument == nullptr || (order->Side != 1 && order->Side != 2))
        return false;
    // Turns the side into a sign, so one product tests for an opposite ticket. For side 1 and an
    // order amount of 3000, a ticket of -5000 matches, as 5000 exceeds 3000 and the product is
    // negative. A ticket of -3000 fails because the size must be strictly larger, and +5000 fails
    // on the sign.
    const std::int64_t direction = order->Side == 1 ? 1 : -1;
    for (const TIntRMNode* n = instrument->Tickets; n != nullptr; n = n->Next) {
        const auto* t = static_cast<const ZdETicketRecord*>(n->Record);
        if (t->AccountId != Id(order->AccountId) || t->InstrumentId != Id(order->InstrumentId))
            continue;
        if (static_cast<double>(t->Amount < 0 ? -t->Amount : t->Amount) > order->Amount && t->Amount * direction < 0) {
            return true;
        }
    }
    return false;
}

void TProcessingData::DeleteAllITX()
{
    // The ids are collected first because DeleteOrder removes records from the very store being
    // walked. It also looks each id up again, so an order that has gone meanwhile is skipped.
    std::vector<std::int32_t> ids;
    FOrderStorage.ForEach([&](const ZdEOrderRecord* o) {
        if (o->OrderType == 5 && o->Status == 2)
            ids.push_back(Id(o->OrderId));
    });
    for (std::int32_t id : ids)
        DeleteOrder(id, true);
}

void TProcessingData::DeleteUserITX(std::int32_t userId)
{
    const ZdEUserRecord* user = GetUser(userId);
    if (user == nullptr)
        return;
    std::vector<std::int32_t> ids;
    FOrderStorage.ForEach([&](const ZdEOrderRecord* o) {
        // The same two-step deletion as in DeleteAllITX, narrowed to accounts of this user. An
        // unknown user deletes nothing.
        if (o->OrderType == 5 && o->Status == 2 && AccountOfUser(Id(o->AccountId), user))
            ids.push_back(Id(o->OrderId));
    });
    for (std::int32_t id : ids)
        DeleteOrder(id, true);
}

// ------------------------------------------------------- market price

template <class TRecord>
bool TProcessingData::RecalculateMarketPrice(TRecord* r, std::int64_t id, const ZdEInstrumentRecord* instrument,
                                             bool recompute, const char* what, const char* idName)
{
    if (r == nullptr || instrument == nullptr) {
        // The message takes the instrument id from whichever of the two records is there, or 0 if
        // both are missing. False tells the callers to send no notice, so they never touch a null
        // record.
        std::int64_t instrumentId = r != nullptr            ? r->InstrumentId
                                    : instrument != nullptr ? instrument->InstrumentId
                                                            : 0;
        LogCannotRecalculate(what, idName, r != nullptr, id, r != nullptr || instrument != nullptr, instrumentId,
                             "order not assigned", r == nullptr, instrument == nullptr);
        return false;
    }
    // The markup goes in through a local and is written back, so whatever the price calculation
    // leaves in it becomes the record's markup.
    double markup = r->Markup;
    r->MarketPrice = RecalculatePrice(markup, Id(r->AccountId), instrument, recompute, r->Side);
    r->Markup = markup;
    return true;
}

void TProcessingData::RecalculateOrder(ZdEOrderRecord* o, const ZdEInstrumentRecord* instrument, bool recompute,
                                       bool notify)
{
    // The recalculation stands to the left of the test on notify and so runs either way. With the
    // two swapped, a silent call would compute nothing.
    if (RecalculateMarketPrice(o, o != nullptr ? o->OrderId : 0, instrument, recompute, "order", "OrderId") && notify) {
        Notify(nlOrders, Id(o->OrderId), ckChanged);
    }
}

void TProcessingData::RecalculateAggregateOrder(ZdEAggregateOrderRecord* o, const ZdEInstrumentRecord* instrument,
                                                bool recompute, bool notify)
{
    if (RecalculateMarketPrice(o, o != nullptr ? o->AggregateOrderId : 0, instrument, recompute, "aggregate order",
                               "OrderId") &&
        notify) {
        Notify(nlAggregateOrders, Id(o->AggregateOrderId), ckChanged);
    }
}

void TProcessingData::RecalculateRaq(ZdERaqRecord* r, const ZdEInstrumentRecord* instrument, bool recompute,
                                     bool notify)
{
    if (RecalculateMarketPrice(r, r != nullptr ? r->RaqId : 0, instrument, recompute, "raq", "RfqId") && notify) {
        Notify(nlRaqs, Id(r->RaqId), ckChanged);
    }
}

namespace {

// The checks of a per-instrument step, caught and logged at once: without an
// instrument the step stops, without the id set it goes on.
bool CheckStep(const char* step, const void* instrument, const void* users)
{
    try {
        ZdAssert(instrument != nullptr, (std::string("TProcessingData.") + step + ": PIR not assigned").c_str(),
                 kStoreUnit);
    } catch (const EAssertionFailed& e) {
        LogError(e.what());
        return false;
    }
    try {
        ZdAssert(users != nullptr, (std::string("TProcessingData.") + step + ": UsersToRefresh not assigned").c_str(),
                 kStoreUnit);
    } catch (const EAssertionFailed& e) {
        LogError(e.what());
    }
    return true;
}

} // namespace

// Shared walk over one of an instrument's lists: head picks the list and recalculate handles each
// node's record. One notice at the end covers the list, and an empty list sends none.
template <class FHead, class FRecalculate>
void TProcessingData::RecalculateInstrumentList(TRecalcParams* params, const char* step, FHead head,
                                                FRecalculate recalculate, TNotifyList list)
{
    if (params == nullptr || !CheckStep(step, params->PIR, params->UsersToRefresh))
        return;
    TIntRMNode* first = head(params->PIR);
    if (first == nullptr)
        return;
    for (TIntRMNode* n = first; n != nullptr; n = n->Next)
        recalculate(n->Record, params->PIR);
    Notify(list, 0, ckChanged);
}

// The inner call has notify off because the walk sends its own notice. The two methods that follow
// differ just in the list, the record type and the notice list.
void TProcessingData::DoRecalculateOrders(TRecalcParams* params)
{
    RecalculateInstrumentList(
        params, "DoRecalculateOrders", [](ZdEInstrumentRecord* i) { return i->Orders; },
        [this](void* r, ZdEInstrumentRecord* i) { RecalculateOrder(static_cast<ZdEOrderRecord*>(r), i, false, false); },
        nlOrders);
}

void TProcessingData::DoRecalculateAggregateOrders(TRecalcParams* params)
{
    RecalculateInstrumentList(
        params, "DoRecalculateAggregateOrders", [](ZdEInstrumentRecord* i) { return i->AggregateOrders; },
        [this](void* r, ZdEInstrumentRecord* i) {
            RecalculateAggregateOrder(static_cast<ZdEAggregateOrderRecord*>(r), i, false, false);
        },
        nlAggregateOrders);
}

void TProcessingData::DoRecalculateRaqs(TRecalcParams* params)
{
    RecalculateInstrumentList(
        params, "DoRecalculateRaqs", [](ZdEInstrumentRecord* i) { return i->Raqs; },
        [this](void* r, ZdEInstrumentRecord* i) { RecalculateRaq(static_cast<ZdERaqRecord*>(r), i, false, false); },
        nlRaqs);
}

void TProcessingData::RecalculateAllOrders(bool recompute)
{
    // Here the instrument is looked up per order. An order whose instrument is unknown is logged
    // and keeps its old price, and the walk goes on.
    FOrderStorage.ForEach(
        [&](ZdEOrderRecord* o) { RecalculateOrder(o, InstrumentById(Id(o->InstrumentId)), recompute, false); });
    Notify(nlOrders, 0, ckChanged);
}

void TProcessingData::RecalculateAllAggregateOrders(bool recompute)
{
    FAggregateOrderStorage.ForEach([&](ZdEAggregateOrderRecord* o) {
        RecalculateAggregateOrder(o, InstrumentById(Id(o->InstrumentId)), recompute, false);
    });
    Notify(nlAggregateOrders, 0, ckChanged);
}

void TProcessingData::RecalculateAllRaqs(bool recompute)
{
    FRaqStorage.ForEach(
        [&](ZdERaqRecord* r) { RecalculateRaq(r, InstrumentById(Id(r->InstrumentId)), recompute, false); });
    Notify(nlRaqs, 0, ckChanged);
}

// --------------------------------------------------- requests for quote

void TProcessingData::OnRaqChange(std::uint8_t* record, std::uint8_t kind)
{
    // The bytes must be a ZdERaqRecord; the storage hands over its records untyped.
    Notify(nlRaqs, Id(reinterpret_cast<const ZdERaqRecord*>(record)->RaqId), kind);
}

void TProcessingData::ConvertRaq(const ZdIRaq* s, ZdERaqRecord* t) const
{
    // The ids used later for linking arrive with this block and are not assigned below, so both
    // types must keep the same first 40 bytes.
    std::memcpy(t, s, 40); // the ten words from the id to the expiry time
    t->LotsQty = static_cast<std::uint32_t>(ScaleAmount(Id(s->InstrumentId), true, s->LotsQty));
    t->LotSize = s->LotSize;
    t->RaqValue1 = s->RaqValue1;
    t->RaqValue2 = s->RaqValue2;
    t->Side = SideFromByte(s->Side);
    if (const ZdEDealerAccountRecord* account = GetAccount(Id(s->AccountId))) {
        t->Login.Clear();
        if (const ZdEUserRecord* trader = GetUser(account->TraderId))
            t->Login.Assign(trader->Login.Str());
    } else {
        t->Login.Assign(u"N/A");
    }
    t->RowColor = RaqRowColor(s->Status);
}

void TProcessingData::AddRaq(const ZdERaqRecord& record, bool notify)
{
    ZdERaqRecord* r = FRaqStorage.Add(record);
    ZdEInstrumentRecord* instrument = InstrumentById(Id(r->InstrumentId));
    ZdEDealerAccountRecord* account = GetAccount(Id(r->AccountId));
    // The lists hold the stored record, hence the links after Add and not to the caller's copy.
    FInstrumentStorage.LinkRaq(instrument, r);
    FAccountStorage.LinkRaq(account, r);
    if (account != nullptr)
        r->Login.Assign(LoginOf(account->TraderId));
    NotifyHost(Id(r->InstrumentId), 1);
    // Tested here because RecalculateRaq would log a missing instrument as an error.
    if (instrument != nullptr)
        RecalculateRaq(r, instrument, true, false);
    if (notify)
        Notify(nlRaqs, Id(r->RaqId), ckAdded);
}

void TProcessingData::DeleteRaq(std::int32_t raqId, bool notify)
{
    ZdERaqRecord* r = GetRAQ(raqId);
    if (r == nullptr)
        return;
    // Both unlink calls and the host notice read the record's ids, so the deletion comes last.
    // Listeners are told while the record can still be found.
    FInstrumentStorage.UnlinkRaq(InstrumentById(Id(r->InstrumentId)), raqId);
    FAccountStorage.UnlinkRaq(GetAccount(Id(r->AccountId)), raqId);
    r->Login.Clear();
    NotifyHost(Id(r->InstrumentId), 0);
    if (notify)
        Notify(nlRaqs, raqId, ckDeleted);
    FRaqStorage.Delete(raqId);
}

void TProcessingData::FillRaqs(const ZdIRaq* records, std::int32_t count)
{
    WithoutChangeEvents(FRaqStorage, [&] {
        for (std::int32_t i = 0; records != nullptr && i < count; ++i) {
            // A request already stored is left exactly as it is, and a repeated id in the input is
            // taken once. Changes to known requests come in through UpdateRaq.
            if (GetRAQ(Id(records[i].RaqId)) != nullptr)
                continue;
            ZdERaqRecord fresh{};
            ConvertRaq(&records[i], &fresh);
            AddRaq(fresh, false);
        }
    });
    Notify(nlRaqs, 0, ckReloaded);
}

void TProcessingData::UpdateRaq(const ZdIRaq* record)
{
    if (record == nullptr)
        return;
    // A request lives in status 1 to 3. Outside that range a stored one is deleted and an unknown
    // one ignored.
    const bool live = record->Status >= 1 && record->Status <= 3;
    if (ZdERaqRecord* stored = GetRAQ(Id(record->RaqId))) {
        if (live) {
            ConvertRaq(record, stored);
            Notify(nlRaqs, Id(record->RaqId), ckChanged);
        } else {
            DeleteRaq(Id(record->RaqId), true);
        }
    } else if (live) {
        ZdERaqRecord fresh{};
        ConvertRaq(record, &fresh);
        AddRaq(fresh, true);
    }
}

// ------------------------------------------------------ aggregate orders

void TProcessingData::ConvertAggregateOrder(const ZdIAggregateOrder* s, ZdEAggregateOrderRecord* t)
{
    t->AggregateOrderId = s->AggregateOrderId;
    t->AccountId = s->AccountId;
    t->Status = s->Status;
    t->OrderType = s->OrderType;
    std::memcpy(t->IssueTime, s->IssueTime, sizeof t->IssueTime);
    t->LotsQty = s->LotsQty;
    std::memcpy(t->Text.Bytes, s->Text.Bytes, sizeof t->Text.Bytes);
    t->Side = SideFromByte(s->Side);
    t->InstrumentId = s->InstrumentId;
    t->Price = s->Price;
    t->Price2 = s->Price2;
    t->AggValue1 = s->AggValue1;
    t->AggFlag = s->AggFlag;
    t->AggValue2 = s->AggValue2;
    t->AggValue3 = s->AggValue3;
    t->AggValue4 = s->AggValue4;
    // The old children go first; otherwise converting into a record that already has some would
    // append the new ones to them.
    if (t->Children != nullptr)
        FAggregateOrderStorage.DeleteChildren(t);
    for (std::int32_t i = 0; s->Children != nullptr && i < s->ChildCount; ++i) {
        ZdEOrderRecord child{};
        ConvertOrder(&s->Children[i], &child);
        // Children are kept in the aggregate order's own list. They do not enter the order store,
        // the counters or the lists of instruments and accounts.
        FAggregateOrderStorage.AddChild(t, child);
    }
}

void TProcessingData::AddAggregateOrder(const ZdIAggregateOrder* source, bool notify)
{
    // Stored first: the child list's head lives in the stored record.
    ZdEAggregateOrderRecord fresh{};
    fresh.AggregateOrderId = source->AggregateOrderId; // the key, filed on adding
    ZdEAggregateOrderRecord* a = FAggregateOrderStorage.Add(fresh);
    ConvertAggregateOrder(source, a);
    ZdEInstrumentRecord* instrument = InstrumentById(Id(a->InstrumentId));
    FInstrumentStorage.LinkAggregateOrder(instrument, a);
    FAccountStorage.LinkAggregateOrder(GetAccount(Id(a->AccountId)), a);
    NotifyHost(Id(a->InstrumentId), 1);
    if (instrument != nullptr)
        RecalculateAggregateOrder(a, instrument, true, false);
    if (notify)
        Notify(nlAggregateOrders, Id(a->AggregateOrderId), ckAdded);
}

void TProcessingData::DeleteAggregateOrder(std::int32_t id, bool notify)
{
    ZdEAggregateOrderRecord* a = GetAggregateOrder(id);
    if (a == nullptr)
        return;
    // The same order as for a single order: unlink by the ids in the record, tell the listeners,
    // then delete.
    FInstrumentStorage.UnlinkAggregateOrder(InstrumentById(Id(a->InstrumentId)), id);
    FAccountStorage.UnlinkAggregateOrder(GetAccount(Id(a->AccountId)), id);
    NotifyHost(Id(a->InstrumentId), 0);
    if (notify)
        Notify(nlAggregateOrders, id, ckDeleted);
    FAggregateOrderStorage.Delete(id);
}

void TProcessingData::UpdateAggregateOrder(const ZdIAggregateOrder* record, bool notify, bool withHistory)
{
    if (record == nullptr)
        return;
    // An aggregate order is replaced, not changed in place, which rebuilds its links and children.
    // Listeners therefore see a deletion followed by an addition.
    DeleteAggregateOrder(Id(record->AggregateOrderId), notify);
    // Written before the status check, so the update that ends an order still reaches the history.
    if (withHistory)
        OHFromAggregateOrder(record);
    // Statuses 6 to 9 and 12 end the order: it has been deleted above and is not added again.
    switch (record->Status) {
        case 6:
        case 7:
        case 8:
        case 9:
        case 12: return;
        default: AddAggregateOrder(record, notify);
    }
}

void TProcessingData::FillAggregateOrders(const ZdIAggregateOrder* records, std::int32_t count)
{
    // A full replacement. The host is released from each old order and the links are cut while the
    // records still exist; the store is cleared after that.
    FAggregateOrderStorage.ForEach([this](ZdEAggregateOrderRecord* a) {
        NotifyHost(Id(a->InstrumentId), 0);
        // The accounts' lists point at the records about to go.
        FAccountStorage.UnlinkAggregateOrder(GetAccount(Id(a->AccountId)), Id(a->AggregateOrderId));
    });
    FInstrumentStorage.ClearAggregateOrderLinks();
    FAggregateOrderStorage.Clear();
    FAggregateOrderStorage.BeginUpdate();
    for (std::int32_t i = 0; records != nullptr && i < count; ++i)
        UpdateAggregateOrder(&records[i], false, false);
    FAggregateOrderStorage.EndUpdate();
    Notify(nlAggregateOrders, 0, ckReloaded);
}

// ---------------------------------------------------------- order history

template <class Rec, class Fill>
void TProcessingData::SaveHistory(std::int32_t key, Fill fill)
{
    // A known key is filled in place, so fields that fill does not write keep their values.
    if (ZdEOHRecord* h = FOHStorage->Find(key)) {
        fill(h);
        Notify(nlOrderHistory, key, ckChanged);
        return;
    }
    ZdEOHRecord fresh{};
    fill(&fresh);
    // Set after fill, so the key the record is filed under holds whatever fill has written.
    fresh.OHKey = key;
    FOHStorage->Add(fresh);
    Notify(nlOrderHistory, key, ckAdded);
}

void TProcessingData::OHFromOrder(const ZdIOrder* order)
{
    // The history store is optional; without it the history methods do nothing.
    if (!FOHStorage || order == nullptr)
        return;
    SaveHistory<ZdIOrder>(Id(order->OrderId), [&](ZdEOHRecord* h) { OrderToHistory(h, order); });
}

void TProcessingData::OHFromAggregateOrder(const ZdIAggregateOrder* order)
{
    if (!FOHStorage || order == nullptr)
        return;
    SaveHistory<ZdIAggregateOrder>(Id(order->AggregateOrderId),
                                   [&](ZdEOHRecord* h) { AggregateOrderToHistory(h, order); });
}

void TProcessingData::CreateOHRecord(const ZdIOHRequest* request)
{
    // A request id of 0 is refused: its negation is 0 as well, so it would give no distinct
    // pending key.
    if (!FOHStorage || request == nullptr || request->RequestId == 0)
        return;
    SaveHistory<ZdIOHRequest>(PendingKey(Id(request->RequestId)), [&](ZdEOHRecord* h) {
        HistoryFromInput(h, request);
        // Set after the input is copied. State -1 marks a request without an answer; UpdateOHState
        // moves it to -2 or -3.
        h->OHState = -1;
    });
}

void TProcessingData::UpdateOHState(std::int32_t requestId, std::int32_t orderId, std::int32_t value1,
                                    std::int32_t value2)
{
    if (!FOHStorage)
        return;
    const std::int32_t pendingKey = PendingKey(requestId);
    ZdEOHRecord* pending = FOHStorage->Find(pendingKey);
    ZdEOHRecord* forOrder = FOHStorage->Find(orderId);
    // The order's own record may already exist, written by OHFromOrder when the order update came
    // before this answer. The pending record is then superseded and removed, and the result goes
    // to the order's record.
    if (forOrder != nullptr) {
        if (pending != nullptr) {
            Notify(nlOrderHistory, pendingKey, ckDeleted);
            FOHStorage->Delete(pendingKey);
        }
        forOrder->ResultValue1 = static_cast<std::uint32_t>(value1);
        forOrder->ResultValue2 = static_cast<std::uint32_t>(value2);
        Notify(nlOrderHistory, orderId, ckChanged);
        return;
    }
    if (pending == nullptr)
        return;
    // No order came of the request: the record stays under its pending key with the result values
    // and state -2.
    if (orderId == 0) {
        pending->ResultValue1 = static_cast<std::uint32_t>(value1);
        pending->ResultValue2 = static_cast<std::uint32_t>(value2);
        pending->OHState = -2;
        Notify(nlOrderHistory, pendingKey, ckChanged);
        return;
    }
    // Copied by value before the deletion, because pending points into the store. For request 12
    // and order 340, the record under -12 is deleted and its copy is filed under 340 with state
    // -3, so listeners see one deletion and one addition.
    ZdEOHRecord copy = *pending;
    Notify(nlOrderHistory, pendingKey, ckDeleted);
    FOHStorage->Delete(pendingKey);
    copy.OHKey = orderId;
    copy.OrderId = static_cast<std::uint32_t>(orderId);
    copy.OHState = -3;
    FOHStorage->Add(copy);
    Notify(nlOrderHistory, orderId, ckAdded);
}

void TProcessingData::ClearOH()
{
    if (!FOHStorage)
        return;
    FOHStorage->Clear();
    Notify(nlOrderHistory, -1, ckReloaded);
}

ZdEOHRecord* TProcessingData::GetOHByRequestId(std::int32_t requestId) const
{
    if (!FOHStorage)
        return nullptr;
    // Searches by the field, not by key, because a record moves from its pending key to the order
    // id once the order is known. This takes a walk through the store.
    return FOHStorage->FindFirst([&](const ZdEOHRecord* h) { return Id(h->RequestId) == requestId; });
}

} // namespace zd
