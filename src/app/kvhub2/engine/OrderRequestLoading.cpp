// Loading the order request: a new request for an account, and a new, amend
// or cancel request from an order row, the rows' fields copied by the load
// table (data/order_request_loads.csv); and the order command it turns into,
// its fields copied by the response table (data/order_request_response.csv).
#include "app/kvhub2/engine/OrderRequest.h"

#include "app/kvhub2/engine/OrderRequestSupport.h"

namespace ulmar {

using namespace orderrequest;

void TOrderRequest::LoadNew(const std::string& accountId)
{
    LoadNewWithAlgo(accountId, Services().Permissions().ForceWorkOrder ? oaWork : oaVisible);
}

void TOrderRequest::LoadWorkNew(const std::string& accountId) { LoadNewWithAlgo(accountId, oaWork); }

void TOrderRequest::LoadBuy(const std::string& accountId) { LoadNewWithSide(accountId, false, orsBuy); }
void TOrderRequest::LoadSell(const std::string& accountId) { LoadNewWithSide(accountId, false, orsSell); }
void TOrderRequest::LoadWorkBuy(const std::string& accountId) { LoadNewWithSide(accountId, true, orsBuy); }
void TOrderRequest::LoadWorkSell(const std::string& accountId) { LoadNewWithSide(accountId, true, orsSell); }

// Refused before the bracket opens, so a read-only request is left with nothing half done. An
// empty account id keeps the account the request already has.
void TOrderRequest::LoadNewWithAlgo(const std::string& accountId, std::uint8_t algo)
{
    RefuseIfReadOnly();
    TBracket bracket(*this);
    SetFieldValue(orfiRequestType, std::int64_t{ReqNew});
    SetFieldValue(orfiProductIdentificationType, std::int64_t{0});
    SetFieldValue(orfiAlgo, std::int64_t{algo});
    if (!accountId.empty())
        SetFieldValue(orfiAccountId, accountId);
}

// A new request of one side; the force-work-order right makes every new request a work order.
void TOrderRequest::LoadNewWithSide(const std::string& accountId, bool work, std::uint8_t side)
{
    RefuseIfReadOnly();
    // Brackets nest: with this outer one no delegate runs between the load and the side, so none
    // sees a new request that still lacks its side.
    TBracket bracket(*this);
    if (work)
        LoadWorkNew(accountId);
    else
        LoadNew(accountId);
    SetFieldValue(orfiSide, std::int64_t{side});
}

namespace {
using D = TOrderViewData;
// A missing column and one holding another type both read as 0, so callers test Has first where a
// missing value must be told from a real 0.
std::int64_t RowInt(const TOrderViewData& d, int f)
{
    if (d.Has(f)) {
        try {
            return d.Int(f);
        } catch (const std::bad_variant_access&) {
        }
    }
    return 0;
}
std::string RowText(const TOrderViewData& d, int f)
{
    if (d.Has(f)) {
        try {
            return d.Text(f);
        } catch (const std::bad_variant_access&) {
        }
    }
    return "";
}
bool RowBool(const TOrderViewData& d, int f)
{
    if (!d.Has(f))
        return false;
    try {
        return d.Bool(f);
    } catch (const std::bad_variant_access&) {
        // A flag may be held as a number: 1 reads as true. When the column holds neither, RowInt
        // gives 0 and the flag is false.
        return RowInt(d, f) != 0;
    }
}
} // namespace

// Works through the table in order, so a later entry overrides an earlier one for the same field.
// A column the row lacks is passed over, leaving the field at what an earlier step stored.
void TOrderRequest::LoadCopies(std::span<const TLoadCopy> copies, const TOrderViewData& data)
{
    for (const TLoadCopy& c : copies) {
        switch (c.Kind) {
            case TLoadKind::Const: SetFieldValue(c.Field, std::int64_t{c.Value}); break;
            case TLoadKind::Text:
                if (data.Has(c.Column))
                    SetFieldValue(c.Field, RowText(data, c.Column));
                break;
            case TLoadKind::Int:
                if (data.Has(c.Column))
                    SetFieldValue(c.Field, RowInt(data, c.Column));
                break;
            case TLoadKind::Symbol:
                if (data.Has(D::fSymbol) && data.Has(D::fSymbolSourceId)) {
                    const auto source = static_cast<std::uint8_t>(RowInt(data, D::fSymbolSourceId));
                    SetFieldValue(c.Field, TSymbolAndSource{RowText(data, D::fSymbol), source});
                }
                break;
        }
    }
}

void TOrderRequest::LoadBuyOrSellFromOrderData(const TOrderViewData& data, bool sell)
{
    RefuseIfReadOnly();
    TBracket bracket(*this);
    LoadCopies(LoadNewHeadCopies, data);
    SetFieldValue(orfiAlgo, std::int64_t{Services().Permissions().ForceWorkOrder ? oaWork : oaVisible});
    LoadCopies(LoadBuyCopies, data);
    if (sell && data.Has(D::fQuantity))
        SetFieldValue(orfiTotalQuantity, RowInt(data, D::fQuantity));
    // Stored after the copies, so the argument decides the side, not the row.
    SetFieldValue(orfiSide, std::int64_t{sell ? orsSell : orsBuy});
}

void TOrderRequest::LoadBuyFromOrderData(const TOrderViewData& data) { LoadBuyOrSellFromOrderData(data, false); }
void TOrderRequest::LoadSellFromOrderData(const TOrderViewData& data) { LoadBuyOrSellFromOrderData(data, true); }

void TOrderRequest::LoadAmendFromOrderData(const TOrderViewData& data)
{
    RefuseIfReadOnly();
    TBracket bracket(*this);
    SetFieldValue(orfiRequestType, std::int64_t{ReqAmend});
    // The request type goes in before the row's fields, and the amend table comes last, so its
    // entries win over those of this shared load.
    LoadFromOrderView(data);
    LoadCopies(LoadAmendCopies, data);
}

void TOrderRequest::LoadCancelFromOrderData(const TOrderViewData& data)
{
    RefuseIfReadOnly();
    TBracket bracket(*this);
    SetFieldValue(orfiRequestType, std::int64_t{ReqCancel});
    SetFieldValue(orfiAlgo, std::int64_t{oaVisible});
    LoadFromOrderView(data);
    LoadCopies(LoadCancelCopies, data);
}

void TOrderRequest::LoadFromOrderView(const TOrderViewData& data)
{
    TBracket bracket(*this);
    SetFieldValue(orfiProductIdentificationType, std::int64_t{0});
    // The algo is worked out from the row. A work order comes first, whatever its visible
    // quantity. Otherwise a row without a visible quantity is visible, one with 500 is an iceberg
    // showing 500, and one with 0 is undisclosed.
    if (data.Has(D::fWork) && RowBool(data, D::fWork)) {
        SetFieldValue(orfiAlgo, std::int64_t{oaWork});
        if (data.Has(D::fExecutionInstructions))
            SetFieldValue(orfiNotes, RowText(data, D::fExecutionInstructions));
    } else if (!data.Has(D::fVisibleQuantity))
        SetFieldValue(orfiAlgo, std::int64_t{oaVisible});
    else if (RowInt(data, D::fVisibleQuantity) != 0) {
        SetFieldValue(orfiAlgo, std::int64_t{oaIceberg});
        SetFieldValue(orfiVisibleQuantity, RowInt(data, D::fVisibleQuantity));
    } else
        SetFieldValue(orfiAlgo, std::int64_t{oaUndisclosed});
    LoadCopies(LoadViewHeadCopies, data);
    // An order that has already triggered is treated as immediate, even if its row still names
    // another trigger type.
    const bool immediate = (data.Has(D::fTriggered) && RowBool(data, D::fTriggered)) ||
                           (data.Has(D::fTriggerTypeId) && RowInt(data, D::fTriggerTypeId) == ttImmediate);
    if (immediate)
        SetFieldValue(orfiTriggerTypeId, std::int64_t{ttImmediate});
    else if (data.Has(D::fTriggerTypeId))
        SetFieldValue(orfiTriggerTypeId, RowInt(data, D::fTriggerTypeId));
    LoadCopies(LoadViewBodyCopies, data);
    // An immediate order takes its limit from the price column, a waiting one from the limit
    // column: a triggered row with price 25000 and limit value 24000 loads 25000. The trigger
    // value is loaded just for a waiting order.
    const int limitField = immediate ? D::fPrice : D::fLimitValue;
    if (data.Has(limitField))
        SetFieldValue(orfiLimitValue, RowInt(data, limitField));
    if (!immediate && data.Has(D::fTriggerValue))
        SetFieldValue(orfiTriggerValue, RowInt(data, D::fTriggerValue));
}

void TOrderRequest::LoadFromWorkOrderData(const TOrderViewData& data)
{
    RefuseIfReadOnly();
    // Tested before the bracket and the first store, so a refused row leaves the request
    // unchanged. A row without the work column is refused as well.
    if (!(data.Has(D::fWork) && RowBool(data, D::fWork)))
        throw EUlmarConnectionException("OrderData is not a Work Order");
    TBracket bracket(*this);
    LoadCopies(LoadNewHeadCopies, data);
    LoadCopies(LoadWorkCopies, data);
}

void TOrderRequest::LoadLinkedFromWorkOrderRequest(const TOrderRequest& request, const std::string& linkId)
{
    RefuseIfReadOnly();
    if (!request.IsWork())
        throw EUlmarConnectionException("Request Parameter is not Work");
    if (linkId.empty())
        throw EUlmarConnectionException("Invalid LinkId");
    TBracket bracket(*this);
    // With an empty row only the table's constants take effect, as the other kinds need a column.
    // The remaining values come from the work request below, and its invalid fields are skipped.
    LoadCopies(LoadNewHeadCopies, TOrderViewData{});
    SetFieldValue(orfiAlgo, std::int64_t{oaVisible});
    SetFieldValue(orfiLinkId, linkId);
    for (F f : {orfiAccountId, orfiSide, orfiMarketId, orfiSymbolAndSource})
        if (request.Ok(f))
            SetFieldValue(f, request.FValues[f]);
}

// ---- the request definition ----

std::unique_ptr<TDataDefinition_OrderResponse> TOrderRequest::CreateOrderResponseDefinition()
{
    // Validity decides which fields are copied, so it must be current before the first test of Ok.
    ValidateIfNeeded();
    auto d = std::make_unique<TDataDefinition_OrderResponse>();
    // Starts out invalid, so the early return hands back a definition marked so, not null. After
    // that the mark follows Valid, and an invalid request still has its valid fields copied.
    d->Valid = false;
    if (!Ok(orfiRequestType) || !Ok(orfiProductIdentificationType))
        return d;
    d->SetInt(ocRequestType, Int(orfiRequestType));
    d->SetInt(ocProductIdentificationType, Int(orfiProductIdentificationType));
    CopyResponse(ResponseAll, *d, false);
    d->Valid = Valid();
    if (IsNew())
        SetNewResponse(*d);
    else if (IsCancel()) {
        d->SetInt(ocOrderQty, 0);
        CopyResponse(ResponseCancel, *d, false);
    } else if (IsAmend())
        SetAmendResponse(*d);
    return d;
}

// Copies the fields that are valid, or with changed those that were changed.
void TOrderRequest::CopyResponse(std::span<const TResponseCopy> copies, TDataDefinition_OrderResponse& d,
                                 bool changed) const
{
    for (const TResponseCopy& c : copies) {
        // A field that fails the test leaves its column unset, not set to 0 or to empty text. With
        // changed, a valid field that was not modified is left out too.
        if (changed ? !IsFieldModifiedAndOk(c.Field) : !Ok(c.Field))
            continue;
        switch (c.Kind) {
            case TResponseKind::Text: d.SetText(c.Column, Text(c.Field)); break;
            case TResponseKind::Int: d.SetInt(c.Column, Int(c.Field)); break;
            case TResponseKind::Date: d.SetDate(c.Column, Date(c.Field)); break;
            case TResponseKind::Flag: d.SetInt(c.Column, std::int64_t{Bool(c.Field) ? ubTrue : ubFalse}); break;
        }
    }
}

void TOrderRequest::SetNewResponse(TDataDefinition_OrderResponse& d) const
{
    if (Ok(orfiBrokerageCode)) {
        d.SetText(ocBrokerageScheduleCode, Text(orfiBrokerageCode));
        SetEstimatedBrokerage(d);
    }
    if (Ok(orfiAlgo)) {
        // A visible quantity that is not valid is passed as -1, which keeps it apart from 0. The
        // floor is sent on its flag, not on its value, so a floor of 0 can go out too.
        const auto m = TWendrixApi::AlgoToMaxFloor(
            static_cast<std::uint8_t>(Int(orfiAlgo)), Services().Permissions().AsxOrderAlgos,
            Ok(orfiVisibleQuantity) ? static_cast<std::int32_t>(Int(orfiVisibleQuantity)) : -1);
        if (!m.ExecInst.empty())
            d.SetText(ocExecInst, m.ExecInst);
        if (m.HasMaxFloor)
            d.SetInt(ocMaxFloor, m.MaxFloor);
    }
    if (Int(orfiProductIdentificationType) == 0) {
        if (Ok(orfiSymbolAndSource))
            d.SetText(ocSymbol, SymbolAndSource().Symbol);
    } else if (Ok(orfiTmcLegCount)) {
        d.SetInt(ocLegCount, GetTmcLegCount());
        // Each leg has three columns, the ratio, the side and the address, so leg index 2 starts
        // at ocLeg1Ratio + 6. The request's own leg fields have the same stride. Each part is
        // tested alone, so a half-filled leg sends just its valid parts.
        for (int i = 0; i < GetTmcLegCount() && i < 4; ++i) {
            const int base = ocLeg1Ratio + 3 * i;
            const TTmcLegRec& l = FTmcLegs[static_cast<std::size_t>(i)];
            if (Ok(static_cast<F>(orfiTmcLeg0Ratio + 3 * i)))
                d.SetInt(base, l.Ratio);
            if (Ok(static_cast<F>(orfiTmcLeg0BuyOrSell + 3 * i)))
                d.SetInt(base + 1, l.BuyOrSell);
            if (Ok(static_cast<F>(orfiTmcLeg0SymbolAndSource + 3 * i)))
                d.SetText(base + 2, l.WendrixSecurityAddress);
        }
    }
    if (!Ok(orfiOrderType))
        throw EUlmarConnectionException("OrderRequest OrderType not specified");
    CopyResponse(ResponseNew, d, false);
    SetResponseTrigger(d);
    // No advice wins: the method is sent as 0 even when a valid method is set.
    if (Ok(orfiRoaNoAdvice) && Bool(orfiRoaNoAdvice))
        d.SetInt(ocSOAMethod, 0);
    else if (Ok(orfiRoaMethod))
        d.SetInt(ocSOAMethod, Int(orfiRoaMethod));
}

void TOrderRequest::SetAmendResponse(TDataDefinition_OrderResponse& d) const
{
    const auto changed = [&](F f) { return IsFieldModifiedAndOk(f); };
    CopyResponse(ResponseAmend, d, false);
    // The limit goes out when it changed, and also unchanged while the order type needs one:
    // amending just the quantity of a limit order still sends its price. The trigger value follows
    // the same rule for conditional orders.
    if (changed(orfiLimitValue) || (Ok(orfiLimitValue) && IsLimitOrderType()))
        d.SetInt(ocLimitPrice, Int(orfiLimitValue));
    if (changed(orfiTriggerValue) || (Ok(orfiTriggerValue) && IsConditionalOrderTriggerTypeId()))
        d.SetInt(ocStopPrice, Int(orfiTriggerValue));
    SetResponseTrigger(d);
    // With the manual code the amount can change while the code stays the same, so a change of
    // either sends the code and the brokerage together.
    if (changed(orfiBrokerageCode) || (IsManualBrokerageCode() && changed(orfiBrokerage))) {
        d.SetText(ocBrokerageScheduleCode, Text(orfiBrokerageCode));
        SetEstimatedBrokerage(d);
    }
    CopyResponse(ResponseAmendChanged, d, true);
}

// The trigger translation, shared by new and amend requests.
void TOrderRequest::SetResponseTrigger(TDataDefinition_OrderResponse& d) const
{
    // Without a valid trigger type nothing is written here, and that includes the order type.
    if (!Ok(orfiTriggerTypeId))
        return;
    const std::int64_t t = Int(orfiTriggerTypeId);
    bool conditional = false;
    std::int64_t stop = 0, limit = 0;
    switch (t) {
        case ttImmediate: break;
        case ttLastPrice: conditional = true; break;
        case ttLastPriceTrail:
        case ttLastPriceTrailPercent:
            conditional = true;
            // A trailing trigger cannot be translated without its distance, so this is an error. A
            // missing limit is passed on as 0 together with Ok(orfiLimitValue), which tells it
            // from a real 0.
            if (!Ok(orfiTriggerValue))
                throw EUlmarConnectionException("OrderRequest TriggerValue not specified");
            stop = Int(orfiTriggerValue);
            limit = Ok(orfiLimitValue) ? Int(orfiLimitValue) : 0;
            break;
        default: throw EUlmarConnectionException("Unknown TriggerTypeId: " + std::to_string(t));
    }
    const auto [strategy, parameters] =
        TWendrixApi::TriggerToTargetStrategy(static_cast<std::uint8_t>(t), Ok(orfiLimitValue), stop, limit);
    if (Ok(orfiOrderType))
        d.SetInt(ocOrdType, TWendrixApi::OrderTypeToWyv(static_cast<std::uint8_t>(Int(orfiOrderType)), conditional));
    if (strategy != 0)
        d.SetInt(ocTargetStrategy, strategy);
    if (!parameters.empty())
        d.SetText(ocTargetStrategyParameters, parameters);
}

void TOrderRequest::SetEstimatedBrokerage(TDataDefinition_OrderResponse& d) const
{
    // The amount entered is used just for the manual code. If it is not valid the calculated
    // brokerage is sent, and with neither the column stays unset.
    if (IsManualBrokerageCode() && Ok(orfiBrokerage))
        d.SetInt(ocEstimatedBrokerage, Int(orfiBrokerage));
    else if (Ok(orfiCalculatedBrokerage))
        d.SetInt(ocEstimatedBrokerage, Int(orfiCalculatedBrokerage));
}

} // namespace ulmar
