// The order request's linked items: the accounts, the brokerage schedule and
// code list, the order givers, the advice definitions and the service states.
#include "app/kvhub2/engine/OrderRequest.h"

#include "app/kvhub2/items/core/SymbolsDataItems.h"
#include "app/kvhub2/items/core/WendrixServiceStatusDataItem.h"
#include "app/kvhub2/engine/DataMgr.h"
#include "app/kvhub2/engine/OrderRequestSupport.h"

namespace ulmar {

using namespace orderrequest;

const IOrderRequestAccounts* TOrderRequest::Accounts() const { return FAccounts.As<const IOrderRequestAccounts>(); }
const IOrderRequestBrokerageSchedule* TOrderRequest::Schedule() const
{
    return FSchedule.As<const IOrderRequestBrokerageSchedule>();
}
const IOrderRequestOrderGivers* TOrderRequest::OrderGivers() const
{
    return FOrderGivers.As<const IOrderRequestOrderGivers>();
}
const IOrderRequestRoaDeclarationDefinitions* TOrderRequest::RoaDefinitions() const
{
    return FRoaDefinitions.As<const IOrderRequestRoaDeclarationDefinitions>();
}
TDataItem_Symbols* TOrderRequest::SymbolsItem() const { return FSymbols.As<TDataItem_Symbols>(); }
TSecurity* TOrderRequest::SecurityItem() const { return FSecurity.As<TSecurity>(); }
TPriceStepSegmentsDataItem* TOrderRequest::PriceStepsItem() const
{
    return FPriceSteps.As<TPriceStepSegmentsDataItem>();
}
TWendrixServiceStatusDataItem* TOrderRequest::OmsStatusItem() const
{
    return FOmsStatus.As<TWendrixServiceStatusDataItem>();
}
TWendrixServiceStatusDataItem* TOrderRequest::TradingStatusItem() const
{
    return FTradingStatus.As<TWendrixServiceStatusDataItem>();
}

int TOrderRequest::GetAccountCount() const
{
    const auto* a = Accounts();
    return a ? a->GetAccountCount() : 0;
}
int TOrderRequest::GetBrokerageScheduleCount() const
{
    const auto* s = Schedule();
    return s ? s->GetEntryCount() : 0;
}
int TOrderRequest::GetBrokerageCodeListCount() const
{
    return Ok(orfiBrokerageCodeListReady) && Bool(orfiBrokerageCodeListReady) ? static_cast<int>(FCodeList.size()) : 0;
}
int TOrderRequest::GetOrderGiverCount() const
{
    const auto* g = OrderGivers();
    return g ? g->GetOrderGiverCount() : 0;
}
int TOrderRequest::GetRoaDeclarationDefinitionCount() const
{
    const auto* d = RoaDefinitions();
    return d ? d->GetDefinitionCount() : 0;
}

// The handler of each link, by the link.
#define ORDER_REQUEST_STATUS_HANDLER(link)                                                             \
    (&(link) == &FAccounts         ? MethodDelegate<&TOrderRequest::AccountsStatusChanged>(this)       \
     : &(link) == &FSchedule       ? MethodDelegate<&TOrderRequest::ScheduleStatusChanged>(this)       \
     : &(link) == &FOrderGivers    ? MethodDelegate<&TOrderRequest::OrderGiversStatusChanged>(this)    \
     : &(link) == &FRoaDefinitions ? MethodDelegate<&TOrderRequest::RoaDefinitionsStatusChanged>(this) \
     : &(link) == &FSymbols        ? MethodDelegate<&TOrderRequest::SymbolsStatusChanged>(this)        \
     : &(link) == &FSecurity       ? MethodDelegate<&TOrderRequest::SecurityStatusChanged>(this)       \
     : &(link) == &FPriceSteps     ? MethodDelegate<&TOrderRequest::PriceStepsStatusChanged>(this)     \
                                   : MethodDelegate<&TOrderRequest::IndexEtoStatusChanged>(this))

// Fills an empty link: takes the item from the data manager, hooks the link's handler to it, then
// calls that handler once by hand. A held link has to go through UnsubscribeLink first. A null
// definition leaves the link empty without an error, which is how an item with no definition is
// passed over.
void TOrderRequest::SubscribeLink(TLink& link, TDataDefinitionPtr definition, bool anyChange)
{
    ULMAR_ASSERT(link.Item == nullptr, OrderRequestUnit);
    if (!definition)
        return;
    // Read before the definition is moved into the call below; after the move the pointer can no
    // longer be relied on.
    const bool isPrivate = !definition->Referencable;
    link.Set(FDataMgr.SubscribeDataItem(std::move(definition), isPrivate));
    ++FItemEpoch;
    if (anyChange) {
        // Just the two service states are linked with anyChange, so a link that is not FOmsStatus
        // is taken for FTradingStatus. UnsubscribeLink makes the same choice and has to stay in
        // step.
        const auto d = &link == &FOmsStatus ? MethodDelegate<&TOrderRequest::OmsStatusChanged>(this)
                                            : MethodDelegate<&TOrderRequest::TradingStatusChanged>(this);
        link.Item->SubscribeAnyChangeEvent(d);
        d(link.Item, nullptr);
    } else {
        // The macro falls back to the index ETO handler, so a new link without its own case there
        // would be wired to IndexEtoStatusChanged.
        const auto d = ORDER_REQUEST_STATUS_HANDLER(link);
        link.Item->SubscribeStatusChangeEvent(d);
        if (&link == &FSecurity)
            if (auto* s = SecurityItem())
                s->SubscribeValuesChangeEvent(MethodDelegate<&TOrderRequest::SecurityValuesChanged>(this));
        // The item may already be synchronised when it is linked, so the handler runs now and does
        // not wait for a change. It can come back into SubscribeLink: the symbols handler resolves
        // the symbol and links FSecurity and FPriceSteps from here. The link is therefore set
        // before this call.
        d(link.Item);
    }
    FNeedsValidate = true;
}

// Undoes SubscribeLink: empties the link, unhooks the same handlers, gives the item back and then
// resets the field that told of it. The link is emptied first, so code run on the way finds no
// item. An empty link ends early, with only the epoch raised.
void TOrderRequest::UnsubscribeLink(TLink& link, bool anyChange)
{
    TInterfacedDataItem* item = link.Item;
    link.Set(nullptr);
    ++FItemEpoch;
    if (!item)
        return;
    if (anyChange) {
        item->UnsubscribeAnyChangeEvent(&link == &FOmsStatus
                                            ? MethodDelegate<&TOrderRequest::OmsStatusChanged>(this)
                                            : MethodDelegate<&TOrderRequest::TradingStatusChanged>(this));
    } else {
        // SecurityItem reads the link, which is already empty here, so the security is reached
        // through the kept pointer.
        if (&link == &FSecurity)
            if (auto* s = dynamic_cast<TSecurity*>(item))
                s->UnsubscribeValuesChangeEvent(MethodDelegate<&TOrderRequest::SecurityValuesChanged>(this));
        // The macro picks the handler by the link's address, not by its item, so it still finds
        // the right one after the link was emptied.
        item->UnsubscribeStatusChangeEvent(ORDER_REQUEST_STATUS_HANDLER(link));
    }
    FDataMgr.UnsubscribeDataItem(*item);
    // A read-only request still lets go of its items but keeps its field values as they are.
    if (FReadOnly)
        return;
    TBracket bracket(*this);
    // The ready fields become false, while the two online fields are cleared: without a status
    // item it is not known whether the service is online. FSymbols, FSecurity and FIndexEto have
    // no field here and only ask for a new validation.
    if (&link == &FAccounts)
        SetFieldValue(orfiBrokerageAccountsDataItemReady, false);
    else if (&link == &FSchedule)
        SetFieldValue(orfiBrokerageScheduleDataItemReady, false);
    else if (&link == &FOrderGivers)
        SetFieldValue(orfiOrderGiversDataItemReady, false);
    else if (&link == &FRoaDefinitions)
        SetFieldValue(orfiRoaDeclarationDefinitionsDataItemReady, false);
    else if (&link == &FOmsStatus)
        ClearFieldValue(orfiOmsServiceOnline);
    else if (&link == &FTradingStatus)
        ClearFieldValue(orfiTradingServiceOnline);
    else if (&link == &FPriceSteps)
        SetFieldValue(orfiSymbolPriceStepSegmentsDataItemReady, false);
    FNeedsValidate = true;
}

#undef ORDER_REQUEST_STATUS_HANDLER

// A link may be empty, so this also works on a request that subscribed just some of them. The
// flags must match those given to SubscribeLink, or the wrong event would be unhooked.
void TOrderRequest::UnsubscribeAll()
{
    UnsubscribeLink(FAccounts, false);
    UnsubscribeLink(FSchedule, false);
    UnsubscribeLink(FOrderGivers, false);
    UnsubscribeLink(FSymbols, false);
    UnsubscribeLink(FIndexEto, false);
    UnsubscribeLink(FSecurity, false);
    UnsubscribeLink(FPriceSteps, false);
    UnsubscribeLink(FOmsStatus, true);
    UnsubscribeLink(FTradingStatus, true);
    UnsubscribeLink(FRoaDefinitions, false);
}

// Links the items whose definitions need no account, market or symbol. Each link is tested first,
// so a repeated call fills just those still empty, and one that had no definition is tried again.
void TOrderRequest::SubscribeStandingItems()
{
    // The item definitions are functions that may be unset. Calling an empty std::function throws,
    // so null is passed on and SubscribeLink skips the link.
    const auto make = [](const std::function<TDataDefinitionPtr()>& f) { return f ? f() : nullptr; };
    if (!FOmsStatus.Item)
        SubscribeLink(FOmsStatus, std::make_unique<TDataDefinition_WendrixServiceStatus>(wsiOms), true);
    if (!FAccounts.Item)
        SubscribeLink(FAccounts, make(FItemDefinitions.BrokerageAccounts), false);
    if (!FSchedule.Item)
        SubscribeLink(FSchedule, make(FItemDefinitions.BrokerageSchedule), false);
    if (!FRoaDefinitions.Item)
        SubscribeLink(FRoaDefinitions, make(FItemDefinitions.RoaDeclarationDefinitions), false);
    if (!FIndexEto.Item)
        SubscribeLink(FIndexEto, make(FItemDefinitions.IsAsxIndexEto), false);
}

// A status other than Synchronised makes the ready field false, so it also falls back when the
// item loses its data. The handlers for the schedule, the order givers and the advice definitions
// follow the same rule.
void TOrderRequest::AccountsStatusChanged(TDataItem* item)
{
    ++FItemEpoch;
    TBracket bracket(*this);
    SetFieldValue(orfiBrokerageAccountsDataItemReady, item->Status() == TDataItemStatus::Synchronised);
}
void TOrderRequest::ScheduleStatusChanged(TDataItem* item)
{
    ++FItemEpoch;
    TBracket bracket(*this);
    SetFieldValue(orfiBrokerageScheduleDataItemReady, item->Status() == TDataItemStatus::Synchronised);
}
void TOrderRequest::OrderGiversStatusChanged(TDataItem* item)
{
    TBracket bracket(*this);
    SetFieldValue(orfiOrderGiversDataItemReady, item->Status() == TDataItemStatus::Synchronised);
}
void TOrderRequest::RoaDefinitionsStatusChanged(TDataItem* item)
{
    TBracket bracket(*this);
    SetFieldValue(orfiRoaDeclarationDefinitionsDataItemReady, item->Status() == TDataItemStatus::Synchronised);
}
// Has three outcomes: online, offline, or cleared when it is not known. The state is taken only
// from a synchronised item that has state data, so a lost item does not leave its last answer
// standing.
void TOrderRequest::ApplyServiceStatus(TLink& link, TFieldId f)
{
    TBracket bracket(*this);
    const auto* s = dynamic_cast<const TWendrixServiceStatusDataItem*>(link.Item);
    if (s && s->Status() == TDataItemStatus::Synchronised && s->HasStateData())
        SetFieldValue(f, s->StateData().ConnectedOnline);
    else
        ClearFieldValue(f);
}
// Both arguments are ignored and the link is read instead, which lets SubscribeLink call this with
// a null message.
void TOrderRequest::OmsStatusChanged(TDataItem*, const TDataMessage*)
{
    ApplyServiceStatus(FOmsStatus, orfiOmsServiceOnline);
}
void TOrderRequest::TradingStatusChanged(TDataItem*, const TDataMessage*)
{
    ApplyServiceStatus(FTradingStatus, orfiTradingServiceOnline);
}
void TOrderRequest::SymbolsStatusChanged(TDataItem*)
{
    TBracket bracket(*this);
    SymbolsChanged();
}
void TOrderRequest::SecurityStatusChanged(TDataItem*)
{
    TBracket bracket(*this);
    CalculateConsideration();
}
void TOrderRequest::SecurityValuesChanged(TSecurity*, const TSecurityFieldIdSet& fields)
{
    if (!fields.Contains(siBestBuyOrderType) && !fields.Contains(siBestSellOrderType) &&
        !fields.Contains(siBestBuyPrice) && !fields.Contains(siBestSellPrice))
        return;
    TBracket bracket(*this);
    CalculateConsideration();
}
void TOrderRequest::PriceStepsStatusChanged(TDataItem*)
{
    TBracket bracket(*this);
    PriceStepSegmentsChanged();
}
void TOrderRequest::IndexEtoStatusChanged(TDataItem* item)
{
    // A failed list is an answer too ("index list failed").
    if (item->Status() != TDataItemStatus::Synchronised && !item->HasError())
        return;
    TBracket bracket(*this);
    UpdatePriceUnits();
}

// A held link is kept even if the account has changed, so it has to be unsubscribed before another
// account's order givers can be linked. SubscribeTradingStatus treats a changed service id the
// same way.
void TOrderRequest::SubscribeOrderGivers()
{
    if (FOrderGivers.Item || !FItemDefinitions.AccountOrderGivers)
        return;
    SubscribeLink(FOrderGivers, FItemDefinitions.AccountOrderGivers(Text(orfiAccountId), Services().BrokerId()), false);
}

void TOrderRequest::SubscribeTradingStatus()
{
    if (FTradingStatus.Item)
        return;
    SubscribeLink(
        FTradingStatus,
        std::make_unique<TDataDefinition_WendrixServiceStatus>(static_cast<std::uint8_t>(Int(orfiTradingServiceId))),
        true);
}

// The id is turned to upper case for the lookup. When the account is not found the default is
// cleared, so the code of a previous account does not stay behind.
void TOrderRequest::UpdateAccountDefaultBrokerageCode()
{
    std::string code;
    const auto* a = Accounts();
    if (Ok(orfiAccountId) && a && a->FindAccount(Upper(Text(orfiAccountId)), code))
        SetFieldValue(orfiAccountDefaultBrokerageCode, code);
    else
        ClearFieldValue(orfiAccountDefaultBrokerageCode);
}

// Keeps the list in step with the schedule and the account's default code. FListAccountDefaultCode
// is the default the list was built with: if it is A1 and the account's code becomes B2, or is
// cleared, the list is built again.
void TOrderRequest::UpdateBrokerageCodeList()
{
    if (Ok(orfiBrokerageScheduleDataItemReady)) {
        if (!Ok(orfiBrokerageCodeListReady))
            RebuildBrokerageCodeList();
        else if ((Ok(orfiAccountDefaultBrokerageCode) &&
                  Text(orfiAccountDefaultBrokerageCode) != FListAccountDefaultCode) ||
                 (!Ok(orfiAccountDefaultBrokerageCode) && !FListAccountDefaultCode.empty())) {
            ClearBrokerageCodeList();
            RebuildBrokerageCodeList();
        }
    } else if (Ok(orfiBrokerageCodeListReady))
        ClearBrokerageCodeList();
}

void TOrderRequest::RebuildBrokerageCodeList()
{
    TBracket bracket(*this);
    // Cleared before the list is touched and set to true after its last change, so the field does
    // not vouch for a half-built list.
    ClearFieldValue(orfiBrokerageCodeListReady);
    OwnW().HasManualCode = false;
    ManualCodeW().clear();
    const bool defaultOk = Ok(orfiAccountDefaultBrokerageCode);
    const std::string defaultCode = Text(orfiAccountDefaultBrokerageCode);
    FCodeList.clear();
    FListAccountDefaultCode.clear();
    const auto* s = Schedule();
    const int count = s ? s->GetEntryCount() : 0;
    FCodeList.reserve(static_cast<std::size_t>(count) + 1);
    bool matched = false;
    for (int i = 0; i < count; ++i) {
        TBrokerageCodeEntry e{s->GetEntryCode(i), false, s->GetEntryDescription(i)};
        e.AccountDefault = defaultOk && e.Code == defaultCode;
        if (e.AccountDefault) {
            FListAccountDefaultCode = e.Code;
            matched = true;
        }
        // Only the first manual entry moves to the front; later ones keep their place. Its code is
        // copied before the entry is moved into the list.
        if (!FOwn.HasManualCode && SameNoCase(e.Code, "MAN")) {
            ManualCodeW() = e.Code;
            OwnW().HasManualCode = true;
            FCodeList.insert(FCodeList.begin(), std::move(e));
        } else
            FCodeList.push_back(std::move(e));
    }
    // A default that the schedule lacks is added with its code as the description, right after the
    // manual entry if there is one. Schedule A, MAN, B with default X gives MAN, X, A, B.
    if (defaultOk && !matched) {
        FCodeList.insert(FCodeList.begin() + (FOwn.HasManualCode ? 1 : 0), {defaultCode, true, defaultCode});
        FListAccountDefaultCode = defaultCode;
    }
    SetFieldValue(orfiBrokerageCodeListReady, true);
}

void TOrderRequest::ClearBrokerageCodeList()
{
    FCodeList.clear();
    FListAccountDefaultCode.clear();
    SetFieldValue(orfiBrokerageCodeListReady, false);
}

// Picks the first order giver, replacing a name already set. If a condition fails, the field is
// left as it is, not cleared.
void TOrderRequest::AutoSetDefaultOrderGivenBy()
{
    const auto* g = OrderGivers();
    if (FAutoSetDefaultOrderGivenBy && Ok(orfiAccountId) && Ok(orfiOrderGiversDataItemReady) &&
        Bool(orfiOrderGiversDataItemReady) && g && g->GetOrderGiverCount() > 0)
        SetFieldValue(orfiOrderGivenBy, g->GetOrderGiverName(0));
}

// An invalid market id leaves the service id alone; a valid one other than ASX clears it.
void TOrderRequest::UpdateTradingServiceId()
{
    if (!Ok(orfiMarketId))
        return;
    if (Int(orfiMarketId) == omkAsx)
        SetFieldValue(orfiTradingServiceId, std::int64_t{wsiFixAsx});
    else
        ClearFieldValue(orfiTradingServiceId);
}

} // namespace ulmar
