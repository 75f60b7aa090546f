// The order request's validation: each field's steps, taken from the rule
// table (data/order_request_rules.csv) in the order the fields are
// validated, and the checks of the fields whose rules need more than a test.
#include "app/kvhub2/engine/OrderRequest.h"

#include "app/kvhub2/engine/OrderRequestSupport.h"

namespace ulmar {

using namespace orderrequest;

bool TOrderRequest::Gate(TFieldId f)
{
    if (Ok(orfiProductIdentificationType))
        return true;
    const TFieldState& p = FStates[orfiProductIdentificationType];
    ULMAR_ASSERT(p.Status == S::Disabled || p.Status == S::PrerequisiteFieldNotValid || p.Status == S::Error,
                 OrderRequestUnit);
    if (!p.Empty && p.Status == S::Error && p.Reason != R::ValueRequired)
        SetFieldStatus(f, S::Disabled, p.Reason);
    else
        SetFieldStatus(f, S::PrerequisiteFieldNotValid, R::ProductIdentificationType);
    return false;
}

void TOrderRequest::ValidateAll()
{
    if (FReadOnly) {
        FNeedsValidate = false;
        return;
    }
    TBracket bracket(*this);
    ValidateFields();
    bool valid = true;
    for (int f = 0; f < FieldCount && valid; ++f)
        valid = IsFieldValid(static_cast<F>(f));
    SetFieldValue(orfiValid, valid);
    FNeedsValidate = false;
}

void TOrderRequest::ValidateFields()
{
    for (F f : ValidationOrder)
        ValidateField(f);
}

void TOrderRequest::ValidateField(TFieldId f)
{
    for (const TRuleStep& step : FieldRules[f]) {
        switch (step.Kind) {
            case TRuleKind::Gate:
                if (!Gate(f))
                    return;
                break;
            case TRuleKind::Check: return (this->*step.Check)(f);
            case TRuleKind::Set:
                if (Holds(step.Test[0]) && Holds(step.Test[1]))
                    return SetFieldStatus(f, step.Status, step.Reason);
                break;
        }
    }
    AssertionFailure(OrderRequestUnit, __LINE__);
}

bool TOrderRequest::Holds(const TRuleTest& test) const { return Test(test.If, test.Field, test.Value) != test.Not; }

bool TOrderRequest::IsTmc() const
{
    return HasValue(orfiProductIdentificationType) && Int(orfiProductIdentificationType) == 1;
}

bool TOrderRequest::Test(TRuleIf test, TFieldId f, std::int64_t value) const
{
    const auto& perm = Services().Permissions();
    switch (test) {
        case TRuleIf::Always: return true;
        case TRuleIf::Tmc: return IsTmc();
        case TRuleIf::New: return IsNew();
        case TRuleIf::Cancel: return IsCancel();
        case TRuleIf::Amend: return IsAmend();
        case TRuleIf::Linked: return IsLinked();
        case TRuleIf::Work: return IsWork();
        case TRuleIf::Empty: return IsFieldEmpty(f);
        case TRuleIf::EmptyText: return IsFieldEmpty(f) || Text(f).empty();
        case TRuleIf::EmptyOrFalse: return IsFieldEmpty(f) || !Bool(f);
        case TRuleIf::Ok: return Ok(f);
        case TRuleIf::OkTrue: return Ok(f) && Bool(f);
        case TRuleIf::Eq: return Int(f) == value;
        case TRuleIf::Positive: return Int(f) > 0;
        case TRuleIf::Negative: return Int(f) < 0;
        case TRuleIf::MayViewWorkOrders: return MayViewWorkOrders();
        case TRuleIf::LimitOrder: return IsLimitOrderType();
        case TRuleIf::Conditional: return IsConditionalOrderTriggerTypeId();
        case TRuleIf::ManualBrokerageCode: return IsManualBrokerageCode();
        case TRuleIf::OwnBrokerageCode:
            // The manual code and the account's default need no schedule.
            return (FHasManualCode && SameNoCase(Text(f), FManualCode)) ||
                   (HasValue(orfiAccountDefaultBrokerageCode) &&
                    SameNoCase(Text(f), Text(orfiAccountDefaultBrokerageCode)));
        case TRuleIf::InSchedule: {
            const auto* s = Schedule();
            return s && s->HasCode(Text(f));
        }
        case TRuleIf::KnownAccount: {
            std::string code;
            const auto* a = Accounts();
            return a && a->FindAccount(Upper(Text(f)), code);
        }
        case TRuleIf::RoaNoAdvice: return IsRoaNoAdvice();
        case TRuleIf::TimeInForceForced: return FTimeInForceForced;
        case TRuleIf::AllTmcLegRatiosOk: return AreAllTmcLegRatiosNotEmptyAndOk();
        case TRuleIf::AsxEquity: return FLeafSymbolSourceId == 3;
        case TRuleIf::PermAsxOrderAlgos: return perm.AsxOrderAlgos;
        case TRuleIf::PermBackOffice: return perm.BackOfficeOrderRequestFields;
        case TRuleIf::PermSelectBrokerage: return perm.SelectBrokerage;
        case TRuleIf::PermRecordOfAdvice: return perm.RecordOfAdvice;
        case TRuleIf::PermStopOrderRequests: return perm.StopOrderRequests;
        case TRuleIf::PermWorkOrdersNeedExecInstText: return perm.WorkOrdersNeedExecInstText;
    }
    AssertionFailure(OrderRequestUnit, __LINE__);
}

// ---- the checks of the rule table ----

void TOrderRequest::CheckProduct(TFieldId f)
{
    if (FProductState == TProductState::NotSet)
        return SetFieldStatus(f, S::Error, R::ValueRequired);
    if (FProductState == TProductState::Refused)
        return SetFieldStatus(f, S::Error, FProductReason);
    SetFieldStatus(f, S::ValueOk, R::Unknown);
}

void TOrderRequest::CheckAlgo(TFieldId f)
{
    const auto& perm = Services().Permissions();
    const std::int64_t algo = Int(f);
    if (IsAsxOrderAlgoId(algo) && !perm.AsxOrderAlgos)
        return SetFieldStatus(f, S::Error, R::AsxOrderAlgosNotPermissioned);
    if (IsNew() && perm.ForceWorkOrder) {
        SetFieldStatus(f, S::ReadOnly, R::ForceWorkOrder);
        if (algo != oaWork)
            throw EUlmarConnectionException(
                std::string("ForceWorkOrder permission only allows Work Orders: AlgoId = ") + AlgoName(algo));
        return;
    }
    if (!Text(orfiLinkId).empty()) {
        SetFieldStatus(f, S::ReadOnly, R::Linked);
        if (algo == oaWork)
            throw EUlmarConnectionException("Link OrderRequest cannot have Work AlgoId");
        return;
    }
    if (algo != oaWork || (!IsTmc() && perm.UseWorkOrders))
        return SetFieldStatus(f, S::ValueOk, R::Unknown);
    SetFieldStatus(f, S::Error, IsTmc() ? R::NotUsedInTmc : R::WorkOrdersNotAllowed);
}

void TOrderRequest::CheckSymbolAndSource(TFieldId f)
{
    const TSymbolAndSource s = SymbolAndSource();
    if (IsFieldEmpty(f) || s.Symbol.empty() || s.SymbolSourceId == 0)
        return SetFieldStatus(f, S::Error, R::ValueRequired);
    if (FRootState != TRootState::Ready)
        return SetFieldStatus(f, S::Error, FRootReason);
    if (FLookupState != TLookupState::Found)
        return SetFieldStatus(f, S::Error, FLookupReason);
    if (IsConditionalOrderTriggerTypeId() && FLeafSymbolSourceId != 3)
        return SetFieldStatus(f, S::Error, R::ConditionalTriggerTypeOnlyForAsxEquities);
    SetFieldStatus(f, S::ValueOk, R::Unknown);
}

void TOrderRequest::CheckLimitValue(TFieldId f)
{
    const std::int64_t trigger = HasValue(orfiTriggerTypeId) ? Int(orfiTriggerTypeId) : -1;
    if (IsTmc()) {
        if (OnStep(*FTmcCalculator, Int(f)))
            return SetFieldStatus(f, S::ValueOk, R::Unknown);
        return SetFieldStatus(f, S::Error, R::PriceNotOnStep);
    }
    if (trigger == ttLastPriceTrail || trigger == ttLastPriceTrailPercent)
        return SetFieldStatus(f, S::ValueOk, R::Unknown);
    if (trigger > ttLastPriceTrailPercent)
        throw EUlmarConnectionException("Unexpected Stop Trigger Type Id: " + TriggerTypeCaption(trigger));
    if (!Ok(orfiSymbolAndSource))
        return SetFieldStatus(f, S::PrerequisiteFieldNotValid, R::SymbolAndSourceNotSpecified);
    if (Int(f) <= 0 && FLeafSymbolSourceId != 6)
        return SetFieldStatus(f, S::Error, R::ZeroOrNegativeValueNotAllowed);
    // The cached check answers for the price-step item.
    if (FLimitCheck.State != TCheckState::Passed)
        return SetFieldStatus(f, S::PrerequisiteFieldNotValid, FLimitCheck.Reason);
    SetFieldStatus(f, S::ValueOk, R::Unknown);
}

void TOrderRequest::CheckTriggerValue(TFieldId f)
{
    const std::int64_t trigger = HasValue(orfiTriggerTypeId) ? Int(orfiTriggerTypeId) : -1;
    if (trigger == ttLastPrice) {
        if (Int(f) <= 0)
            return SetFieldStatus(f, S::Error, R::ZeroOrNegativeValueNotAllowed);
        if (FTriggerCheck.State != TCheckState::Passed)
            return SetFieldStatus(f, S::PrerequisiteFieldNotValid, FTriggerCheck.Reason);
        return SetFieldStatus(f, S::ValueOk, R::Unknown);
    }
    if (trigger == ttLastPriceTrail || trigger == ttLastPriceTrailPercent)
        return SetFieldStatus(f, S::ValueOk, R::Unknown);
    throw EUlmarConnectionException("Unexpected Stop Trigger Type Id: " + TriggerTypeCaption(trigger));
}

void TOrderRequest::CheckPriceUnit(TFieldId f)
{
    switch (FUnitState) {
        case TUnitState::NoSymbol: return SetFieldStatus(f, S::PrerequisiteFieldNotValid, R::SymbolAndSource);
        case TUnitState::NoTriggerType: return SetFieldStatus(f, S::PrerequisiteFieldNotValid, R::TriggerType);
        case TUnitState::IndexListNotReady:
        case TUnitState::IndexListFailed: return SetFieldStatus(f, S::Error, R::SymbolsNotAvailable);
        case TUnitState::UnitsSet: return SetFieldStatus(f, S::ReadOnly, R::Unknown);
    }
    AssertionFailure(OrderRequestUnit, __LINE__);
}

// A leg's symbol, ratio or side: three fields a leg, in that order.
void TOrderRequest::CheckTmcLeg(TFieldId f)
{
    const int leg = (f - orfiTmcLeg0SymbolAndSource) / 3;
    const int kind = (f - orfiTmcLeg0SymbolAndSource) % 3;
    if (leg >= GetTmcLegCount())
        return SetFieldStatus(f, S::Disabled, R::BeyondTmcLegCount);
    if (IsFieldEmpty(f))
        return SetFieldStatus(f, S::Error, R::ValueRequired);
    const TTmcLegRec& l = FTmcLegs[leg];
    if (kind == 0 && (l.Leg.Symbol.empty() || l.Leg.SymbolSourceId == 0))
        return SetFieldStatus(f, S::Error, R::ValueRequired);
    if (kind == 0 && l.LeafSymbolSourceId == 0)
        return SetFieldStatus(f, S::Error, R::SymbolNotFound);
    if (kind == 1 && l.Ratio <= 0)
        return SetFieldStatus(f, S::Error, R::ZeroOrNegativeValueNotAllowed);
    if (kind == 1 && l.Ratio > MaxTmcLegRatio)
        return SetFieldStatus(f, S::Error, R::ValueMustNotExceedMaxTmcLegRatio);
    SetFieldStatus(f, S::ValueOk, R::Unknown);
}

} // namespace ulmar
