// The order request's validation: each field's steps, taken from the rule
// table (data/order_request_rules.csv) in the order the fields are
// validated, and the checks of the fields whose rules need more than a test.
#include "app/kvhub2/engine/OrderRequest.h"

#include "app/kvhub2/engine/OrderRequestSupport.h"

#include <bit>
#include <cstring>
#include <type_traits>

namespace ulmar {

using namespace orderrequest;

// Decides the status of the order request's fields by running the rule steps of fields whose
// inputs may have changed. BuildReaders walks the rule table once and notes, for each field value,
// emptiness, status and outside source, the places in ValidationOrder whose rules read it.
// ValidateAll starts a pass: the sources and items are compared with what the last pass saw, the
// places that read a changed one are marked in FDirty, and RunDirtyRules runs the marked places in
// ascending order. A field's steps are tried in turn until one sets its status. What a rule reads
// here and what BuildReaders records for it have to agree, or a change can leave a stale status
// behind.
bool TOrderRequest::GateClosed(TFieldId f)
{
    // Gated fields depend on the product type, so its status picks what they get. It must already
    // be one of these three failing states when this is called.
    const TFieldState& p = FStates[orfiProductIdentificationType];
    ULMAR_ASSERT(p.Status == S::Disabled || p.Status == S::PrerequisiteFieldNotValid || p.Status == S::Error,
                 OrderRequestUnit);
    // A product type that was filled in but refused disables the field and passes its own reason
    // on. One that is missing or itself blocked makes the field wait for a prerequisite instead.
    // The false result stops ValidateField at the gate, so later steps can't overwrite the status
    // set here.
    if (!p.Empty && p.Status == S::Error && p.Reason != R::ValueRequired)
        SetFieldStatus(f, S::Disabled, p.Reason);
    else
        SetFieldStatus(f, S::PrerequisiteFieldNotValid, R::ProductIdentificationType);
    return false;
}

// Finds the first set bit at or after p and gives 128 when there is none, so callers compare the
// result with their own upper bound. p must not be negative.
int TOrderRequest::TOrderMask::Next(int p) const
{
    // Two words: each looked at once, without a loop.
    if (p < 64) {
        // The shift drops the bits below p, so the count of trailing zeros is the distance from p.
        // With bits 5 and 9 set, Next(6) shifts by 6, counts 3 and gives 9.
        if (const std::uint64_t w = W[0] >> p)
            return p + std::countr_zero(w);
        // Going on from 64 makes the next shift 0, so the second word is searched from its first
        // bit.
        p = 64;
    }
    if (p < 128) {
        // Taking off 64 keeps the shift within 0 to 63; a shift by 64 or more would be undefined.
        if (const std::uint64_t w = W[1] >> (p - 64))
            return p + std::countr_zero(w);
    }
    return 128;
}

// Turns the rule table round: from what each rule reads into, for each thing read, the mask of
// places to run again when it changes. A read left out here means a rule that isn't run when it
// should be, while one too many costs just an extra run.
TOrderRequest::TReaders TOrderRequest::BuildReaders()
{
    TReaders r;
    // The field without rules comes last.
    r.Place.fill(FieldCount - 1);
    // A store is plain when no action comes before it. Time in force and algo are kept out by
    // name, even if their action lists are empty.
    for (int f = 0; f < FieldCount; ++f)
        r.PlainStore[f] = BeforeStoreActions[f].empty() && f != orfiTimeInForce && f != orfiAlgo;
    using K = TActionKind;
    // Compares a field's after-store actions with an expected list: the same number, the same
    // kinds in the same order and, for a Run, the same method. This notices when the action table
    // no longer matches the fixed chain tested below.
    const auto steps = [](F f, std::initializer_list<K> kinds, void (TOrderRequest::*run)()) {
        const std::span<const TFieldAction> got = AfterStoreActions[f];
        if (got.size() != kinds.size())
            return false;
        std::size_t i = 0;
        for (K k : kinds) {
            const TFieldAction& a = got[i++];
            if (a.Kind != k || (k == K::Run && a.Run != run))
                return false;
        }
        return true;
    };
    // The chain goes from consideration to brokerage to tax, with each of these also feeding the
    // total, and the total itself starting nothing. A change to these actions turns ChainPlain
    // off.
    const bool chainSteps =
        steps(orfiCalculatedConsideration, {K::Validate, K::Run, K::Validate, K::Total},
              &TOrderRequest::CalculateBrokerage) &&
        steps(orfiCalculatedBrokerage, {K::Validate, K::Run, K::Validate, K::Total}, &TOrderRequest::CalculateTax) &&
        steps(orfiCalculatedTax, {K::Validate, K::Total}, nullptr) && steps(orfiCalculatedTotal, {}, nullptr);
    for (int p = 0; p < FieldCount - 1; ++p)
        r.Place[ValidationOrder[p]] = static_cast<std::uint8_t>(p);
    // Places, not field numbers, index the masks, so going through a mask upwards follows the
    // validation order.
    for (F f : ValidationOrder) {
        const int place = r.Place[f];
        const auto valueOf = [&](F read) { r.OfValue[read].Set(place); };
        const auto emptyOf = [&](F read) { r.OfEmpty[read].Set(place); };
        const auto statusOf = [&](F read) { r.OfStatus[read].Set(place); };
        const auto field = [&](F read) {
            valueOf(read);
            emptyOf(read);
            statusOf(read);
        };
        const auto source = [&](TSource read) { r.OfSource[read].Set(place); };
        // Records what a test reads, case by case, in step with Test and Holds. A new kind of test
        // needs a case in this switch as well, or building ends in the assertion.
        const auto test = [&](const TRuleTest& t) {
            switch (t.If) {
                case TRuleIf::Always: return;
                case TRuleIf::Tmc:
                    // IsTmc asks for emptiness and value but not for status, so a change of status
                    // alone doesn't mark the rules that use it.
                    emptyOf(orfiProductIdentificationType);
                    return valueOf(orfiProductIdentificationType);
                case TRuleIf::New:
                case TRuleIf::Cancel:
                case TRuleIf::Amend: return field(orfiRequestType);
                case TRuleIf::Linked: return field(orfiLinkId);
                case TRuleIf::Work: return field(orfiAlgo);
                case TRuleIf::Empty: return emptyOf(t.Field);
                case TRuleIf::EmptyText:
                case TRuleIf::EmptyOrFalse: emptyOf(t.Field); return valueOf(t.Field);
                case TRuleIf::Ok: emptyOf(t.Field); return statusOf(t.Field);
                case TRuleIf::OkTrue: return field(t.Field);
                case TRuleIf::Eq:
                case TRuleIf::Positive:
                case TRuleIf::Negative: return valueOf(t.Field);
                case TRuleIf::LimitOrder: emptyOf(orfiOrderType); return valueOf(orfiOrderType);
                case TRuleIf::Conditional: emptyOf(orfiTriggerTypeId); return valueOf(orfiTriggerTypeId);
                // The manual code is held outside the fields, so it is followed as a source next
                // to the brokerage code field.
                case TRuleIf::ManualBrokerageCode: field(orfiBrokerageCode); return source(srcManualCode);
                case TRuleIf::OwnBrokerageCode:
                    field(t.Field);
                    field(orfiAccountDefaultBrokerageCode);
                    return source(srcManualCode);
                // And the item's contents, followed by each run (FItemRead, FItemEpoch).
                case TRuleIf::InSchedule:
                case TRuleIf::KnownAccount: return valueOf(t.Field);
                case TRuleIf::RoaNoAdvice: return field(orfiRoaNoAdvice);
                case TRuleIf::TimeInForceForced: return source(srcTimeInForceForced);
                case TRuleIf::AllTmcLegRatiosOk:
                    // Emptiness and status are enough here, because the test asks whether the
                    // ratios are filled and valid, not how large they are.
                    for (F ratio : {orfiTmcLeg0Ratio, orfiTmcLeg1Ratio, orfiTmcLeg2Ratio, orfiTmcLeg3Ratio}) {
                        emptyOf(ratio);
                        statusOf(ratio);
                    }
                    return source(srcTmcLegs);
                case TRuleIf::AsxEquity: return source(srcSymbol);
                case TRuleIf::MayViewWorkOrders:
                case TRuleIf::PermAsxOrderAlgos:
                case TRuleIf::PermBackOffice:
                case TRuleIf::PermSelectBrokerage:
                case TRuleIf::PermRecordOfAdvice:
                case TRuleIf::PermStopOrderRequests:
                case TRuleIf::PermWorkOrdersNeedExecInstText: return source(srcPermissions);
            }
            AssertionFailure(OrderRequestUnit, __LINE__);
        };
        // A check is a method whose reads can't be taken from the table, so they are listed by
        // hand. When a check starts to read another field or source, its entry here has to grow
        // with it.
        const auto check = [&](TRuleCheck c) {
            if (c == &TOrderRequest::CheckProduct)
                return source(srcProduct);
            if (c == &TOrderRequest::CheckAlgo) {
                // CheckAlgo reads the request type through IsNew and the product type through
                // IsTmc, which is why both stand beside the algo and the link.
                for (F read : {f, orfiRequestType, orfiLinkId, orfiProductIdentificationType})
                    field(read);
                return source(srcPermissions);
            }
            if (c == &TOrderRequest::CheckSymbolAndSource) {
                field(f);
                field(orfiTriggerTypeId);
                return source(srcSymbol);
            }
            if (c == &TOrderRequest::CheckLimitValue) {
                // The symbol counts twice for the limit: its field status as a prerequisite, and
                // its source id for the rule on zero and negative values.
                for (F read : {f, orfiTriggerTypeId, orfiProductIdentificationType, orfiSymbolAndSource})
                    field(read);
                source(srcSymbol);
                return source(srcPriceChecks);
            }
            if (c == &TOrderRequest::CheckTriggerValue) {
                field(f);
                field(orfiTriggerTypeId);
                return source(srcPriceChecks);
            }
            if (c == &TOrderRequest::CheckPriceUnit)
                return source(srcUnits);
            if (c == &TOrderRequest::CheckTmcLeg) {
                field(f);
                return source(srcTmcLegs);
            }
            // A check not known here runs on every pass.
            r.Always.Set(place);
        };
        // Reads are gathered from all of a field's steps, although a run stops at the first one
        // that decides. Which step that will be depends on the values, so none can be left out.
        for (const TRuleStep& step : FieldRules[f]) {
            switch (step.Kind) {
                case TRuleKind::Gate: field(orfiProductIdentificationType); break;
                case TRuleKind::Check: check(step.Check); break;
                case TRuleKind::Set:
                    // Both tests count, even though the second is looked at only when the first
                    // holds.
                    test(step.Test[0]);
                    test(step.Test[1]);
                    break;
            }
        }
    }
    r.AnyAlways = r.Always.AnyRule();
    // One rule that runs on every pass is enough to give up the shortcut, as its reads are unknown
    // and might include a calculated value.
    bool unread = !r.AnyAlways;
    for (F f : {orfiCalculatedConsideration, orfiCalculatedBrokerage, orfiCalculatedTax, orfiCalculatedTotal})
        unread = unread && r.PlainStore[f] && r.OfValue[f].W[0] == 0 && r.OfValue[f].W[1] == 0;
    // Needs both halves: the actions are the known chain, and no rule reads the values it writes.
    r.ChainPlain = chainSteps && unread;
    return r;
}

const TOrderRequest::TReaders& TOrderRequest::Readers()
{
    // Built on the first call and then shared by all requests; the language makes that first call
    // safe between threads.
    static const TReaders readers = BuildReaders();
    return readers;
}

// Both run on every pass, from ValidateAll only: inline there.
[[gnu::always_inline]] inline void TOrderRequest::NoteSourceChanges(bool newEpoch)
{
    // Nothing written since the last compare: the steps between two passes mostly write fields only.
    if (!newEpoch && FSourcesSeen)
        return;
    const TReaders& readers = FReaders;
    TSeenSources& s = FSeen;
    const auto changed = [&](TSource source) { FDirty |= readers.OfSource[source]; };
    // Any right changed: the rules that read one run again. The rights, like
    // the items, change only outside the request's own steps.
    const TPermissions& p = Services().Permissions();
    static_assert(std::is_trivially_copyable_v<TPermissions>);
    // A compare of bytes may also see a difference in padding, which would only run some rules
    // again without need.
    if (newEpoch && std::memcmp(&s.Permissions, &p, sizeof p) != 0) {
        s.Permissions = p;
        changed(srcPermissions);
    }
    if (!FSourcesSeen)
        NoteOwnSourceChanges();
}

// Out of the way of the passes that only compare the rights, most of them.
void TOrderRequest::NoteOwnSourceChanges()
{
    const TReaders& readers = FReaders;
    TSeenSources& s = FSeen;
    const auto changed = [&](TSource source) { FDirty |= readers.OfSource[source]; };
    // Mostly nothing changed: one compare of the request's own state.
    static_assert(std::has_unique_object_representations_v<TOwnSources>);
    // This struct can be compared as bytes because it has no padding and no text. The manual code
    // and the legs are therefore compared apart from it, further down.
    const TOwnSources& o = FOwn;
    TOwnSources& w = s.Own;
    // Kept until the text of the code is compared too, so that a change in either the flag or the
    // text marks the same rules.
    bool manualCode = false;
    if (std::memcmp(&w, &o, sizeof o) != 0) {
        if (w.ProductState != o.ProductState || w.ProductReason != o.ProductReason)
            changed(srcProduct);
        manualCode = w.HasManualCode != o.HasManualCode;
        // Root, lookup and source id share one source, so a rule that reads just the source id
        // also runs again when only the lookup's reason changes.
        if (w.RootState != o.RootState || w.RootReason != o.RootReason || w.LookupState != o.LookupState ||
            w.LookupReason != o.LookupReason || w.LeafSymbolSourceId != o.LeafSymbolSourceId)
            changed(srcSymbol);
        if (w.LimitCheck.State != o.LimitCheck.State || w.LimitCheck.Reason != o.LimitCheck.Reason ||
            w.TriggerCheck.State != o.TriggerCheck.State || w.TriggerCheck.Reason != o.TriggerCheck.Reason)
            changed(srcPriceChecks);
        if (w.UnitState != o.UnitState)
            changed(srcUnits);
        if (w.TimeInForceForced != o.TimeInForceForced)
            changed(srcTimeInForceForced);
        // Copied after the single compares; any earlier and they would find no difference.
        w = o;
    }
    if (manualCode || s.ManualCode != FManualCode) {
        s.ManualCode = FManualCode;
        changed(srcManualCode);
    }
    if (s.TmcLegs != FTmcLegs) {
        s.TmcLegs = FTmcLegs;
        changed(srcTmcLegs);
    }
    // Set last, so that if a copy above throws, the next pass still compares the request's own
    // sources.
    FSourcesSeen = true;
}

// Passes on whether the item epoch has moved since the last pass. Only then are the rights and the
// items compared again.
[[gnu::always_inline]] inline void TOrderRequest::ValidateFields()
{
    // Most passes of a change find nothing to look at: the steps between them wrote fields no rule reads.
    if (QuietPass())
        return;
    ValidateMarkedFields(FSeenItemEpoch != FItemEpoch);
}

void TOrderRequest::ValidateMarkedFields(bool newEpoch)
{
    NoteSourceChanges(newEpoch);
    // Without incremental validation each place is marked, whatever the compares found.
    if (!FIncremental)
        FDirty.SetAll();
    if (newEpoch) {
        FSeenItemEpoch = FItemEpoch;
        // FReadItems holds the places whose latest run looked at an account or the schedule, so a
        // changed item runs just those again.
        if (ItemsChanged())
            FDirty |= FReadItems;
    }
    if (FReaders.AnyAlways)
        FDirty |= FReaders.Always;
    // The last place belongs to the field without rules and must not run. The same bound catches
    // the 128 that Next gives for an empty mask.
    if (const int first = FDirty.Next(0); first < FieldCount - 1)
        RunDirtyRules(first);
}

// Takes the items' present versions, compares them with those last seen and keeps the new ones.
// True means that rules which read an item have to run again.
bool TOrderRequest::ReadItemVersions(std::uint64_t count)
{
    TItemsSeen now;
    const auto* a = FAccounts.As<const IOrderRequestAccounts>();
    const auto* s = FSchedule.As<const IOrderRequestBrokerageSchedule>();
    now.Accounts = a;
    now.AccountsVersion = a ? a->AccountsVersion() : 0;
    now.Schedule = s;
    now.ScheduleVersion = s ? s->ScheduleVersion() : 0;
    // Version 0 from an item that is there means it can't tell its changes, so it counts as
    // changed on each look. A missing item also has version 0 here but isn't untold: as long as it
    // stays missing, nothing has changed.
    const bool untold = (a && now.AccountsVersion == 0) || (s && now.ScheduleVersion == 0);
    const bool changed = untold || !(now == FItemsSeen);
    FItemsSeen = now;
    FItemsLook = {count, !untold, FAccounts.Item, FSchedule.Item};
    return changed;
}

// Answers whether the schedule has the code, and remembers the last answer so that the same
// question needn't be asked again.
bool TOrderRequest::AskSchedule(const IOrderRequestBrokerageSchedule& schedule, const std::string& code,
                                std::uint64_t version, std::uint64_t count) const
{
    TCodeSeen& seen = FCodeSeen;
    // Compares addresses, not texts: true only when the caller passed the very string held in the
    // brokerage code field. If that field holds no string, get_if gives null and this is false.
    const bool ofField = &code == std::get_if<std::string>(&FValues[orfiBrokerageCode]);
    // The remembered answer holds for the same schedule object at the same version. Version 0
    // can't prove that nothing changed, so the schedule is then asked each time.
    if (version != 0 && FIncremental && seen.Schedule == &schedule && seen.Version == version) {
        // The compare minds upper and lower case, so "ab" after "AB" asks the schedule again.
        if (seen.Code == code) {
            seen.OfField = ofField;
            seen.Writes = FCodeWrites;
            seen.Count = count;
            return seen.Has;
        }
    }
    // Asked before anything is stored, so an exception from the schedule leaves the earlier answer
    // whole.
    const bool has = schedule.HasCode(code);
    seen.Schedule = &schedule;
    seen.Version = version;
    seen.Code = code;
    seen.Has = has;
    seen.OfField = ofField;
    seen.Writes = FCodeWrites;
    seen.Count = count;
    return has;
}

void TOrderRequest::ValidateAll()
{
    // A read-only request runs no rules and keeps its statuses, but the pass still counts as done.
    if (FReadOnly) {
        FNeedsValidate = false;
        return;
    }
    // Most passes run inside a bracket of the request's own, where another would do nothing.
    if (FOwnDepth == 0 || FChangeDepth == 0)
        return ValidateAllInBracket();
    ValidateFields();
    // Has to follow the rules, since validity is taken from the count of invalid fields after the
    // pass.
    SetFieldValue(orfiValid, FInvalidCount == 0);
    // Reached only when no rule threw; otherwise the flag stays as it was.
    FNeedsValidate = false;
}

// Opens a bracket and starts again. The bracket has to raise both depths, or this method and
// ValidateAll would call each other without end.
void TOrderRequest::ValidateAllInBracket()
{
    TBracket bracket(*this);
    ValidateAll();
}

void TOrderRequest::RunDirtyRules(int first)
{
    // A run may mark fields further on, which this pass then runs, and fields
    // before, which the next pass runs, as a pass over all would see them.
    for (int p = first; p < FieldCount - 1; p = FDirty.Next(p + 1)) {
        const F f = ValidationOrder[p];
        // Cleared before the run, so a mark the run puts on its own place survives for the next
        // pass.
        FDirty.Reset(p);
        // InSchedule and KnownAccount set this during the run, which is how the pass learns
        // whether the rule depends on an item.
        FItemRead = false;
        try {
            if (FIncremental)
                RunFieldRules(f);
            else
                ValidateField(f);
        } catch (...) {
            // The field wasn't settled, so its mark goes back and a later pass tries it again.
            FDirty.Set(p);
            throw;
        }
        // Assigned rather than added: a rule that this time decided without looking at an item no
        // longer runs when items change.
        FReadItems.Assign(p, FItemRead);
    }
}

// The tests most steps take, answered here; the rest by Test.
[[gnu::always_inline]] inline bool TOrderRequest::Holds(const TRuleTest& test) const
{
    // The answers given here must stay equal to those of Test for the same kind.
    bool holds;
    switch (test.If) {
        case TRuleIf::Always: holds = true; break;
        case TRuleIf::Tmc: holds = IsTmc(); break;
        case TRuleIf::Cancel: holds = Ok(orfiRequestType) && Int(orfiRequestType) == ReqCancel; break;
        case TRuleIf::Amend: holds = Ok(orfiRequestType) && Int(orfiRequestType) == ReqAmend; break;
        case TRuleIf::Empty: holds = IsFieldEmpty(test.Field); break;
        case TRuleIf::Ok: holds = Ok(test.Field); break;
        case TRuleIf::Eq: holds = Int(test.Field) == test.Value; break;
        case TRuleIf::Positive: holds = Int(test.Field) > 0; break;
        default: holds = Test(test.If, test.Field, test.Value);
    }
    // Turns the answer round when the step asks for the opposite: a test that holds with Not set
    // gives false.
    return holds != test.Not;
}

// Takes the steps in table order and stops at the first that decides, so moving a step in the
// table can change the result.
void TOrderRequest::ValidateField(TFieldId f)
{
    for (const TRuleStep& step : FieldRules[f]) {
        switch (step.Kind) {
            case TRuleKind::Gate:
                if (!Gate(f))
                    return;
                break;
            // A check sets the status itself and ends the field, so steps after it are not
            // reached.
            case TRuleKind::Check: return (this->*step.Check)(f);
            case TRuleKind::Set:
                if (Holds(step.Test[0]) && Holds(step.Test[1]))
                    return SetFieldStatus(f, step.Status, step.Reason);
                break;
        }
    }
    // Getting here means that no step decided, so a field's last step must be a check or a Set
    // whose tests hold for whatever is left.
    AssertionFailure(OrderRequestUnit, __LINE__);
}

#include "OrderRequestSteps.inc"

bool TOrderRequest::IsTmc() const
{
    return HasValue(orfiProductIdentificationType) && Int(orfiProductIdentificationType) == 1;
}

// Gives the plain answer without Not, which Holds applies. What a case reads has to match its
// entry in BuildReaders.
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
        // An empty field counts as false, and is tested first so that its value isn't read.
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
            return (FOwn.HasManualCode && SameNoCase(Text(f), FManualCode)) ||
                   (HasValue(orfiAccountDefaultBrokerageCode) &&
                    SameNoCase(Text(f), Text(orfiAccountDefaultBrokerageCode)));
        case TRuleIf::InSchedule: return InSchedule(f);
        case TRuleIf::KnownAccount: return KnownAccount(f);
        case TRuleIf::RoaNoAdvice: return IsRoaNoAdvice();
        case TRuleIf::TimeInForceForced: return FOwn.TimeInForceForced;
        case TRuleIf::AllTmcLegRatiosOk: return AreAllTmcLegRatiosNotEmptyAndOk();
        case TRuleIf::AsxEquity: return FOwn.LeafSymbolSourceId == 3;
        case TRuleIf::PermAsxOrderAlgos: return perm.AsxOrderAlgos;
        case TRuleIf::PermBackOffice: return perm.BackOfficeOrderRequestFields;
        case TRuleIf::PermSelectBrokerage: return perm.SelectBrokerage;
        case TRuleIf::PermRecordOfAdvice: return perm.RecordOfAdvice;
        case TRuleIf::PermStopOrderRequests: return perm.StopOrderRequests;
        case TRuleIf::PermWorkOrdersNeedExecInstText: return perm.WorkOrdersNeedExecInstText;
    }
    AssertionFailure(OrderRequestUnit, __LINE__);
}

bool TOrderRequest::InSchedule(TFieldId f) const
{
    // Noted before the schedule is fetched, so that a rule which failed for want of a schedule
    // runs again once there is one.
    FItemRead = true;
    const auto* s = Schedule();
    return s && ScheduleHasCode(*s, Text(f));
}

bool TOrderRequest::KnownAccount(TFieldId f) const
{
    FItemRead = true;
    std::string code;
    const auto* a = Accounts();
    // The account is looked up in upper case. The code it hands back isn't needed here, only
    // whether it was found.
    return a && a->FindAccount(Upper(Text(f)), code);
}

// ---- the checks of the rule table ----

void TOrderRequest::CheckProduct(TFieldId f)
{
    // Judges by the product state kept with the request, not by the field's value, so srcProduct
    // is the one thing that marks this rule.
    if (FOwn.ProductState == TProductState::NotSet)
        return SetFieldStatus(f, S::Error, R::ValueRequired);
    if (FOwn.ProductState == TProductState::Refused)
        return SetFieldStatus(f, S::Error, FOwn.ProductReason);
    SetFieldStatus(f, S::ValueOk, R::Unknown);
}

void TOrderRequest::CheckAlgo(TFieldId f)
{
    const auto& perm = Services().Permissions();
    const std::int64_t algo = Int(f);
    // The missing right comes first, so it is reported even for a linked request or one forced to
    // be a work order.
    if (IsAsxOrderAlgoId(algo) && !perm.AsxOrderAlgos)
        return SetFieldStatus(f, S::Error, R::AsxOrderAlgosNotPermissioned);
    // The status is set before the throw, so it stays on the field when the exception leaves.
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
    // A work order passes only outside Tmc and with the right to use them. With both IsTmc and
    // UseWorkOrders true, the bracket is false and the error is NotUsedInTmc.
    if (algo != oaWork || (!IsTmc() && perm.UseWorkOrders))
        return SetFieldStatus(f, S::ValueOk, R::Unknown);
    SetFieldStatus(f, S::Error, IsTmc() ? R::NotUsedInTmc : R::WorkOrdersNotAllowed);
}

void TOrderRequest::CheckSymbolAndSource(TFieldId f)
{
    const TSymbolAndSource s = SymbolAndSource();
    if (IsFieldEmpty(f) || s.Symbol.empty() || s.SymbolSourceId == 0)
        return SetFieldStatus(f, S::Error, R::ValueRequired);
    // The root is judged before the lookup, so the reason shown is that of the earliest stage that
    // isn't ready.
    if (FOwn.RootState != TRootState::Ready)
        return SetFieldStatus(f, S::Error, FOwn.RootReason);
    if (FOwn.LookupState != TLookupState::Found)
        return SetFieldStatus(f, S::Error, FOwn.LookupReason);
    if (IsConditionalOrderTriggerTypeId() && FOwn.LeafSymbolSourceId != 3)
        return SetFieldStatus(f, S::Error, R::ConditionalTriggerTypeOnlyForAsxEquities);
    SetFieldStatus(f, S::ValueOk, R::Unknown);
}

void TOrderRequest::CheckLimitValue(TFieldId f)
{
    // An empty trigger type becomes -1, standing for no trigger.
    const std::int64_t trigger = HasValue(orfiTriggerTypeId) ? Int(orfiTriggerTypeId) : -1;
    // Decided before the sign is looked at, so a Tmc limit of zero or below is accepted if it is
    // on a step.
    if (IsTmc()) {
        if (OnStep(*FTmcCalculator, Int(f)))
            return SetFieldStatus(f, S::ValueOk, R::Unknown);
        return SetFieldStatus(f, S::Error, R::PriceNotOnStep);
    }
    // With a trailing trigger the limit is accepted without looking at its value or the symbol.
    if (trigger == ttLastPriceTrail || trigger == ttLastPriceTrailPercent)
        return SetFieldStatus(f, S::ValueOk, R::Unknown);
    // Relies on the order of the trigger ids: one added above ttLastPriceTrailPercent throws here
    // until it gets a branch of its own.
    if (trigger > ttLastPriceTrailPercent)
        throw EUlmarConnectionException("Unexpected Stop Trigger Type Id: " + TriggerTypeCaption(trigger));
    if (!Ok(orfiSymbolAndSource))
        return SetFieldStatus(f, S::PrerequisiteFieldNotValid, R::SymbolAndSourceNotSpecified);
    // Source 6 may have limits of zero or below. A limit of 0 is an error with source 3, but with
    // source 6 goes on to the price check.
    if (Int(f) <= 0 && FOwn.LeafSymbolSourceId != 6)
        return SetFieldStatus(f, S::Error, R::ZeroOrNegativeValueNotAllowed);
    // The cached check answers for the price-step item.
    if (FOwn.LimitCheck.State != TCheckState::Passed)
        return SetFieldStatus(f, S::PrerequisiteFieldNotValid, FOwn.LimitCheck.Reason);
    SetFieldStatus(f, S::ValueOk, R::Unknown);
}

void TOrderRequest::CheckTriggerValue(TFieldId f)
{
    // Unlike in CheckLimitValue, an empty trigger type isn't accepted here: -1 runs through to the
    // throw, so earlier steps have to settle that case.
    const std::int64_t trigger = HasValue(orfiTriggerTypeId) ? Int(orfiTriggerTypeId) : -1;
    if (trigger == ttLastPrice) {
        if (Int(f) <= 0)
            return SetFieldStatus(f, S::Error, R::ZeroOrNegativeValueNotAllowed);
        if (FOwn.TriggerCheck.State != TCheckState::Passed)
            return SetFieldStatus(f, S::PrerequisiteFieldNotValid, FOwn.TriggerCheck.Reason);
        return SetFieldStatus(f, S::ValueOk, R::Unknown);
    }
    if (trigger == ttLastPriceTrail || trigger == ttLastPriceTrailPercent)
        return SetFieldStatus(f, S::ValueOk, R::Unknown);
    throw EUlmarConnectionException("Unexpected Stop Trigger Type Id: " + TriggerTypeCaption(trigger));
}

// Follows the unit state alone and doesn't look at the field's value. Success is ReadOnly rather
// than ValueOk.
void TOrderRequest::CheckPriceUnit(TFieldId f)
{
    switch (FOwn.UnitState) {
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
    // The division gives the leg and the remainder the kind. A field 7 after the first has leg 2
    // and kind 1, the ratio of the third leg.
    const int leg = (f - orfiTmcLeg0SymbolAndSource) / 3;
    const int kind = (f - orfiTmcLeg0SymbolAndSource) % 3;
    // Comes before the leg is read, so a field beyond the count is disabled even if it still holds
    // a value.
    if (leg >= GetTmcLegCount())
        return SetFieldStatus(f, S::Disabled, R::BeyondTmcLegCount);
    if (IsFieldEmpty(f))
        return SetFieldStatus(f, S::Error, R::ValueRequired);
    const TTmcLegRec& l = FTmcLegs[leg];
    if (kind == 0 && (l.Leg.Symbol.empty() || l.Leg.SymbolSourceId == 0))
        return SetFieldStatus(f, S::Error, R::ValueRequired);
    // The symbol was given, but no source id was found for it, which is a different reason from a
    // missing one.
    if (kind == 0 && l.LeafSymbolSourceId == 0)
        return SetFieldStatus(f, S::Error, R::SymbolNotFound);
    if (kind == 1 && l.Ratio <= 0)
        return SetFieldStatus(f, S::Error, R::ZeroOrNegativeValueNotAllowed);
    if (kind == 1 && l.Ratio > MaxTmcLegRatio)
        return SetFieldStatus(f, S::Error, R::ValueMustNotExceedMaxTmcLegRatio);
    // Also where a side ends up: it needs only to be filled in. A ratio gets here from 1 up to and
    // including MaxTmcLegRatio.
    SetFieldStatus(f, S::ValueOk, R::Unknown);
}

} // namespace ulmar
