/*
 * Carries out changes to an order request whose fields affect one another, from construction
 * through setters, clears and snapshots. A public setter checks that the field may be written,
 * opens a bracket and passes the value to SetFieldValue, which runs the table's actions around the
 * store; these may store or clear further fields. Writes mark the rules that read the field, and
 * the outermost EndChanges validates before it fires the delegates. FStates, FOkFields,
 * FInvalidCount, FDirty and FEdits describe the same fields, so code that writes a field directly
 * must bring them up to date itself.
 */
#include "app/kvhub2/engine/OrderRequest.h"

#include "app/kvhub2/engine/OrderRequestSupport.h"

namespace ulmar {

using namespace orderrequest;

// The table is indexed by field id elsewhere (FieldInfos[f]), so row i must carry id i. With two
// rows swapped, a field would answer with its neighbour's name and read-only flag.
void TOrderRequest::CheckFieldInfos(std::span<const TFieldInfo> rows)
{
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].Id != i)
            throw EUlmarConnectionException("Order Request FieldInfos out of order");
}

void TOrderRequest::CheckFieldStatusReasonInfos(std::span<const TFieldStatusReasonInfo> rows)
{
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (static_cast<std::size_t>(rows[i].Id) != i)
            throw EUlmarConnectionException("Order Request FieldStatusReaonInfos out of order");
}

void TOrderRequest::CheckTables()
{
    CheckFieldInfos(FieldInfos);
    CheckFieldStatusReasonInfos(FieldStatusReasonInfos);
}

// The enumeration is unsigned, so one upper bound is enough: reasons 0 to 65 have a row, and a
// larger number gives an empty text instead of reading past the table.
const char* TOrderRequest::FieldStatusReasonText(TFieldStatusReason reason)
{
    const int i = static_cast<int>(reason);
    return i < FieldStatusReasonCount ? FieldStatusReasonInfos[i].Text : "";
}

// ---- life cycle ----

TOrderRequest::TOrderRequest(TServices& services, TDataMgr& dataMgr, TOrderRequestItemDefinitions items)
    : TServicedObject(services), FDataMgr(dataMgr), FItemDefinitions(std::move(items)),
      FTmcCalculator(std::make_unique<TPriceStepSegmentsCalculator>(5))
{
    // Reset also subscribes the standing items and stores the user name as OrderTakenBy, so a new
    // request already has one field with a value.
    Reset();
    FChangedFields.reset();
}

TOrderRequest::~TOrderRequest()
{
    TmcLegsW().clear();
    // Read-only from here: giving the items back changes no field and tells nobody.
    FReadOnly = true;
    // A destructor that lets an exception out ends the process, so a failure while giving items
    // back is swallowed.
    try {
        UnsubscribeAll();
    } catch (...) {
    }
}

std::unique_ptr<TOrderRequest> TOrderRequest::CreateSnapshot() const
{
    // The constructor resets and thereby subscribes the standing items; Assign gives them back, so
    // the finished snapshot holds no subscription.
    auto snapshot = std::make_unique<TOrderRequest>(Services(), FDataMgr, FItemDefinitions);
    snapshot->Assign(*this);
    return snapshot;
}

// Turns this request into a frozen copy of the source: values and statuses are taken over as they
// are and no rule is run on them. The request stays read-only afterwards, so Assign cannot be used
// to load a request for editing.
void TOrderRequest::Assign(const TOrderRequest& source)
{
    TBracket bracket(*this);
    // Clearing field by field, rather than only overwriting the arrays below, runs each field's
    // after-clear actions on the old contents. The twelve leg fields, ids 43 to 54, are passed
    // over; their states and values are replaced with the arrays.
    for (int f = 0; f < FieldCount; ++f)
        if (f < orfiTmcLeg0SymbolAndSource || f > orfiTmcLeg3BuyOrSell)
            ClearFieldValue(static_cast<F>(f));
    UnsubscribeAll();
    FReadOnly = true;
    ++FEdits;
    FStates = source.FStates;
    static constexpr F live[] = {orfiBrokerageAccountsDataItemReady,
                                 orfiBrokerageScheduleDataItemReady,
                                 orfiBrokerageCodeListReady,
                                 orfiSymbolPriceStepSegmentsDataItemReady,
                                 orfiOrderGiversDataItemReady,
                                 orfiRoaDeclarationDefinitionsDataItemReady,
                                 orfiOmsServiceOnline,
                                 orfiTradingServiceOnline};
    FValues = source.FValues;
    // FValues was replaced without NoteValueWrite. Without this count, a schedule answer cached
    // for the old brokerage code could be taken for the new one.
    ++FCodeWrites;
    // These fields report on live items and services, which a copy without subscriptions cannot
    // follow, so they read false with the reason Snapshot whatever the source had.
    for (F f : live) {
        FStates[f].Status = S::Error;
        FStates[f].Reason = R::Snapshot;
        FValues[f] = false;
    }
    // The states were copied around SetStatus, which normally keeps this count and FOkFields in
    // step. Both are worked out afresh, and only after the live fields were overwritten, or those
    // would be counted with the source's statuses.
    FInvalidCount = 0;
    for (const TFieldState& s : FStates)
        FInvalidCount += Invalid(s.Status);
    for (int f = 0; f < FieldCount; ++f)
        NoteOk(static_cast<F>(f));
    OwnW().ProductState = source.FOwn.ProductState;
    OwnW().ProductReason = source.FOwn.ProductReason;
    FCodeList.clear();
    FListAccountDefaultCode.clear();
    ManualCodeW() = source.FManualCode;
    OwnW().HasManualCode = source.FOwn.HasManualCode;
    TmcLegsW() = source.FTmcLegs;
    FSymbolSourceId = source.FSymbolSourceId;
    FRootSymbolSourceId = source.FRootSymbolSourceId;
    OwnW().LeafSymbolSourceId = source.FOwn.LeafSymbolSourceId;
    FSymbolName = source.FSymbolName;
    FHasContractMultiplier = source.FHasContractMultiplier;
    FContractMultiplier = source.FContractMultiplier;
    // Every field is reported to the delegates, also those whose value happens to be the same as
    // before.
    for (int f = 0; f < FieldCount; ++f)
        FChangedFields.set(f);
    FDirty.SetAll();
    ++FEdits;
    // The clears above asked for a pass. The request is dropped here, last, so that the closing
    // bracket leaves the copied statuses alone; Valid() therefore keeps the source's answer
    // although the live fields are now in error.
    FNeedsValidate = false;
}

// ---- brackets and notification ----

void TOrderRequest::EndChanges()
{
    // An end without a begin is a caller's mistake and would leave the depth negative.
    ULMAR_ASSERT(FChangeDepth > 0, OrderRequestUnit);
    // The depth is already 0 when the final pass runs, so brackets opened by the pass itself fall
    // back to 0 as well. FInFinalStep makes those inner ends return here instead of starting
    // another pass.
    if (--FChangeDepth > 0 || FInFinalStep)
        return;
    // Most changes end validated: the final step is marked only around a pass.
    if (FNeedsValidate) {
        FInFinalStep = true;
        try {
            ValidateAll();
        } catch (...) {
            FInFinalStep = false;
            throw;
        }
        FInFinalStep = false;
    }
    // A delegate that changes a field ends its own bracket here: the change has been validated
    // above, and the loop of the outer call reports it in its next round.
    if (FInNotification)
        return;
    // Rounds go on until one leaves no field changed. If a delegate reacts to AccountId by setting
    // Notes, the first round reports AccountId and the second Notes.
    while (FChangedFields.any()) {
        FInNotification = true;
        try {
            // The delegates may change the items the rules read.
            FBeginChanges.FireCopy();
            ++FItemEpoch;
            // Taken after the begin delegates ran, so a field they change joins this round. The
            // set is emptied before the values delegates are called, so that their own changes are
            // not wiped but start the next round.
            const TFieldIds taken = FChangedFields;
            FChangedFields.reset();
            if (taken.any())
                FValuesChange.FireCopy(this, taken);
            ++FItemEpoch;
            FEndChanges.FireCopy();
            ++FItemEpoch;
        } catch (...) {
            // Left set, the flag would silence every later notification of this request.
            FInNotification = false;
            throw;
        }
        FInNotification = false;
    }
}

// Reached through SetFieldStatus, which filters out an unchanged status and reason. SetStatus must
// do the write, as it also adjusts FInvalidCount and FOkFields; the count in FEdits makes a total
// worked out earlier count as outdated.
void TOrderRequest::ChangeFieldStatus(TFieldId f, TFieldStatus status, TFieldStatusReason reason)
{
    TFieldState& s = FStates[f];
    TBracket bracket(*this);
    ++FEdits;
    SetStatus(f, status);
    s.Reason = reason;
    StatusTouched(f);
    FieldChanged(f);
}

// ---- field predicates ----

bool TOrderRequest::IsFieldValid(TFieldId f) const
{
    // A Disabled field counts as valid: it does not apply to this request and must not block it.
    // The split has to agree with Invalid(), from which FInvalidCount is kept.
    switch (FStates[f].Status) {
        case S::Disabled:
        case S::ReadOnly:
        case S::ValueOk: return true;
        case S::PrerequisiteFieldNotValid:
        case S::Error: return false;
    }
    AssertionFailure(OrderRequestUnit, __LINE__);
}

bool TOrderRequest::IsFieldModifiedAndOk(TFieldId f) const
{
    const TFieldState& s = FStates[f];
    return s.Status == S::ValueOk && !s.Empty && s.Modified;
}

bool TOrderRequest::IsFieldReadOnly(TFieldId f) const
{
    return FReadOnly || FieldInfos[f].ReadOnly || FStates[f].Status == S::ReadOnly;
}

// Not the opposite of IsFieldReadOnly: a Disabled field is neither read-only nor writeable. The
// public setters are more lenient than this test, since CheckWriteable lets a Disabled field take
// a value.
bool TOrderRequest::IsFieldWriteable(TFieldId f) const
{
    return !FReadOnly && !FieldInfos[f].ReadOnly && FStates[f].Status != S::Disabled &&
           FStates[f].Status != S::ReadOnly;
}

TOrderRequest::TFieldIds TOrderRequest::GetInvalidFields() const
{
    TFieldIds ids;
    for (int f = 0; f < FieldCount; ++f)
        if (!IsFieldValid(static_cast<F>(f)))
            ids.set(f);
    return ids;
}

// An empty set of fields gives true.
bool TOrderRequest::CheckFieldsValid(const TFieldIds& fields) const
{
    for (int f = 0; f < FieldCount; ++f)
        if (fields.test(f) && !IsFieldValid(static_cast<F>(f)))
            return false;
    return true;
}

// ---- values ----

const std::string TOrderRequest::EmptyText;

TSymbolAndSource TOrderRequest::SymbolAndSource() const
{
    // A field that never held a symbol has another kind of value, which yields a
    // default-constructed pair.
    const auto* v = std::get_if<TSymbolAndSource>(&FValues[orfiSymbolAndSource]);
    return v ? *v : TSymbolAndSource{};
}

// ---- request kind ----

bool TOrderRequest::IsNew() const { return Ok(orfiRequestType) && Int(orfiRequestType) == ReqNew; }
// Ok must come first here and in the neighbouring tests: a cleared field keeps its last value, so
// Int alone could still answer Cancel after the request type was cleared.
bool TOrderRequest::IsCancel() const { return Ok(orfiRequestType) && Int(orfiRequestType) == ReqCancel; }
bool TOrderRequest::IsAmend() const { return Ok(orfiRequestType) && Int(orfiRequestType) == ReqAmend; }
bool TOrderRequest::IsWork() const { return Ok(orfiAlgo) && Int(orfiAlgo) == oaWork; }
bool TOrderRequest::IsLinked() const { return Ok(orfiLinkId) && !Text(orfiLinkId).empty(); }
bool TOrderRequest::IsManualBrokerageCode() const
{
    return Ok(orfiBrokerageCode) && FOwn.HasManualCode && SameNoCase(Text(orfiBrokerageCode), FManualCode);
}
bool TOrderRequest::IsRoaNoAdvice() const { return Ok(orfiRoaNoAdvice) && Bool(orfiRoaNoAdvice); }
// Asks only for a value, not for a usable one, so the answer holds even while the order type is in
// error or has not been validated yet. The request type tests above need the status too.
bool TOrderRequest::IsLimitOrderType() const { return HasValue(orfiOrderType) && Int(orfiOrderType) == otLimit; }
bool TOrderRequest::IsMarketOrderType() const { return HasValue(orfiOrderType) && Int(orfiOrderType) == otMarket; }
bool TOrderRequest::IsConditionalOrderTriggerTypeId() const
{
    return HasValue(orfiTriggerTypeId) && Int(orfiTriggerTypeId) != ttImmediate;
}
bool TOrderRequest::IsTestBroker() const { return Services().IsTestBroker(); }
bool TOrderRequest::MayViewWorkOrders() const
{
    return Services().Permissions().ViewWorkOrders || Services().Permissions().UseWorkOrders;
}

// ---- internal setters ----

namespace {
// Most stores are numbers and flags: compared without the variant's dispatch.
bool SameValue(const TOrderRequest::TValue& a, const TOrderRequest::TValue& b)
{
    // The kinds must match before the values are compared; the flag true and the number 1 are
    // different values.
    if (a.index() == b.index()) {
        if (const auto* x = std::get_if<std::int64_t>(&a))
            return *x == *std::get_if<std::int64_t>(&b);
        if (const auto* x = std::get_if<bool>(&a))
            return *x == *std::get_if<bool>(&b);
    }
    return a == b;
}
} // namespace

// The general store, without a read-only check. Giving a field the value it already has does
// nothing: no bracket, no Modified flag, no actions. An empty field always takes the store, even
// when its leftover value is equal.
void TOrderRequest::SetFieldValue(TFieldId f, TValue v)
{
    if (!FStates[f].Empty && SameValue(FValues[f], v))
        return;
    TBracket bracket(*this);
    if (f == orfiTimeInForce && FOwn.TimeInForceForced) {
        // The field goes on showing fill-or-kill, so nothing is marked as changed; the value waits
        // here for RestoreTimeInForce.
        FRememberedTimeInForce = static_cast<std::uint8_t>(std::get<std::int64_t>(v));
        FRememberedTimeInForceSet = true;
        return;
    }
    // Runs while the old value is still in place, and may throw, which leaves that value standing.
    BeforeStore(f, v);
    FValues[f] = std::move(v);
    NoteValueWrite(f);
    FieldStored(f);
}

// Called once the caller has found the value to be new. Time in force goes the general way because
// it may only be remembered, and the algo because BeforeStore may refuse it. Wrapping the value in
// a TValue picks the other SetFieldValue overload; a bare number would come straight back here.
template <class T>
void TOrderRequest::StoreScalar(TFieldId f, T v)
{
    // Another kind of value, and the fields with steps of their own before a store, take the general path.
    if (!std::holds_alternative<T>(FValues[f]) || f == orfiTimeInForce || f == orfiAlgo)
        return SetFieldValue(f, TValue(v));
    TBracket bracket(*this);
    RunActions(BeforeStoreActions[f]);
    // Looked up again since the actions just run can write fields, this one included.
    if (T* p = std::get_if<T>(&FValues[f]))
        *p = v;
    else
        FValues[f] = v;
    NoteValueWrite(f);
    FieldStored(f);
}

// The header's SetFieldValue template calls StoreScalar from other translation units, while its
// body is only here, so the three permitted types are instantiated explicitly.
template void TOrderRequest::StoreScalar<bool>(TFieldId, bool);
template void TOrderRequest::StoreScalar<std::int64_t>(TFieldId, std::int64_t);
template void TOrderRequest::StoreScalar<double>(TFieldId, double);

// Takes the steps in table order. A Clear or Run step can set off further actions of other fields,
// so the calls nest; ClearFieldValue returning early for a field already empty and Disabled keeps
// repeated clears short.
void TOrderRequest::RunActions(std::span<const TFieldAction> actions)
{
    for (const TFieldAction& a : actions) {
        switch (a.Kind) {
            case TActionKind::Validate: ValidateInPlace(); break;
            case TActionKind::Total:
                // The total depends on fields only, so it is skipped while FEdits stands where it
                // stood at the last calculation.
                if (!TotalCurrent())
                    CalculateTotal();
                break;
            case TActionKind::Run: (this->*a.Run)(); break;
            case TActionKind::Clear: ClearFieldValue(a.Clear); break;
        }
    }
}

void TOrderRequest::BeforeStore(TFieldId f, const TValue& v)
{
    if (f == orfiAlgo && Services().Permissions().ForceWorkOrder && IsNew() && std::get<std::int64_t>(v) != oaWork)
        throw EUlmarConnectionException("ForceWorkOrder permission only allows Work Orders");
    RunActions(BeforeStoreActions[f]);
}

void TOrderRequest::RestoreTimeInForce()
{
    // The flag has to drop first, otherwise SetFieldValue would put the value back into the
    // remembered slot instead of the field.
    OwnW().TimeInForceForced = false;
    if (FRememberedTimeInForceSet)
        SetFieldValue(orfiTimeInForce, std::int64_t{FRememberedTimeInForce});
    else
        ClearFieldValue(orfiTimeInForce);
}

// Empties a field but leaves its old value in FValues, so readers must ask HasValue or Ok before
// they trust Int or Text. The early return needs both conditions: a pass may have given an empty
// field another status, which has to be undone.
void TOrderRequest::ClearFieldValue(TFieldId f)
{
    TFieldState& s = FStates[f];
    if (s.Empty && s.Status == S::Disabled)
        return;
    TBracket bracket(*this);
    ++FEdits;
    s.Empty = true;
    s.Modified = false;
    SetStatus(f, S::Disabled);
    s.Reason = R::Unknown;
    // Its status was set here, not by its rules.
    EmptyTouched(f);
    StatusTouched(f);
    // An incremental pass runs marked fields only. Without this mark the field could stay Disabled
    // where its own rules would now say, for example, that a value is required.
    FDirty.Set(FReaders.Place[f]);
    RunActions(AfterClearActions[f]);
    FieldChanged(f);
}

// ---- the steps a store or a clear sets off (data/order_request_actions.csv) ----

void TOrderRequest::ApplyForceWorkOrder()
{
    // IsNew needs a request type that is already validated, so this has no effect before a pass
    // has accepted it.
    if (IsNew() && Services().Permissions().ForceWorkOrder)
        SetFieldValue(orfiAlgo, std::int64_t{oaWork});
}

// Type 0 needs AsxTrading and type 1 needs AsxTmcTrading; any other number is refused. With type 1
// and only AsxTrading granted, the state becomes Refused with TradingNotPermissioned.
void TOrderRequest::ApplyProductPermission()
{
    const std::int64_t v = Int(orfiProductIdentificationType);
    const auto& p = Services().Permissions();
    if ((v == 0 && p.AsxTrading) || (v == 1 && p.AsxTmcTrading)) {
        OwnW().ProductState = TProductState::Allowed;
        OwnW().ProductReason = R::Unknown;
    } else {
        OwnW().ProductState = TProductState::Refused;
        OwnW().ProductReason = R::TradingNotPermissioned;
    }
}

void TOrderRequest::ForgetProduct()
{
    OwnW().ProductState = TProductState::NotSet;
    OwnW().ProductReason = R::ValueRequired;
}

void TOrderRequest::UnsubscribeOrderGivers() { UnsubscribeLink(FOrderGivers, false); }

void TOrderRequest::SubscribeOrderGiversOfValidAccount()
{
    if (Ok(orfiAccountId))
        SubscribeOrderGivers();
}

void TOrderRequest::ForgetAccountDefaultBrokerageCode()
{
    // Only the value is wiped. Emptiness, status and Modified stay and the delegates are not told,
    // so the edit count and the marking of the rules that read the value are done by hand.
    FValues[orfiAccountDefaultBrokerageCode] = std::string();
    ++FEdits;
    ValueTouched(orfiAccountDefaultBrokerageCode);
}

void TOrderRequest::ApplyAccountDefaultBrokerageCode()
{
    // An account without a default leaves the brokerage code as it is.
    if (FAutoSetDefaultBrokerageCode && !Text(orfiAccountDefaultBrokerageCode).empty())
        SetFieldValue(orfiBrokerageCode, Text(orfiAccountDefaultBrokerageCode));
}

void TOrderRequest::DropWorkAlgoOfLinked()
{
    // The text is tested as well because storing an empty link id makes the field non-empty
    // without linking the request.
    if (!Text(orfiLinkId).empty() && HasValue(orfiAlgo) && Int(orfiAlgo) == oaWork)
        SetFieldValue(orfiAlgo, std::int64_t{oaVisible});
}

void TOrderRequest::ResolveSymbolAndSource()
{
    SetSymbolSourceId(SymbolAndSource().SymbolSourceId);
    // The state is read anew after each step: the lookup is made only if none has been, and the
    // instrument's items are subscribed only for a symbol that was found.
    if (FOwn.LookupState == TLookupState::NotLookedUp)
        ResolveSymbol();
    if (FOwn.LookupState == TLookupState::Found)
        SubscribeInstrumentItems();
}

// A market order is always fill-or-kill; the time in force given before is
// remembered and comes back with another order type.
void TOrderRequest::ForceFillOrKillOfMarketOrder()
{
    // The test of the flag keeps a second run from remembering the forced value 5 as the user's
    // own. Example: time in force 1, then a market order: 1 is remembered and 5 stored; a later
    // limit order brings 1 back.
    if (Int(orfiOrderType) == otMarket && !FOwn.TimeInForceForced) {
        FRememberedTimeInForceSet = HasValue(orfiTimeInForce);
        FRememberedTimeInForce = static_cast<std::uint8_t>(Int(orfiTimeInForce));
        SetFieldValue(orfiTimeInForce, std::int64_t{otifFillOrKill});
        // Set after the store, since with the flag up SetFieldValue would only remember the 5.
        OwnW().TimeInForceForced = true;
    } else if (FOwn.TimeInForceForced)
        RestoreTimeInForce();
}

void TOrderRequest::RestoreForcedTimeInForce()
{
    if (FOwn.TimeInForceForced)
        RestoreTimeInForce();
}

void TOrderRequest::RecheckPricesOfTriggerType()
{
    ValidateAll();
    // The limit's result is kept while the trigger check and the units follow, and decides whether
    // the second pass and the consideration are worth running.
    const bool passed = CheckLimitValueStep();
    CheckTriggerValueStep();
    UpdatePriceUnits();
    if (passed) {
        ValidateAll();
        CalculateConsideration();
    }
}

void TOrderRequest::SeedRoaDeclarations()
{
    // Only an empty field is seeded, so declarations already entered are kept.
    if (Ok(orfiRoaDeclarationDefinitionsDataItemReady) && Bool(orfiRoaDeclarationDefinitionsDataItemReady) &&
        IsFieldEmpty(orfiRoaDeclarations))
        if (const auto* d = RoaDefinitions())
            SetFieldValue(orfiRoaDeclarations, std::int64_t{d->GetDefaultDeclarations()});
}

void TOrderRequest::UnsubscribeTradingStatus() { UnsubscribeLink(FTradingStatus, true); }

void TOrderRequest::SubscribeTradingStatusOfValidService()
{
    if (Ok(orfiTradingServiceId))
        SubscribeTradingStatus();
}

void TOrderRequest::UnsubscribeSymbols() { UnsubscribeLink(FSymbols, false); }

// ---- public setters ----

void TOrderRequest::RefuseIfReadOnly() const
{
    if (FReadOnly)
        throw EUlmarConnectionException("OrderRequest is ReadOnly");
}

// Always throws. The refusal of the whole request takes precedence over that of the single field,
// whose name is used only when the request itself is writeable.
void TOrderRequest::RefuseWrite(TFieldId, const char* name) const
{
    RefuseIfReadOnly();
    throw EUlmarConnectionException(std::string("OrderRequest Field is ReadOnly: ") + name);
}

namespace {
// The engine enumerations end here; a value past one is refused before anything changes.
void CheckEnum(const char* name, std::uint8_t v, std::uint8_t last)
{
    if (v > last)
        throw EUlmarConnectionException(std::string("OrderRequest ") + name + " out of range: " + std::to_string(v));
}
} // namespace

// The check stands before the bracket, so a refused write changes nothing and notifies nobody.
// Close is reached only when the store did not throw.
template <class T>
void TOrderRequest::PublicSet(TFieldId f, const char* name, T v)
{
    CheckWriteable(f, name);
    TClosedBracket bracket(*this);
    // The bracket just taken leaves both depths above 0: the store need not ask again.
    if (FOwnDepth <= 0 || FChangeDepth <= 0)
        __builtin_unreachable();
    SetFieldValue(f, std::move(v));
    bracket.Close();
}

void TOrderRequest::SetRequestType(std::uint8_t v)
{
    // With the market id as example: the last value is omkNsx, 2, so 3 throws "OrderRequest
    // MarketId out of range: 3".
    CheckEnum("RequestType", v, ReqAmend);
    // Enumerations and small integers are widened because std::int64_t is the only integer kind a
    // TValue holds, and Int() returns 0 for any other kind.
    PublicSet(orfiRequestType, "RequestType", std::int64_t{v});
}
void TOrderRequest::SetAccountId(const std::string& v) { PublicSet(orfiAccountId, "AccountId", v); }
void TOrderRequest::SetBrokerageCode(const std::string& v) { PublicSet(orfiBrokerageCode, "BrokerageCode", v); }
void TOrderRequest::SetLinkId(const std::string& v) { PublicSet(orfiLinkId, "LinkId", v); }
void TOrderRequest::SetBrokerage(std::int64_t v) { PublicSet(orfiBrokerage, "Brokerage", v); }
void TOrderRequest::SetExpireDate(double v) { PublicSet(orfiExpireDate, "ExpireDate", v); }
void TOrderRequest::SetInstructionTime(double v) { PublicSet(orfiInstructionTime, "InstructionTime", v); }
void TOrderRequest::SetMarketId(std::uint8_t v)
{
    CheckEnum("MarketId", v, omkNsx);
    PublicSet(orfiMarketId, "MarketId", std::int64_t{v});
}
void TOrderRequest::SetSymbolAndSource(const std::string& symbol, std::uint8_t symbolSourceId)
{
    CheckWriteable(orfiSymbolAndSource, "SymbolAndSource");
    TBracket bracket(*this);
    SetFieldValue(orfiSymbolAndSource, TSymbolAndSource{symbol, symbolSourceId});
    // Inside a caller's BeginChanges the end of this bracket does not validate. Doing it here
    // keeps the statuses current when the setter returns; only the notification waits for the
    // caller.
    ValidateIfNeeded();
}
void TOrderRequest::SetSrn(const std::string& v) { PublicSet(orfiSrn, "Srn", v); }
void TOrderRequest::SetLocateReqd(bool v) { PublicSet(orfiLocateReqd, "LocateReqd", v); }
void TOrderRequest::SetAlgo(std::uint8_t v)
{
    CheckEnum("AlgoId", v, oaWork);
    PublicSet(orfiAlgo, "AlgoId", std::int64_t{v});
}
void TOrderRequest::SetVisibleQuantity(std::int32_t v)
{
    PublicSet(orfiVisibleQuantity, "VisibleQuantity", std::int64_t{v});
}
void TOrderRequest::SetNotes(const std::string& v) { PublicSet(orfiNotes, "Notes", v); }
void TOrderRequest::SetOrderType(std::uint8_t v)
{
    CheckEnum("OrderType", v, 20);
    PublicSet(orfiOrderType, "OrderType", std::int64_t{v});
}
void TOrderRequest::SetTriggerTypeId(std::uint8_t v) { PublicSet(orfiTriggerTypeId, "TriggerTypeId", std::int64_t{v}); }
void TOrderRequest::SetPreviewed(bool v) { PublicSet(orfiPreviewed, "Previewed", v); }
void TOrderRequest::SetTotalQuantity(std::int32_t v)
{
    PublicSet(orfiTotalQuantity, "Total Quantity", std::int64_t{v});
}
void TOrderRequest::SetOrigRequestId(const std::string& v) { PublicSet(orfiOrigRequestId, "OrigRequestId", v); }
void TOrderRequest::SetOrderGivenBy(const std::string& v) { PublicSet(orfiOrderGivenBy, "OrderGivenBy", v); }
void TOrderRequest::SetOrderTakenBy(const std::string& v) { PublicSet(orfiOrderTakenBy, "OrderTakenBy", v); }
void TOrderRequest::SetLimitValue(std::int64_t v) { PublicSet(orfiLimitValue, "Limit Price", v); }
void TOrderRequest::SetTriggerValue(std::int64_t v) { PublicSet(orfiTriggerValue, "Stop Trigger Price", v); }
void TOrderRequest::SetSide(std::uint8_t v)
{
    CheckEnum("Side", v, 16);
    PublicSet(orfiSide, "Side", std::int64_t{v});
}
void TOrderRequest::SetRoaNoAdvice(bool v) { PublicSet(orfiRoaNoAdvice, "RoaNoAdvice", v); }
void TOrderRequest::SetRoaNotes(const std::string& v) { PublicSet(orfiRoaNotes, "RoaNotes", v); }
void TOrderRequest::SetSoaRequired(bool v) { PublicSet(orfiSoaRequired, "SoaRequired", v); }
void TOrderRequest::SetRoaMethod(std::uint8_t v)
{
    CheckEnum("RoaMethod", v, 3);
    PublicSet(orfiRoaMethod, "RoaMethod", std::int64_t{v});
}
void TOrderRequest::SetRoaJustification(const std::string& v)
{
    PublicSet(orfiRoaJustification, "RoaJustification", v);
}
void TOrderRequest::SetRoaDeclarations(std::int32_t v)
{
    PublicSet(orfiRoaDeclarations, "RoaDeclarations", std::int64_t{v});
}
void TOrderRequest::SetTax(std::int64_t v) { PublicSet(orfiTax, "Tax", v); }
void TOrderRequest::SetTimeInForce(std::uint8_t v)
{
    CheckEnum("TimeInForce", v, 8);
    // While the order type forces fill-or-kill the value is only remembered, without a refusal.
    if (FOwn.TimeInForceForced && !FReadOnly) {
        TBracket bracket(*this);
        return SetFieldValue(orfiTimeInForce, std::int64_t{v});
    }
    // A read-only request comes here even while the value is forced, so that it gets the usual
    // refusal.
    PublicSet(orfiTimeInForce, "TimeInForce", std::int64_t{v});
}

void TOrderRequest::SetLimitOrderTypeAndValue(std::int64_t v)
{
    if (!IsNew())
        throw EUlmarConnectionException("OrderRequest is not New Request Type");
    // Both setters close brackets of their own; this outer one joins them, so that the delegates
    // hear of the order type and the limit together.
    TBracket bracket(*this);
    SetOrderType(otLimit);
    SetLimitValue(v);
}

bool TOrderRequest::SetManualBrokerage(std::int64_t v)
{
    if (!IsNew())
        throw EUlmarConnectionException("OrderRequest is not New Request Type");
    // Without a manual code there is nothing to select: false is returned and no field has
    // changed.
    if (!FOwn.HasManualCode)
        return false;
    TBracket bracket(*this);
    SetBrokerageCode(FManualCode);
    SetBrokerage(v);
    return true;
}

void TOrderRequest::SetAutoSetAccountDefaultBrokerageCode(bool v)
{
    // Switching on applies the account's default at once; switching off leaves the present
    // brokerage code alone.
    FAutoSetDefaultBrokerageCode = v;
    if (v) {
        TBracket bracket(*this);
        UpdateAccountDefaultBrokerageCode();
    }
}

void TOrderRequest::SetAutoSetAccountDefaultOrderGivenBy(bool v)
{
    FAutoSetDefaultOrderGivenBy = v;
    // Unlike the brokerage code's switch, this one acts only while OrderGivenBy is empty, so a
    // name already entered stays.
    if (v && IsFieldEmpty(orfiOrderGivenBy)) {
        TBracket bracket(*this);
        AutoSetDefaultOrderGivenBy();
    }
}

// ---- generic operations ----

void TOrderRequest::ClearField(TFieldId f)
{
    RefuseIfReadOnly();
    TBracket bracket(*this);
    ClearFieldValue(f);
    ValidateIfNeeded();
}

void TOrderRequest::Reset()
{
    RefuseIfReadOnly();
    TBracket bracket(*this);
    ResetFields();
    ValidateIfNeeded();
}

void TOrderRequest::ResetModified()
{
    RefuseIfReadOnly();
    TBracket bracket(*this);
    ResetModifiedFlags();
    ValidateIfNeeded();
}

void TOrderRequest::ValidateIfNeeded()
{
    if (FNeedsValidate)
        ValidateAll();
}

void TOrderRequest::ResetFields()
{
    TBracket bracket(*this);
    for (int f = 0; f < FieldCount; ++f)
        if (f < orfiTmcLeg0SymbolAndSource || f > orfiTmcLeg3BuyOrSell)
            ClearFieldValue(static_cast<F>(f));
    ResetSymbolResolution();
    ResetStepChecks();
    // Has to follow the clearing loop, which would wipe it. The store marks the field as Modified
    // like any other.
    SetFieldValue(orfiOrderTakenBy, Services().UserName());
    SubscribeStandingItems();
}

void TOrderRequest::ResetModifiedFlags()
{
    TBracket bracket(*this);
    for (int f = 0; f < FieldCount; ++f)
        if (FStates[f].Modified) {
            FStates[f].Modified = false;
            // Reports the field although its value stayed the same, and sets FNeedsValidate, which
            // is why ResetModified ends with ValidateIfNeeded.
            FieldChanged(static_cast<F>(f));
        }
}

// ---- validation ----

} // namespace ulmar
