#include "app/kvhub2/items/market/DepthDataItem.h"

#include <algorithm>

#include "app/kvhub2/items/orders/OmsDataItems.h"

namespace ulmar {

namespace {

constexpr const char* DepthDataItemUnit = "Tessaron.Ulmar.Connection.Depth";

int Kind(std::uint8_t orderType) { return orderType == otLimit ? 1 : 0; }

int CompareKey(std::uint8_t typeA, std::int64_t priceA, std::uint8_t typeB, std::int64_t priceB)
{
    if (Kind(typeA) != Kind(typeB))
        return Kind(typeA) - Kind(typeB);
    return priceA < priceB ? -1 : (priceA > priceB ? 1 : 0);
}

std::string OutOfRange(const char* what, int idx, int count, const std::string& code)
{
    return std::string(what) + ": Position of Order in Market [" + std::to_string(idx) + "] is Out of Range (0 - " +
           std::to_string(count) + ") Code: " + code;
}

} // namespace

TDepthOrderRec DepthOrderRecOf(const TDataMessage_Depth& message, int i)
{
    const TBuySellOrderRec& r = message.Order(i);
    const TBuySellOrderExtraRec& x = message.Extra(i);
    TDepthOrderRec out;
    if (x.Has(bofOrderId))
        out.MarketOrderId = static_cast<std::uint64_t>(r.OrderId);
    out.OrderType = r.PriceDefined ? otLimit : otMarket;
    if (x.Has(bofPosition))
        out.PositionOfOrderInMarket = r.Position;
    if (x.Has(bofBrokerNumber))
        out.BrokerId = r.BrokerNumber;
    if (x.Has(bofQuantity))
        out.Quantity = r.Quantity;
    if (x.Has(bofUndisclosedQuantity))
        out.UndisclosedQuantity = r.UndisclosedQuantity;
    if (x.Has(bofPrice))
        out.Price = r.Price.Scaled;
    out.XRef = r.CrossReference;
    out.Attributes = r.Attributes;
    return out;
}

// ---- levels ----

bool TPriceLevels::Find(std::uint8_t orderType, std::int64_t price, int& index) const
{
    return FindSorted(
        Count(),
        [&](int i) {
            const TPriceLevel& l = *FLevels[i];
            return FDescending ? CompareKey(orderType, price, l.OrderType, l.Price)
                               : CompareKey(l.OrderType, l.Price, orderType, price);
        },
        index);
}

bool TPriceLevels::FindOrInsert(std::uint8_t orderType, std::int64_t price, int& index)
{
    if (Find(orderType, price, index))
        return false;
    FLevels.insert(FLevels.begin() + index, std::make_unique<TPriceLevel>(orderType, price));
    return true;
}

bool TPriceLevels::FindOrInsertStamped(std::uint8_t orderType, std::int64_t price, double time, int& index)
{
    const bool inserted = FindOrInsert(orderType, price, index);
    if (inserted)
        FLevels[index]->ChangedTime = time;
    return inserted;
}

TPriceLevel& TPriceLevels::GetItem(int index)
{
    if (index < 0 || index >= Count())
        throw EUlmarConnectionException("Price level index out of range (" + std::to_string(index) + ")");
    return *FLevels[index];
}

const TPriceLevel& TPriceLevels::GetItem(int index) const { return const_cast<TPriceLevels*>(this)->GetItem(index); }

void TPriceLevels::Delete(int index)
{
    GetItem(index);
    FLevels.erase(FLevels.begin() + index);
}

// ---- orders ----

TBuySellOrder& TBuySellOrders::GetItem(int index)
{
    if (index < 0 || index >= Count())
        throw EUlmarConnectionException("Order index out of range (" + std::to_string(index) + ")");
    return *FOrders[index];
}

const TBuySellOrder& TBuySellOrders::GetItem(int index) const
{
    return const_cast<TBuySellOrders*>(this)->GetItem(index);
}

void TBuySellOrders::Insert(int index, const TDepthOrderRec& rec)
{
    ULMAR_ASSERT(index >= 0 && index <= Count(), DepthDataItemUnit);
    auto order = std::make_unique<TBuySellOrder>(rec, this);
    FOrders.insert(FOrders.begin() + index, order.get());
    (void)order.release(); // the list owns it now
}

void TBuySellOrders::Append(const TBuySellOrder& order)
{
    auto copy = std::make_unique<TBuySellOrder>(order);
    copy->Provider = this;
    FOrders.push_back(copy.get());
    (void)copy.release(); // the list owns it now
}

void TBuySellOrders::Delete(int index)
{
    delete &GetItem(index);
    FOrders.erase(FOrders.begin() + index);
}

void TBuySellOrders::Clear()
{
    for (TBuySellOrder* o : FOrders)
        delete o;
    FOrders.clear();
}

void TBuySellOrder::Resolve()
{
    const TBuySellOrders& p = *Provider;
    switch (p.VisibilityMode) {
        case 0:
            ShownXRef.clear();
            ShownBrokerId = p.HideBrokerIds ? -1 : Rec.BrokerId;
            Resolved = true;
            break;
        case 2:
            ShownXRef = Rec.XRef;
            ShownBrokerId = Rec.BrokerId;
            Resolved = true;
            break;
        default:
            // Looked up at every read: the user's accounts may still change.
            if (!p.AccountsItem || !p.AccountsItem->Synchronised())
                break;
            if (const TBrokerageAccount* account = nullptr; p.AccountsItem->TryGetAccount(Rec.XRef, account)) {
                ShownBrokerId = Rec.BrokerId;
                ShownXRef = Rec.XRef;
            } else if (!p.HideBrokerIds)
                ShownBrokerId = Rec.BrokerId;
            break;
    }
}

std::int32_t TBuySellOrder::BrokerId()
{
    if (!Resolved)
        Resolve();
    return ShownBrokerId;
}

const std::string& TBuySellOrder::XRef()
{
    if (!Resolved)
        Resolve();
    return ShownXRef;
}

// ---- the item ----

TDepth::TDepth(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate)
    : TDataItem_Symboled(services, time, std::move(definition), isPrivate)
{
    ULMAR_ASSERT(dynamic_cast<const TDataDefinition_Depth*>(&DataDefinition()) != nullptr, DepthDataItemUnit);
    ResetSide(0, time);
    ResetSide(1, time);
    ClearData(time);
}

TDepth::~TDepth() = default;

bool TDepth::Short() const { return static_cast<const TDataDefinition_Depth&>(DataDefinition()).Short; }

void TDepth::ResetSide(int side, double time) { FLast[side] = {otLimit, UndefinedPriceScaled, time, -1}; }

void TDepth::SymbolsChanged(TDataItem_Symbols& symbols, int idx, std::uint8_t& leafSymbolSourceId,
                            std::uint8_t& serviceId)
{
    TDataItem_Symboled::SymbolsChanged(symbols, idx, leafSymbolSourceId, serviceId);
    if (!TakeRealtimeLeaf(symbols, idx, leafSymbolSourceId, serviceId, &FSecurityAddress))
        NoLeafSource("No realtime Leaf SymbolSource found", leafSymbolSourceId, serviceId);
}

bool TDepth::IsAvailable() const
{
    if (!TDataItem_Symboled::IsAvailable())
        return false;
    if (Short())
        return true;
    const int s = LeafSymbolSourceId();
    return !(s == 0 || s == 4 || s == 5 || s == 6);
}

void TDepth::SetSidesContext()
{
    for (auto& side : FOrders) {
        side.AccountsItem = FVisibilityMode == 1 ? FAccountsItem.Item() : nullptr;
        side.VisibilityMode = FVisibilityMode;
        side.HideBrokerIds = FHideBrokerIds;
    }
}

void TDepth::Start()
{
    TDataItem_Symboled::Start();
    if (!Starting() || !IsServiceReady())
        return;
    const TPermissions& p = Services().Permissions();
    FVisibilityMode = !(p.AsxTrading || p.AsxTradingInfo || p.AsxTmcTrading) ? 0 : p.UsersOrdersOnly ? 1 : 2;
    FHideBrokerIds = LeafSymbolSourceId() == 3 || LeafSymbolSourceId() == 8;
    if (FVisibilityMode == 1 && !FAccountsItem) {
        FAccountsItem.Hold(SubscribeUserAccounts(*this));
        FAccountsItem.HookUntilSynchronised(MethodDelegate<&TDepth::AccountsStatusChanged>(this));
    }
    SetSidesContext();
    if (!TakeServiceFeed(GetServiceId(), "Wendrix Service not supported", true))
        return;
    if (!(Private() && AssignedFromShared()))
        SubscribeFeed(GetServiceId(), FSecurityAddress, LeafSymbolSourceId(), Private());
    StartDone();
}

void TDepth::ReleaseAccounts() { FAccountsItem.Release(*this, MethodDelegate<&TDepth::AccountsStatusChanged>(this)); }

void TDepth::Close()
{
    ULMAR_ASSERT(Active(), DepthDataItemUnit);
    ReleaseFeed();
    ReleaseAccounts();
    SetSidesContext();
    TDataItem_Symboled::Close();
}

void TDepth::ChangeDataDefinition(TDataDefinitionPtr definition, double /*time*/)
{
    SetDataDefinition(std::move(definition));
    ResubscribeFeed(FSecurityAddress, LeafSymbolSourceId());
}

void TDepth::AccountsStatusChanged(TDataItem*)
{
    if (!FAccountsItem || !FAccountsItem->Synchronised())
        return;
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < FOrders[side].Count(); ++i) {
            TBuySellOrder& o = FOrders[side].GetItem(i);
            if (!o.Resolved)
                continue;
            FBeforeOrderRecChange[side].FireCopy(i);
            o.Resolved = false;
            FAfterOrderRecChange[side].FireCopy(i);
        }
    FAccountsItem.Unhook(MethodDelegate<&TDepth::AccountsStatusChanged>(this));
}

void TDepth::AssignValues(const TDataItem& source)
{
    TDataItem_Symboled::AssignValues(source);
    const auto& s = CopyMembers(*this, source, &TDepth::FPricesOnly);
    for (int side = 0; side < 2; ++side) {
        FOrders[side].Clear();
        for (int i = 0; i < s.FOrders[side].Count(); ++i)
            FOrders[side].Append(s.FOrders[side].GetItem(i));
        FPrices[side].Clear();
        for (int i = 0; i < s.FPrices[side].Count(); ++i)
            FPrices[side].Append(s.FPrices[side].GetItem(i));
        FLast[side].Type = s.FLast[side].Type;
        FLast[side].Price = s.FLast[side].Price;
        FLast[side].Time = s.FLast[side].Time;
    }
}

void TDepth::ClearData(double time)
{
    TChangeBracket bracket(*this);
    bool orders[2] = {FOrders[0].Count() > 0, FOrders[1].Count() > 0};
    bool prices[2] = {FPrices[0].Count() > 0, FPrices[1].Count() > 0};
    for (int side = 0; side < 2; ++side)
        if (orders[side]) {
            NotifyChange();
            FOrderListChange[side].FireCopy(blctBeforeClear, -1);
        }
    for (int side = 0; side < 2; ++side)
        if (prices[side]) {
            NotifyChange();
            FPriceListChange[side].FireCopy(blctBeforeClear, -1);
        }
    for (int side = 0; side < 2; ++side) {
        FOrders[side].Clear();
        FPrices[side].Clear();
        ResetSide(side, time);
    }
    for (int side = 0; side < 2; ++side)
        if (orders[side])
            FOrderListChange[side].FireCopy(blctAfterClear, -1);
    for (int side = 0; side < 2; ++side)
        if (prices[side])
            FPriceListChange[side].FireCopy(blctAfterClear, -1);
    TDataItem_Symboled::ClearData(time);
}

void TDepth::ProcessDataMessage(const TDataMessage& message, double time)
{
    TChangeBracket bracket(*this);
    const auto* m = dynamic_cast<const TDataMessage_Depth*>(&message);
    ULMAR_ASSERT(m != nullptr, DepthDataItemUnit);
    if (m->Error)
        SetError(m->ErrorCode, m->ErrorText);
    else {
        NotifyChange();
        if (m->ClearInfo)
            ClearData(time);
        const std::string error = m->ReplacementSnapshot ? ApplyReplacement(*m, time) : ApplyIncrement(*m, time);
        SetChangedTime(time);
        if (!error.empty()) {
            Services().LogAt(lmtError, error, lgGeneral, time);
            ClearData(time);
            ChangeDataDefinition(nullptr, NowDateTime());
        } else if (!HasError()) {
            // Online already: SetOnline would change nothing that SetSynchronised does not stamp again.
            if (!Online())
                SetOnline(true);
            SetSynchronised(!m->Preliminary);
        }
    }
    TDataItem_Symboled::ProcessDataMessage(message, time);
}

std::string TDepth::ApplyReplacement(const TDataMessage_Depth& m, double time)
{
    if (!m.ReplacementIncrement) {
        ClearData(time);
        ClearError();
        FPricesOnly = m.PriceLevelsOnly;
    }
    if (HasError())
        return "";
    std::vector<TDepthOrderRec> split[2];
    for (int i = 0; i < m.OrderCount(); ++i) {
        const TBuySellOrderExtraRec& x = m.Extra(i);
        if (x.ChangeKind == orUnsupported || x.BuyOrSell > 1)
            continue;
        split[x.BuyOrSell].push_back(DepthOrderRecOf(m, i));
    }
    std::string error;
    for (int side = 0; side < 2; ++side) {
        auto& orders = split[side];
        std::stable_sort(orders.begin(), orders.end(), [](const TDepthOrderRec& a, const TDepthOrderRec& b) {
            return a.PositionOfOrderInMarket < b.PositionOfOrderInMarket;
        });
        TCurrentLevel& last = FLast[side];
        for (const TDepthOrderRec& rec : orders) {
            const int idx = rec.PositionOfOrderInMarket - 1;
            if (idx != FOrders[side].Count()) {
                error = "Replacement " + SideName(side) + " Order Position sequence error: " + std::to_string(idx) +
                        "  Code: " + Symbol();
                continue;
            }
            FOrders[side].Insert(idx, rec);
            bool isNew = false;
            // The current level groups consecutive orders; it must still be the level of this key.
            const bool sameKey = rec.OrderType == last.Type && (rec.OrderType != otLimit || rec.Price == last.Price);
            const bool joins = sameKey && last.Index >= 0 && last.Index < FPrices[side].Count() &&
                               FPrices[side].GetItem(last.Index).OrderType == rec.OrderType &&
                               (rec.OrderType != otLimit || FPrices[side].GetItem(last.Index).Price == rec.Price);
            if (!joins) {
                last.Type = rec.OrderType;
                last.Price = rec.Price;
                last.Time = time;
                isNew = FPrices[side].FindOrInsertStamped(rec.OrderType, rec.Price, time, last.Index);
            }
            if (!isNew)
                FBeforePriceRecChange[side].FireCopy(last.Index);
            TPriceLevel& level = FPrices[side].GetItem(last.Index);
            ++level.OrderCount;
            level.TotalQuantity += rec.Quantity;
            FOrderListChange[side].FireCopy(blctAfterInsert, idx);
            if (isNew)
                FPriceListChange[side].FireCopy(blctAfterInsert, last.Index);
            else
                FAfterPriceRecChange[side].FireCopy(last.Index);
        }
    }
    return error;
}

std::string TDepth::ApplyIncrement(const TDataMessage_Depth& m, double time)
{
    if (HasError())
        return "";
    std::string error;
    for (int i = 0; i < m.OrderCount(); ++i) {
        const TBuySellOrderExtraRec& x = m.Extra(i);
        if (x.ChangeKind == orUnsupported)
            continue;
        if (x.BuyOrSell <= 1) {
            TDepthOrderRec rec = DepthOrderRecOf(m, i);
            FLast[x.BuyOrSell].Type = rec.OrderType;
            FLast[x.BuyOrSell].Price = rec.Price;
            FLast[x.BuyOrSell].Time = time;
            ApplyOrder(x.BuyOrSell, std::move(rec), x, time, error);
        }
        if (HasError()) {
            Services().LogAt(lmtError, ErrorText(), lgGeneral, time);
            break;
        }
    }
    return error;
}

void TDepth::ApplyOrder(int side, TDepthOrderRec rec, const TBuySellOrderExtraRec& extra, double time,
                        std::string& error)
{
    const int idx = rec.PositionOfOrderInMarket - 1;
    const std::uint8_t kind = extra.ChangeKind;
    if (kind == orAmend && idx < 0)
        return;
    if (FPricesOnly && kind == orAmend && extra.Has(bofPrice)) {
        const int count = FOrders[side].Count();
        if (idx >= count) {
            error = OutOfRange("orAmend", idx, count, Symbol());
            return;
        }
        const TBuySellOrder& order = FOrders[side].GetItem(idx);
        if (order.Rec.Price == rec.Price) {
            ApplyOrderChange(side, orAmend, rec, extra, idx, time, error);
            return;
        }
        // The price moves: the order leaves its level and comes back at the same place in the new one.
        const std::int64_t newPrice = rec.Price;
        rec.Price = order.Rec.Price;
        ApplyOrderChange(side, orDelete, rec, extra, idx, time, error);
        rec.Price = newPrice;
        ApplyOrderChange(side, orNew, rec, extra, idx, time, error);
        return;
    }
    ApplyOrderChange(side, kind, rec, extra, idx, time, error);
}

void TDepth::ApplyOrderChange(int side, std::uint8_t kind, const TDepthOrderRec& rec,
                              const TBuySellOrderExtraRec& extra, int idx, double time, std::string& error)
{
    switch (kind) {
        case orNew:
        case orExisting: InsertOrder(side, rec, idx, time, error); return;
        case orAmend: AmendOrder(side, rec, extra, idx, time, error); return;
        case orDelete: DeleteOrder(side, rec, idx, time, error); return;
        default: return;
    }
}

void TDepth::MarkLast(int side, const TPriceLevel& level, double time)
{
    TCurrentLevel& last = FLast[side];
    last.Type = level.OrderType;
    last.Price = level.Price;
    last.Time = time;
}

bool TDepth::IsChangedOrder(int side, const TDepthOrderRec& rec, int idx, const char* kind, const char* doing,
                            std::string& error) const
{
    if (idx == -1)
        return false;
    const int count = FOrders[side].Count();
    if (idx < 0 || idx >= count) {
        error = OutOfRange(kind, idx, count, Symbol());
        return false;
    }
    if (!FPricesOnly && FOrders[side].GetItem(idx).Rec.MarketOrderId != rec.MarketOrderId) {
        error = std::string(kind) + ": Order ID mismatch while " + doing + " order.  Code: " + Symbol();
        return false;
    }
    return true;
}

void TDepth::InsertOrder(int side, const TDepthOrderRec& rec, int idx, double time, std::string& error)
{
    TBuySellOrders& orders = FOrders[side];
    TPriceLevels& prices = FPrices[side];
    const int count = orders.Count();
    if (idx < 0 || idx > count) {
        error = OutOfRange("orNew, orExisting", idx, count, Symbol());
        return;
    }
    int l = -1;
    const bool isNew = prices.FindOrInsert(rec.OrderType, rec.Price, l);
    if (!isNew)
        FBeforePriceRecChange[side].FireCopy(l);
    orders.Insert(idx, rec);
    TPriceLevel& level = prices.GetItem(l);
    ++level.OrderCount;
    level.TotalQuantity += rec.Quantity;
    level.ChangedTime = time;
    MarkLast(side, level, time);
    FOrderListChange[side].FireCopy(blctAfterInsert, idx);
    if (isNew)
        FPriceListChange[side].FireCopy(blctAfterInsert, l);
    else
        FAfterPriceRecChange[side].FireCopy(l);
}

void TDepth::AmendOrder(int side, const TDepthOrderRec& rec, const TBuySellOrderExtraRec& extra, int idx, double time,
                        std::string& error)
{
    if (!IsChangedOrder(side, rec, idx, "orAmend", "amending", error))
        return;
    TPriceLevels& prices = FPrices[side];
    TBuySellOrder& order = FOrders[side].GetItem(idx);
    const bool hasPrice = extra.Has(bofPrice);
    int l = -1;
    if (hasPrice && !prices.Find(rec.OrderType, rec.Price, l)) {
        error = "orAmend: Price Level not found for Amending Order.  Code: " + Symbol();
        return;
    }
    FBeforeOrderRecChange[side].FireCopy(idx);
    if (extra.Has(bofPriceDefined))
        order.Rec.OrderType = rec.OrderType;
    if (hasPrice)
        order.Rec.Price = rec.Price;
    if (!rec.XRef.empty()) {
        order.Rec.XRef = rec.XRef;
        order.Resolved = false;
    }
    if (rec.BrokerId != 0) {
        order.Rec.BrokerId = rec.BrokerId;
        order.Resolved = false;
    }
    if (extra.Has(bofUndisclosedQuantity) && rec.UndisclosedQuantity >= 0)
        order.Rec.UndisclosedQuantity = rec.UndisclosedQuantity;
    if (hasPrice) {
        TPriceLevel& level = prices.GetItem(l);
        // Only a record that carries a quantity changes it (an undisclosed part alone does not).
        if (extra.Has(bofQuantity) && rec.Quantity >= 0 && rec.Quantity != order.Rec.Quantity) {
            if (order.Rec.Quantity > 0)
                level.TotalQuantity -= order.Rec.Quantity;
            if (rec.Quantity > 0)
                level.TotalQuantity += rec.Quantity;
            order.Rec.Quantity = rec.Quantity;
            level.ChangedTime = time;
        }
        MarkLast(side, level, time);
    }
    FAfterOrderRecChange[side].FireCopy(idx);
}

void TDepth::DeleteOrder(int side, const TDepthOrderRec& rec, int idx, double time, std::string& error)
{
    if (!IsChangedOrder(side, rec, idx, "orDelete", "deleting", error))
        return;
    TBuySellOrders& orders = FOrders[side];
    TPriceLevels& prices = FPrices[side];
    int l = -1;
    if (!prices.Find(rec.OrderType, rec.Price, l)) {
        error = "orDelete: Price Level not found for Deleting Order.  Code: " + Symbol();
        return;
    }
    const bool lastOrder = prices.GetItem(l).OrderCount == 1;
    if (lastOrder) {
        FPriceListChange[side].FireCopy(blctBeforeRemove, l);
        prices.Delete(l);
    } else {
        FBeforePriceRecChange[side].FireCopy(l);
        TPriceLevel& level = prices.GetItem(l);
        level.TotalQuantity -= rec.Quantity;
        --level.OrderCount;
        level.ChangedTime = time;
    }
    FOrderListChange[side].FireCopy(blctBeforeRemove, idx);
    orders.Delete(idx);
    FOrderListChange[side].FireCopy(blctAfterRemove, idx);
    if (lastOrder)
        FPriceListChange[side].FireCopy(blctAfterRemove, l);
    else
        FAfterPriceRecChange[side].FireCopy(l);
}

} // namespace ulmar
