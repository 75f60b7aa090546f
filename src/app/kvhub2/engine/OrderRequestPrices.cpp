// The order request's instrument: the symbol's resolution, the price units and
// steps, the TMC legs, and the consideration, brokerage, tax and total.
#include "app/kvhub2/engine/OrderRequest.h"

#include "app/kvhub2/items/core/SymbolsDataItems.h"
#include "app/kvhub2/engine/OrderRequestSupport.h"

namespace ulmar {

using namespace orderrequest;

// Goes back to the state before a lookup; the links themselves are not touched. NotLookedUp
// matters here: ResolveSymbol asserts it, and SymbolsChanged looks a symbol up just in that state.
void TOrderRequest::ResetSymbolResolution()
{
    FSymbolSourceId = 0;
    FRootSymbolSourceId = 0;
    OwnW().RootState = TRootState::Pending;
    OwnW().RootReason = R::SymbolSourceIdNotSpecified;
    OwnW().LookupState = TLookupState::NotLookedUp;
    OwnW().LookupReason = R::SymbolsNotAvailable;
    OwnW().LeafSymbolSourceId = 0;
    FSymbolName.clear();
    FHasContractMultiplier = false;
    FContractMultiplier = 1.0;
    OwnW().UnitState = TUnitState::NoSymbol;
}

void TOrderRequest::SetSymbolSourceId(std::uint8_t id)
{
    if (id == FSymbolSourceId && FSymbols.Item)
        return;
    UnsubscribeLink(FSymbols, false);
    FSymbolSourceId = id;
    FRootSymbolSourceId = GetRootedSymbolSourceId(id);
    if (id != 0 && FRootSymbolSourceId == 1) {
        // Set before SubscribeLink, which runs the symbols handler at once: with a list already
        // synchronised that call moves the state to Ready, and a store after it would put it back
        // to Pending.
        OwnW().RootState = TRootState::Pending;
        OwnW().RootReason = R::SymbolsNotAvailable;
        SubscribeLink(FSymbols, std::make_unique<TDataDefinition_Symbols>(id), false);
    } else if (id != 0) {
        OwnW().RootState = TRootState::Failed;
        OwnW().RootReason = R::RootSymbolSourceNotSupported;
    }
}

void TOrderRequest::SymbolsChanged()
{
    const TDataItem_Symbols* symbols = SymbolsItem();
    if (!symbols || !symbols->Synchronised())
        return;
    OwnW().RootState = TRootState::Ready;
    // A symbol is looked up once: a later status change of the list keeps a found or failed result
    // until ResetSymbolResolution. For a found symbol the instrument items are linked again if
    // their links were emptied meanwhile.
    if (FOwn.LookupState == TLookupState::NotLookedUp)
        ResolveSymbol();
    if (FOwn.LookupState == TLookupState::Found)
        SubscribeInstrumentItems();
    FNeedsValidate = true;
}

void TOrderRequest::ResolveSymbol()
{
    ULMAR_ASSERT(FOwn.LookupState == TLookupState::NotLookedUp, OrderRequestUnit);
    TDataItem_Symbols* symbols = SymbolsItem();
    if (!symbols || !symbols->Synchronised())
        return;
    // Both failures end the same way and differ just in the reason. The name is emptied and the
    // multiplier is 1 and marked as absent, so nothing of an earlier symbol stays behind.
    const auto notFound = [&](R reason) {
        OwnW().LookupState = TLookupState::Failed;
        OwnW().LookupReason = reason;
        FSymbolName.clear();
        FHasContractMultiplier = false;
        FContractMultiplier = 1.0;
    };
    int idx = -1;
    if (!symbols->FindSymbol(SymbolAndSource().Symbol, idx))
        notFound(R::SymbolNotFound);
    else {
        const TSymbolSourceIds leaves = symbols->GetSymbolSourceIds(idx);
        int leaf = 0;
        // The lowest supported source wins: with 4 and 6 set, the leaf is 4. With none of 3 to 6
        // set, leaf stays 0 and the lookup fails.
        for (int s = 3; s <= 6 && leaf == 0; ++s)
            if (leaves.test(s))
                leaf = s;
        if (leaf == 0)
            notFound(R::LeafSymbolSourceNotSupported);
        else {
            OwnW().LeafSymbolSourceId = static_cast<std::uint8_t>(leaf);
            OwnW().LookupState = TLookupState::Found;
            OwnW().LookupReason = R::Unknown;
            FSymbolName = symbols->GetName(idx);
            if ((leaves.test(5) || leaves.test(6)) && symbols->HasField(idx, sfContractMultiplier)) {
                FHasContractMultiplier = true;
                FContractMultiplier = symbols->GetContractMultiplier(idx);
            } else {
                FHasContractMultiplier = false;
                FContractMultiplier = 1.0;
            }
        }
    }
    UpdatePriceUnits();
    FNeedsValidate = true;
}

// Each link is filled just when empty, so for another symbol UnsubscribeInstrumentItems has to run
// first; otherwise the old instrument's items would stay.
void TOrderRequest::SubscribeInstrumentItems()
{
    const TSymbolAndSource s = SymbolAndSource();
    if (!FSecurity.Item)
        SubscribeLink(FSecurity, std::make_unique<TDataDefinition_Security>(s.Symbol, s.SymbolSourceId), false);
    if (!FPriceSteps.Item)
        SubscribeLink(FPriceSteps, std::make_unique<TDataDefinition_PriceStepSegments>(s.Symbol, s.SymbolSourceId),
                      false);
}

void TOrderRequest::UnsubscribeInstrumentItems()
{
    UnsubscribeLink(FSecurity, false);
    UnsubscribeLink(FPriceSteps, false);
}

// Sets the units of the limit and trigger values, or records what is still missing. The tests
// follow the order of dependence: the symbol, the trigger type, then the index list. The early
// returns leave the unit fields as they were and change only UnitState.
void TOrderRequest::UpdatePriceUnits()
{
    // The unit rules read this state: any change of it is validated again.
    FNeedsValidate = true;
    if (FOwn.LookupState != TLookupState::Found) {
        OwnW().UnitState = TUnitState::NoSymbol;
        return;
    }
    if (!Ok(orfiTriggerTypeId)) {
        OwnW().UnitState = TUnitState::NoTriggerType;
        return;
    }
    // Only an ETO leaf can be an index option; the index list is asked for those alone.
    int answer = 2;
    // The answer is 0 for a list that is not ready, 1 for an index option and 3 for a failed list;
    // another value counts as not an index. With no index item linked it is 0.
    if (FOwn.LeafSymbolSourceId == 5) {
        const auto* eto = dynamic_cast<const IOrderRequestIndexEto*>(FIndexEto.Item);
        answer = eto ? eto->IsAsxIndexEto(SymbolAndSource().Symbol, FOwn.LeafSymbolSourceId) : 0;
    }
    if (answer == 0) {
        OwnW().UnitState = TUnitState::IndexListNotReady;
        FNeedsValidate = true;
        return;
    }
    if (answer == 3) {
        OwnW().UnitState = TUnitState::IndexListFailed;
        FNeedsValidate = true;
        return;
    }
    const bool index = answer == 1;
    const std::int64_t trigger = Int(orfiTriggerTypeId);
    ULMAR_ASSERT(trigger >= 0 && trigger <= ttLastPriceTrailPercent, OrderRequestUnit);
    std::int64_t limit = 0, stop = 0;
    // The first two triggers work with prices, the trailing ones with changes. For an index option
    // trailing by percent, the limit is a change in points and the stop a change in percent; for
    // another symbol that limit is a change in dollars.
    switch (trigger) {
        case ttImmediate:
        case ttLastPrice: limit = stop = index ? opuPoints : opuDollars; break;
        case ttLastPriceTrail: limit = stop = index ? opuPointChange : opuDollarChange; break;
        default:
            limit = index ? opuPointChange : opuDollarChange;
            stop = opuPercentChange;
            break;
    }
    TBracket bracket(*this);
    OwnW().UnitState = TUnitState::UnitsSet;
    SetFieldValue(orfiLimitUnit, limit);
    SetFieldValue(orfiTriggerUnit, stop);
    FNeedsValidate = true;
}

// Answers true only when this very call passes the value, not when it was decided before.
// PriceStepSegmentsChanged relies on that to recalculate just after a fresh pass.
bool TOrderRequest::CheckLimitValueStep()
{
    if (FOwn.LimitCheck.State != TCheckState::Undecided || IsFieldEmpty(orfiLimitValue) || !Ok(orfiTriggerTypeId))
        return false;
    const std::int64_t trigger = Int(orfiTriggerTypeId);
    // With a trailing trigger the limit is a distance, not a price, so the price steps do not
    // apply to it.
    if (trigger == ttLastPriceTrail || trigger == ttLastPriceTrailPercent) {
        OwnW().LimitCheck = {TCheckState::Passed, R::Unknown};
        FNeedsValidate = true;
        return true;
    }
    const TPriceStepSegmentsDataItem* steps = PriceStepsItem();
    if (!Ok(orfiSymbolPriceStepSegmentsDataItemReady) || !steps)
        return false;
    FNeedsValidate = true;
    if (OnStep(*steps, Int(orfiLimitValue))) {
        OwnW().LimitCheck = {TCheckState::Passed, R::Unknown};
        return true;
    }
    OwnW().LimitCheck = {TCheckState::Refused, R::PriceNotOnStep};
    return false;
}

void TOrderRequest::CheckTriggerValueStep()
{
    if (FOwn.TriggerCheck.State != TCheckState::Undecided || IsFieldEmpty(orfiTriggerValue) || !Ok(orfiTriggerTypeId))
        return;
    const std::int64_t trigger = Int(orfiTriggerTypeId);
    if (trigger == ttLastPriceTrail || trigger == ttLastPriceTrailPercent)
        OwnW().TriggerCheck = {TCheckState::Passed, R::Unknown};
    else if (const TPriceStepSegmentsDataItem* steps = PriceStepsItem();
             steps && Ok(orfiSymbolPriceStepSegmentsDataItemReady)) {
        if (OnStep(*steps, Int(orfiTriggerValue)))
            OwnW().TriggerCheck = {TCheckState::Passed, R::Unknown};
        else
            OwnW().TriggerCheck = {TCheckState::Refused, R::PriceNotOnStep};
    }
    FNeedsValidate = true;
}

void TOrderRequest::ResetStepChecks()
{
    OwnW().LimitCheck = {};
    OwnW().TriggerCheck = {};
}

void TOrderRequest::PriceStepSegmentsChanged()
{
    const TPriceStepSegmentsDataItem* steps = PriceStepsItem();
    if (!steps || steps->Status() != TDataItemStatus::Synchronised)
        return;
    if (FOwn.LimitCheck.State != TCheckState::Undecided && FOwn.TriggerCheck.State != TCheckState::Undecided)
        return;
    // The order matters. The ready field is stored and validated first, as both checks ask Ok of
    // it. A passed limit is validated again before the calculation, which reads Ok(orfiLimitValue)
    // and would otherwise work with the validity from before the check.
    SetFieldValue(orfiSymbolPriceStepSegmentsDataItemReady, true);
    ValidateAll();
    const bool passed = CheckLimitValueStep();
    CheckTriggerValueStep();
    if (passed) {
        ValidateAll();
        CalculateConsideration();
    }
}

int TOrderRequest::GetSymbolPriceStepSegmentCount() const
{
    const TPriceStepSegmentsDataItem* steps = PriceStepsItem();
    return steps && Ok(orfiSymbolPriceStepSegmentsDataItemReady) ? steps->SegmentCount() : 0;
}

bool TOrderRequest::IsSecuritySynchronised() const
{
    const TSecurity* s = SecurityItem();
    return s && s->Status() == TDataItemStatus::Synchronised;
}

// Moves the value to the next step up or down. False means that nothing was stored: the field is
// empty, the steps are not ready, or there is no step to go to.
bool TOrderRequest::StepValue(TFieldId f, bool up, const char* name)
{
    CheckWriteable(f, name);
    const TPriceStepSegmentsDataItem* steps = PriceStepsItem();
    if (IsFieldEmpty(f) || !Ok(orfiSymbolPriceStepSegmentsDataItemReady) || !steps)
        return false;
    std::int64_t next = 0;
    try {
        if (!(up ? steps->StepUp(Int(f), next) : steps->StepDown(Int(f), next)))
            return false;
    } catch (const ERangeError&) {
        return false; // beyond the tables: no step to move to
    }
    TBracket bracket(*this);
    SetFieldValue(f, next);
    return true;
}

bool TOrderRequest::IncLimitValue() { return StepValue(orfiLimitValue, true, "LimitValue"); }
bool TOrderRequest::DecLimitValue() { return StepValue(orfiLimitValue, false, "LimitValue"); }
bool TOrderRequest::IncTriggerValue() { return StepValue(orfiTriggerValue, true, "TriggerValue"); }
bool TOrderRequest::DecTriggerValue() { return StepValue(orfiTriggerValue, false, "TriggerValue"); }

// ---- TMC legs ----

namespace {
// Tells two errors apart: an index outside 0 to 3 cannot be a leg, while one inside may lack its
// leg. Index 2 with two legs gives "TmcLeg2 does not exist". The reference points into the vector,
// so it must not be kept across a change of the legs.
const TOrderRequest::TTmcLegRec& LegAt(const std::vector<TOrderRequest::TTmcLegRec>& legs, int idx, const char* what)
{
    if (idx < 0 || idx > 3)
        throw EUlmarConnectionException(std::string(what) + " (Get) Index out of range");
    if (idx >= static_cast<int>(legs.size()))
        throw EUlmarConnectionException("TmcLeg" + std::to_string(idx) + " does not exist");
    return legs[static_cast<std::size_t>(idx)];
}
} // namespace

std::uint8_t TOrderRequest::TmcLegBuyOrSells(int idx) const
{
    return LegAt(FTmcLegs, idx, "TmcLegBuyOrSells").BuyOrSell;
}
std::int32_t TOrderRequest::TmcLegRatios(int idx) const { return LegAt(FTmcLegs, idx, "TmcLegRatios").Ratio; }
std::string TOrderRequest::TmcLegSymbols(int idx) const { return LegAt(FTmcLegs, idx, "TmcLegSymbols").Leg.Symbol; }
std::uint8_t TOrderRequest::GetTmcLegSymbolSourceIds(int idx) const
{
    if (idx < 0 || idx >= GetTmcLegCount())
        throw EUlmarConnectionException("GetTmcLegSymbolSourceIds Index out of range");
    return FTmcLegs[static_cast<std::size_t>(idx)].Leg.SymbolSourceId;
}
std::string TOrderRequest::TmcLegWendrixSecurityAddress(int idx) const
{
    return LegAt(FTmcLegs, idx, "TmcLegSymbols").WendrixSecurityAddress;
}
bool TOrderRequest::IsTmcLegRatioFieldNotEmptyAndOk(int idx) const
{
    if (idx < 0 || idx > 3)
        throw EUlmarConnectionException("IsTmcLegRatioFieldNotEmptyAndOk Index out of range");
    return Ok(static_cast<F>(orfiTmcLeg0Ratio + 3 * idx));
}
bool TOrderRequest::AreAllTmcLegRatiosNotEmptyAndOk() const
{
    for (int i = 0; i < GetTmcLegCount(); ++i)
        if (!IsTmcLegRatioFieldNotEmptyAndOk(i))
            return false;
    return true;
}

void TOrderRequest::ClearTmcLegs()
{
    TBracket bracket(*this);
    FTmcLegListChange.FireCopy(blctBeforeClear, -1, -1);
    for (int i = GetTmcLegCount() - 1; i >= 0; --i)
        for (int k = 0; k < 3; ++k)
            ClearFieldValue(static_cast<F>(orfiTmcLeg0SymbolAndSource + 3 * i + k));
    TmcLegsW().clear();
    // Drops the change marks of the leg fields, also those set earlier in the same bracket; the
    // two list events tell of the legs instead.
    for (int f = orfiTmcLeg0SymbolAndSource; f <= orfiTmcLeg3BuyOrSell; ++f)
        FChangedFields.reset(f);
    CalculateTmcMaxLegRatioCommonFactor();
    FTmcLegListChange.FireCopy(blctAfterClear, -1, -1);
    FNeedsValidate = true;
}

// Multiplies the primes from the table that divide every ratio, each taken once. For ratios 6 and
// 12 the smallest is 6, the candidates are 2 and 3, both divide 12 as well, and the factor is 6. A
// single ratio, or ratios that share no prime, give 1. An empty list or a ratio outside 1 to
// MaxTmcLegRatio gives -1.
std::int32_t TOrderRequest::TmcMaxLegRatioCommonFactor(const std::vector<std::int32_t>& ratios)
{
    if (ratios.empty())
        return -1;
    std::int32_t smallest = MaxTmcLegRatio + 1;
    for (std::int32_t r : ratios) {
        if (r <= 0 || r > MaxTmcLegRatio)
            return -1;
        smallest = std::min(smallest, r);
    }
    if (ratios.size() == 1)
        return 1;
    std::vector<std::int32_t> candidates;
    for (std::int32_t p : Primes) {
        // A prime that divides the smallest ratio is either that ratio itself or at most half of
        // it. For 7 this leaves 2, 3 and 7, and the remainder test below then drops 2 and 3.
        if (p <= smallest / 2 || p == smallest)
            candidates.push_back(p);
    }
    for (std::int32_t r : ratios)
        std::erase_if(candidates, [r](std::int32_t p) { return r % p != 0; });
    std::int32_t factor = 1;
    for (std::int32_t p : candidates)
        factor *= p;
    return factor;
}

void TOrderRequest::CalculateTmcMaxLegRatioCommonFactor()
{
    std::vector<std::int32_t> ratios;
    bool allOk = true;
    for (int i = 0; i < GetTmcLegCount(); ++i) {
        allOk = allOk && IsTmcLegRatioFieldNotEmptyAndOk(i);
        ratios.push_back(FTmcLegs[static_cast<std::size_t>(i)].Ratio);
    }
    SetFieldValue(orfiTmcMaxLegRatioCommonFactor, std::int64_t{allOk ? TmcMaxLegRatioCommonFactor(ratios) : -1});
}

// ---- calculations ----

void TOrderRequest::CalculateConsideration()
{
    TBracket bracket(*this);
    // Each way out without a result clears the field, so an amount worked out from earlier values
    // does not stay.
    const auto clear = [&] { ClearFieldValue(orfiCalculatedConsideration); };
    if (!HasValue(orfiProductIdentificationType))
        return clear();
    const std::int64_t product = Int(orfiProductIdentificationType);
    if (product == 1) {
        FHasContractMultiplier = false;
        FContractMultiplier = 1.0;
        // No leg can be set, so a TMC never has the legs a consideration needs.
        if (!Ok(orfiTotalQuantity) || !Ok(orfiOrderType) || !IsLimitOrderType() || !Ok(orfiLimitValue) ||
            !Ok(orfiTmcLegCount) || FTmcLegs.empty())
            return clear();
        bool haveOption = false;
        // Legs of leaf source 3 have no say in the multiplier. Legs of source 5 must all agree on
        // it, as one multiplier scales the whole amount, and a leg of another source rules out a
        // consideration.
        for (const TTmcLegRec& l : FTmcLegs) {
            if (l.LeafSymbolSourceId == 3)
                continue;
            if (l.LeafSymbolSourceId != 5)
                return clear();
            if (!haveOption) {
                haveOption = true;
                FHasContractMultiplier = l.HasContractMultiplier;
                FContractMultiplier = l.ContractMultiplier;
            } else if (l.HasContractMultiplier != FHasContractMultiplier || l.ContractMultiplier != FContractMultiplier)
                return clear();
        }
        double raw = static_cast<double>(Int(orfiTotalQuantity)) * static_cast<double>(Int(orfiLimitValue));
        if (FHasContractMultiplier)
            raw *= FContractMultiplier;
        if (!FitsRaw(raw))
            return clear();
        StoreCalculated<orfiCalculatedConsideration>(RoundRaw(raw), false);
        return;
    }
    if (product != 0)
        return clear();
    if (!Ok(orfiTotalQuantity) || !Ok(orfiOrderType) || FOwn.LookupState != TLookupState::Found)
        return clear();
    std::int64_t price = 0;
    // A limit order is priced at its own limit. Another type takes the market's price: the
    // indicative price if there is one, otherwise the best price on the opposite side.
    if (Int(orfiOrderType) == otLimit) {
        if (!Ok(orfiLimitValue))
            return clear();
        price = Int(orfiLimitValue);
    } else {
        const TSecurity* s = SecurityItem();
        if (!IsSecuritySynchronised() || !s)
            return clear();
        if (s->IsFieldAssigned(siIndicativePrice))
            price = SecurityRaw(s->Value(siIndicativePrice));
        else {
            if (!Ok(orfiSide))
                return clear();
            const std::int64_t side = Int(orfiSide);
            TSecurityFieldId priceField, typeField;
            if (side == orsBuy) {
                priceField = siBestSellPrice;
                typeField = siBestSellOrderType;
            } else if (side == orsSell || side == orsSellShort) {
                priceField = siBestBuyPrice;
                typeField = siBestBuyOrderType;
            } else
                return clear();
            // The best price counts only when the order type given with it is a limit; otherwise
            // there is nothing to price with and the amount is cleared.
            if (!s->IsFieldAssigned(priceField) || !s->IsFieldAssigned(typeField) ||
                SecurityInt(s->Value(typeField)) != otLimit)
                return clear();
            price = SecurityRaw(s->Value(priceField));
        }
    }
    // A value beyond the currency's range has no consideration.
    std::int64_t consideration = 0;
    if (__builtin_mul_overflow(Int(orfiTotalQuantity), price, &consideration))
        return clear();
    if (FHasContractMultiplier) {
        const double scaled = static_cast<double>(consideration) * FContractMultiplier;
        if (!FitsRaw(scaled))
            return clear();
        consideration = RoundRaw(scaled);
    }
    // Amounts are held in ten-thousandths: 100 at a limit of 25000, which is 2.50, gives 1000000
    // for a quantity of 40 and 2500000, or 250.00, for the full 100. With quiet false,
    // StoreCalculated finds out by itself whether the short chain may run.
    StoreCalculated<orfiCalculatedConsideration>(consideration, false);
}

// The brokerage, tax and total steps open no bracket: each runs from the
// action table or from the chain after a calculated amount's store, both
// inside a bracket already, where another would do nothing.
bool TOrderRequest::BrokerageStep(bool quiet)
{
    if (Ok(orfiProductIdentificationType) && Int(orfiProductIdentificationType) == 0 && Ok(orfiBrokerageCode)) {
        // The manual code takes the amount entered. Without a valid one the brokerage is cleared;
        // the schedule is not asked.
        if (FOwn.HasManualCode && IsManualBrokerageCode()) {
            if (Ok(orfiBrokerage))
                return StoreCalculated<orfiCalculatedBrokerage>(Int(orfiBrokerage), quiet);
        } else if (const auto* s = Schedule(); s && Ok(orfiBrokerageScheduleDataItemReady) &&
                                               ScheduleHasCode(*s, Text(orfiBrokerageCode)) &&
                                               Ok(orfiCalculatedConsideration)) {
            // The schedule works in whole currency units, so the amount is scaled down and back:
            // 2500000 goes in as 250.0, and a brokerage of 10.0 is stored as 100000.
            const double b = s->CalculateBrokerage(Text(orfiBrokerageCode),
                                                   static_cast<double>(Int(orfiCalculatedConsideration)) / 10000.0);
            if (FitsRaw(b * 10000.0))
                return StoreCalculated<orfiCalculatedBrokerage>(RoundRaw(b * 10000.0), quiet);
        }
    }
    ClearFieldValue(orfiCalculatedBrokerage);
    return false;
}

bool TOrderRequest::TaxStep(bool quiet)
{
    // The tax is a tenth of the brokerage, rounded: 100000 gives 10000.
    if (Ok(orfiCalculatedBrokerage))
        return StoreCalculated<orfiCalculatedTax>(RoundRaw(static_cast<double>(Int(orfiCalculatedBrokerage)) / 10.0),
                                                  quiet);
    ClearFieldValue(orfiCalculatedTax);
    return false;
}

bool TOrderRequest::TotalStep(bool quiet)
{
    // Inside a bracket no delegate runs before the next step, so what it
    // stores is still what its fields give while no field changed.
    const bool nested = FChangeDepth > 0;
    // One chain can reach this step several times, as the stores of the consideration, the
    // brokerage and the tax each end in it. Nothing is worked out again while the total is
    // current.
    if (TotalCurrent())
        return quiet;
    quiet = CalculateTotalNow(quiet);
    // Noted after the total's own store, since that store raises FEdits as well.
    if (nested)
        FTotalEdits = FEdits;
    return quiet;
}

bool TOrderRequest::CalculateTotalNow(bool quiet)
{
    // Costs are added for a buy and taken off for a sell: consideration 2500000, brokerage 100000
    // and tax 10000 give 2610000 or 2390000. Another side, an invalid amount or an overflow clears
    // the total.
    if (Ok(orfiSide) && Ok(orfiCalculatedConsideration) && Ok(orfiCalculatedBrokerage) && Ok(orfiCalculatedTax)) {
        const std::int64_t c = Int(orfiCalculatedConsideration);
        const std::int64_t side = Int(orfiSide);
        std::int64_t costs = 0, total = 0;
        const bool overflow = __builtin_add_overflow(Int(orfiCalculatedBrokerage), Int(orfiCalculatedTax), &costs);
        if (!overflow && side == orsBuy && !__builtin_add_overflow(c, costs, &total))
            return StoreCalculated<orfiCalculatedTotal>(total, quiet);
        if (!overflow && (side == orsSell || side == orsSellShort) && !__builtin_sub_overflow(c, costs, &total))
            return StoreCalculated<orfiCalculatedTotal>(total, quiet);
    }
    ClearFieldValue(orfiCalculatedTotal);
    return false;
}

// The steps of data/order_request_actions.csv after a calculated amount's
// store (BuildReaders checks they are these), run while ChainQuiet holds: a
// validation pass then only clears NeedsValidate. A store of one of these
// amounts keeps it, as no rule reads them; anything else ends it, and the
// rest runs as the table does.
template <TOrderRequest::TFieldId f>
[[gnu::always_inline]] inline bool TOrderRequest::AfterCalculatedStore()
{
    static_assert(f == orfiCalculatedConsideration || f == orfiCalculatedBrokerage || f == orfiCalculatedTax ||
                  f == orfiCalculatedTotal);
    bool quiet = true;
    // The steps nest: a stored consideration runs the brokerage step, whose store runs the tax
    // step, whose store runs the total. FNeedsValidate is cleared where a validation pass would
    // stand; once a step is no longer quiet, the real pass is made.
    if constexpr (f == orfiCalculatedConsideration || f == orfiCalculatedBrokerage) {
        FNeedsValidate = false;
        quiet = f == orfiCalculatedConsideration ? BrokerageStep(true) : TaxStep(true);
        if (quiet)
            FNeedsValidate = false;
        else
            ValidateInPlace();
    } else if constexpr (f == orfiCalculatedTax)
        FNeedsValidate = false;
    else
        return true;
    // TotalStep stands on the left so that it runs even when quiet is false; the other way round,
    // the && would skip the total.
    return TotalStep(quiet) && quiet;
}

template <TOrderRequest::TFieldId f>
bool TOrderRequest::StoreCalculated(std::int64_t v, bool quiet)
{
    std::int64_t* old = std::get_if<std::int64_t>(&FValues[f]);
    TFieldState& s = FStates[f];
    if (old && !s.Empty) {
        // An unchanged amount stores nothing and starts no further steps; the caller's quiet is
        // handed back as it came.
        if (*old == v)
            return quiet;
        // The steps between the store and a step that computes may only read:
        // what held on entry holds here.
        if (quiet || ChainQuiet()) {
            // As FieldStored, of a field that had a value and whose value no rule reads.
            *old = v;
            // This short path goes round SetFieldValue, so the edit count, the modified mark and
            // the change notice are made here, before the later steps run.
            ++FEdits;
            s.Modified = true;
            FieldChanged(f);
            return AfterCalculatedStore<f>();
        }
    }
    // A first value, or one stored while the chain is not quiet, goes the full way. The answer
    // false tells the caller not to count on quiet any longer.
    SetFieldValue(f, v);
    return false;
}

} // namespace ulmar
