#include "app/kvhub2/engine/OrderRequest.h"

#include <cctype>
#include <cmath>

#include "app/kvhub2/items/market/PriceStepsDataItem.h"
#include "app/kvhub2/items/market/StandardDataItems.h"
#include "app/kvhub2/items/core/SymbolsDataItems.h"
#include "app/kvhub2/model/WendrixApiConversions.h"
#include "app/kvhub2/items/core/WendrixServiceStatusDataItem.h"
#include "app/kvhub2/engine/DataMgr.h"

namespace ulmar {

namespace {

constexpr const char* OrderRequestUnit = "Tessaron.Ulmar.Connection.OrderRequest";

using F = TOrderRequest::TFieldId;
using S = TOrderRequest::TFieldStatus;
using R = TOrderRequest::TFieldStatusReason;

constexpr std::uint8_t ReqNew = ortNew;
constexpr std::uint8_t ReqCancel = ortCancel;
constexpr std::uint8_t ReqAmend = ortAmend;
constexpr std::int32_t MaxTmcLegRatio = 1193;

std::string Upper(const std::string& s)
{
    std::string r = s;
    for (char& c : r)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}
bool SameNoCase(const std::string& a, const std::string& b) { return a.size() == b.size() && Upper(a) == Upper(b); }

const char* AlgoName(std::int64_t algo)
{
    static const char* const names[] = {"Visible", "Undisclosed", "Iceberg", "Work"};
    return algo >= 0 && algo < 4 ? names[algo] : "";
}
bool IsAsxOrderAlgoId(std::int64_t algo) { return algo == oaUndisclosed || algo == oaIceberg; }

std::string TriggerTypeCaption(std::int64_t t)
{
    static const char* const captions[] = {"Immediate", "Last Price", "Trailing Price", "% Trailing Price"};
    return t >= 0 && t < 4 ? captions[t] : std::to_string(t);
}

// Four decimals, ties to even.
std::int64_t RoundRaw(double raw) { return static_cast<std::int64_t>(std::nearbyint(raw)); }
// A currency value a double can carry to 64 bits and back.
bool FitsRaw(double raw) { return std::isfinite(raw) && std::fabs(raw) < 9.0e18; }

// A price the step tables cannot represent (beyond 32 bits) is on no step.
bool OnStep(const TPriceStepSegmentsCalculator& c, std::int64_t price)
{
    try {
        return c.IsOnStep(price);
    } catch (const ERangeError&) {
        return false;
    }
}
bool OnStep(const TPriceStepSegmentsDataItem& steps, std::int64_t price)
{
    try {
        return steps.IsOnStep(price);
    } catch (const ERangeError&) {
        return false;
    }
}

std::int64_t SecurityRaw(const TSecurityValue& v)
{
    if (const auto* c = std::get_if<TCurrency>(&v))
        return c->Scaled;
    return RoundRaw(SecurityValueAsDouble(v) * 10000.0);
}
std::int64_t SecurityInt(const TSecurityValue& v)
{
    return std::visit(
        [](const auto& x) -> std::int64_t {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, bool> || std::is_integral_v<T>)
                return static_cast<std::int64_t>(x);
            else if constexpr (std::is_floating_point_v<T>)
                return static_cast<std::int64_t>(x);
            else
                return -1;
        },
        v);
}

constexpr std::int32_t Primes[196] = {
    2,    3,    5,    7,    11,   13,   17,   19,   23,   29,   31,   37,   41,   43,   47,   53,   59,   61,
    67,   71,   73,   79,   83,   89,   97,   101,  103,  107,  109,  113,  127,  131,  137,  139,  149,  151,
    157,  163,  167,  173,  179,  181,  191,  193,  197,  199,  211,  223,  227,  229,  233,  239,  241,  251,
    257,  263,  269,  271,  277,  281,  283,  293,  307,  311,  313,  317,  331,  337,  347,  349,  353,  359,
    367,  373,  379,  383,  389,  397,  401,  409,  419,  421,  431,  433,  439,  443,  449,  457,  461,  463,
    467,  479,  487,  491,  499,  503,  509,  521,  523,  541,  547,  557,  563,  569,  571,  577,  587,  593,
    599,  601,  607,  613,  617,  619,  631,  641,  643,  647,  653,  659,  661,  673,  677,  683,  691,  701,
    709,  719,  727,  733,  739,  743,  751,  757,  761,  769,  773,  787,  797,  809,  811,  821,  823,  827,
    829,  839,  853,  857,  859,  863,  877,  881,  883,  887,  907,  911,  919,  929,  937,  941,  947,  953,
    967,  971,  977,  983,  991,  997,  1009, 1013, 1019, 1021, 1031, 1033, 1039, 1049, 1051, 1061, 1063, 1069,
    1087, 1091, 1093, 1097, 1103, 1109, 1117, 1123, 1129, 1151, 1153, 1163, 1171, 1181, 1187, 1193};

} // namespace

// ---- tables ----

// FieldInfos and FieldStatusReasonInfos are generated from data/order_request_*.csv.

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

const char* TOrderRequest::FieldStatusReasonText(TFieldStatusReason reason)
{
    const int i = static_cast<int>(reason);
    return i < FieldStatusReasonCount ? FieldStatusReasonInfos[i].Text : "";
}

// Opens a bracket and closes it when it goes out of scope; a fault while
// closing during an unwind is dropped, the first one counts.
class TOrderRequest::TBracket {
public:
    explicit TBracket(TOrderRequest& r) : FR(r), FUnwinding(std::uncaught_exceptions()) { FR.BeginChanges(); }
    ~TBracket() noexcept(false)
    {
        if (std::uncaught_exceptions() > FUnwinding) {
            try {
                FR.EndChanges();
            } catch (...) {
            }
        } else
            FR.EndChanges();
    }
    TBracket(const TBracket&) = delete;
    TBracket& operator=(const TBracket&) = delete;

private:
    TOrderRequest& FR;
    int FUnwinding;
};

// ---- life cycle ----

TOrderRequest::TOrderRequest(TServices& services, TDataMgr& dataMgr, TOrderRequestItemDefinitions items)
    : TServicedObject(services), FDataMgr(dataMgr), FItemDefinitions(std::move(items)),
      FTmcCalculator(std::make_unique<TPriceStepSegmentsCalculator>(5))
{
    Reset();
    FChangedFields.reset();
}

TOrderRequest::~TOrderRequest()
{
    FTmcLegs.clear();
    // Read-only from here: giving the items back changes no field and tells nobody.
    FReadOnly = true;
    try {
        UnsubscribeAll();
    } catch (...) {
    }
}

std::unique_ptr<TOrderRequest> TOrderRequest::CreateSnapshot() const
{
    auto snapshot = std::make_unique<TOrderRequest>(Services(), FDataMgr, FItemDefinitions);
    snapshot->Assign(*this);
    return snapshot;
}

void TOrderRequest::Assign(const TOrderRequest& source)
{
    TBracket bracket(*this);
    for (int f = 0; f < FieldCount; ++f)
        if (f < orfiTmcLeg0SymbolAndSource || f > orfiTmcLeg3BuyOrSell)
            ClearFieldValue(static_cast<F>(f));
    UnsubscribeAll();
    FReadOnly = true;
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
    for (F f : live) {
        FStates[f].Status = S::Error;
        FStates[f].Reason = R::Snapshot;
        FValues[f] = false;
    }
    FProductState = source.FProductState;
    FProductReason = source.FProductReason;
    FCodeList.clear();
    FListAccountDefaultCode.clear();
    FManualCode = source.FManualCode;
    FHasManualCode = source.FHasManualCode;
    FTmcLegs = source.FTmcLegs;
    FSymbolSourceId = source.FSymbolSourceId;
    FRootSymbolSourceId = source.FRootSymbolSourceId;
    FLeafSymbolSourceId = source.FLeafSymbolSourceId;
    FSymbolName = source.FSymbolName;
    FHasContractMultiplier = source.FHasContractMultiplier;
    FContractMultiplier = source.FContractMultiplier;
    for (int f = 0; f < FieldCount; ++f)
        FChangedFields.set(f);
    FNeedsValidate = false;
}

// ---- brackets and notification ----

void TOrderRequest::EndChanges()
{
    ULMAR_ASSERT(FChangeDepth > 0, OrderRequestUnit);
    if (--FChangeDepth > 0 || FInFinalStep)
        return;
    FInFinalStep = true;
    try {
        ValidateIfNeeded();
    } catch (...) {
        FInFinalStep = false;
        throw;
    }
    FInFinalStep = false;
    if (FInNotification)
        return;
    while (FChangedFields.any()) {
        FInNotification = true;
        try {
            FBeginChanges.FireCopy();
            const TFieldIds taken = FChangedFields;
            FChangedFields.reset();
            if (taken.any())
                FValuesChange.FireCopy(this, taken);
            FEndChanges.FireCopy();
        } catch (...) {
            FInNotification = false;
            throw;
        }
        FInNotification = false;
    }
}

void TOrderRequest::FieldChanged(TFieldId f)
{
    FChangedFields.set(f);
    FNeedsValidate = true;
}

void TOrderRequest::SetFieldStatus(TFieldId f, TFieldStatus status, TFieldStatusReason reason)
{
    TFieldState& s = FStates[f];
    if (s.Status == status && s.Reason == reason)
        return;
    TBracket bracket(*this);
    s.Status = status;
    s.Reason = reason;
    FieldChanged(f);
}

// ---- field predicates ----

bool TOrderRequest::IsFieldValid(TFieldId f) const
{
    switch (FStates[f].Status) {
        case S::Disabled:
        case S::ReadOnly:
        case S::ValueOk: return true;
        case S::PrerequisiteFieldNotValid:
        case S::Error: return false;
    }
    AssertionFailure(OrderRequestUnit, __LINE__);
}

bool TOrderRequest::IsFieldNotEmptyAndOk(TFieldId f) const
{
    const TFieldState& s = FStates[f];
    return (s.Status == S::ReadOnly || s.Status == S::ValueOk) && !s.Empty;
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

bool TOrderRequest::CheckFieldsValid(const TFieldIds& fields) const
{
    for (int f = 0; f < FieldCount; ++f)
        if (fields.test(f) && !IsFieldValid(static_cast<F>(f)))
            return false;
    return true;
}

// ---- values ----

bool TOrderRequest::Bool(TFieldId f) const
{
    const auto* v = std::get_if<bool>(&FValues[f]);
    return v && *v;
}
std::int64_t TOrderRequest::Int(TFieldId f) const
{
    const auto* v = std::get_if<std::int64_t>(&FValues[f]);
    return v ? *v : 0;
}
double TOrderRequest::Date(TFieldId f) const
{
    const auto* v = std::get_if<double>(&FValues[f]);
    return v ? *v : 0;
}
const std::string& TOrderRequest::Text(TFieldId f) const
{
    static const std::string empty;
    const auto* v = std::get_if<std::string>(&FValues[f]);
    return v ? *v : empty;
}
TSymbolAndSource TOrderRequest::SymbolAndSource() const
{
    const auto* v = std::get_if<TSymbolAndSource>(&FValues[orfiSymbolAndSource]);
    return v ? *v : TSymbolAndSource{};
}

// ---- request kind ----

bool TOrderRequest::IsNew() const { return Ok(orfiRequestType) && Int(orfiRequestType) == ReqNew; }
bool TOrderRequest::IsCancel() const { return Ok(orfiRequestType) && Int(orfiRequestType) == ReqCancel; }
bool TOrderRequest::IsAmend() const { return Ok(orfiRequestType) && Int(orfiRequestType) == ReqAmend; }
bool TOrderRequest::IsWork() const { return Ok(orfiAlgo) && Int(orfiAlgo) == oaWork; }
bool TOrderRequest::IsLinked() const { return Ok(orfiLinkId) && !Text(orfiLinkId).empty(); }
bool TOrderRequest::IsManualBrokerageCode() const
{
    return Ok(orfiBrokerageCode) && FHasManualCode && SameNoCase(Text(orfiBrokerageCode), FManualCode);
}
bool TOrderRequest::IsRoaNoAdvice() const { return Ok(orfiRoaNoAdvice) && Bool(orfiRoaNoAdvice); }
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

void TOrderRequest::SetFieldValue(TFieldId f, TValue v)
{
    if (!FStates[f].Empty && FValues[f] == v)
        return;
    TBracket bracket(*this);
    if (f == orfiTimeInForce && FTimeInForceForced) {
        FRememberedTimeInForce = static_cast<std::uint8_t>(std::get<std::int64_t>(v));
        FRememberedTimeInForceSet = true;
        return;
    }
    BeforeStore(f, v);
    FValues[f] = std::move(v);
    FStates[f].Modified = true;
    FStates[f].Empty = false;
    FieldChanged(f);
    AfterStore(f);
}

void TOrderRequest::BeforeStore(TFieldId f, const TValue& v)
{
    switch (f) {
        case orfiSymbolAndSource:
            UnsubscribeInstrumentItems();
            ResetSymbolResolution();
            ResetStepChecks();
            break;
        case orfiAlgo:
            if (Services().Permissions().ForceWorkOrder && IsNew() && std::get<std::int64_t>(v) != oaWork)
                throw EUlmarConnectionException("ForceWorkOrder permission only allows Work Orders");
            break;
        case orfiTriggerTypeId:
            ResetStepChecks();
            ClearFieldValue(orfiLimitUnit);
            ClearFieldValue(orfiTriggerUnit);
            break;
        case orfiLimitValue: FLimitCheck = {}; break;
        case orfiTriggerValue: FTriggerCheck = {}; break;
        default: break;
    }
}

void TOrderRequest::AfterStore(TFieldId f)
{
    switch (f) {
        case orfiRequestType:
            ValidateAll();
            if (IsNew() && Services().Permissions().ForceWorkOrder)
                SetFieldValue(orfiAlgo, std::int64_t{oaWork});
            break;
        case orfiProductIdentificationType: {
            const std::int64_t v = Int(orfiProductIdentificationType);
            const auto& p = Services().Permissions();
            if ((v == 0 && p.AsxTrading) || (v == 1 && p.AsxTmcTrading)) {
                FProductState = TProductState::Allowed;
                FProductReason = R::Unknown;
            } else {
                FProductState = TProductState::Refused;
                FProductReason = R::TradingNotPermissioned;
            }
            break;
        }
        case orfiAccountId:
            UnsubscribeLink(FOrderGivers, false);
            ClearFieldValue(orfiCurrentOmsOrderId);
            ClearFieldValue(orfiAccountDefaultBrokerageCode);
            ValidateAll();
            UpdateAccountDefaultBrokerageCode();
            if (Ok(orfiAccountId))
                SubscribeOrderGivers();
            ValidateIfNeeded();
            AutoSetDefaultOrderGivenBy();
            break;
        case orfiBrokerageAccountsDataItemReady:
            FValues[orfiAccountDefaultBrokerageCode] = std::string();
            ValidateAll();
            UpdateAccountDefaultBrokerageCode();
            break;
        case orfiBrokerageCode:
        case orfiBrokerage:
            ValidateAll();
            CalculateBrokerage();
            break;
        case orfiBrokerageScheduleDataItemReady:
            ValidateAll();
            UpdateBrokerageCodeList();
            break;
        case orfiAccountDefaultBrokerageCode:
            if (FAutoSetDefaultBrokerageCode && !Text(orfiAccountDefaultBrokerageCode).empty())
                SetFieldValue(orfiBrokerageCode, Text(orfiAccountDefaultBrokerageCode));
            ValidateAll();
            UpdateBrokerageCodeList();
            break;
        case orfiLinkId:
            if (!Text(orfiLinkId).empty() && HasValue(orfiAlgo) && Int(orfiAlgo) == oaWork)
                SetFieldValue(orfiAlgo, std::int64_t{oaVisible});
            break;
        case orfiMarketId:
            ValidateAll();
            UpdateTradingServiceId();
            break;
        case orfiSymbolAndSource: {
            SetSymbolSourceId(SymbolAndSource().SymbolSourceId);
            if (FLookupState == TLookupState::NotLookedUp)
                ResolveSymbol();
            if (FLookupState == TLookupState::Found)
                SubscribeInstrumentItems();
            break;
        }
        case orfiOrderType:
            if (Int(orfiOrderType) == otMarket && !FTimeInForceForced) {
                FRememberedTimeInForceSet = HasValue(orfiTimeInForce);
                FRememberedTimeInForce = static_cast<std::uint8_t>(Int(orfiTimeInForce));
                SetFieldValue(orfiTimeInForce, std::int64_t{otifFillOrKill});
                FTimeInForceForced = true;
            } else if (FTimeInForceForced)
                RestoreTimeInForce();
            ValidateAll();
            CalculateConsideration();
            break;
        case orfiTriggerTypeId: {
            ValidateAll();
            const bool passed = CheckLimitValueStep();
            CheckTriggerValueStep();
            UpdatePriceUnits();
            if (passed) {
                ValidateAll();
                CalculateConsideration();
            }
            break;
        }
        case orfiTotalQuantity:
            ValidateAll();
            CalculateConsideration();
            break;
        case orfiLimitValue:
            CheckLimitValueStep();
            ValidateAll();
            CalculateConsideration();
            break;
        case orfiTriggerValue: CheckTriggerValueStep(); break;
        case orfiSide:
            ValidateAll();
            CalculateConsideration();
            ValidateAll();
            CalculateTotal();
            break;
        case orfiOrderGiversDataItemReady:
            ValidateAll();
            AutoSetDefaultOrderGivenBy();
            break;
        case orfiRoaDeclarationDefinitionsDataItemReady:
            ValidateAll();
            if (Ok(orfiRoaDeclarationDefinitionsDataItemReady) && Bool(orfiRoaDeclarationDefinitionsDataItemReady) &&
                IsFieldEmpty(orfiRoaDeclarations))
                if (const auto* d = RoaDefinitions())
                    SetFieldValue(orfiRoaDeclarations, std::int64_t{d->GetDefaultDeclarations()});
            break;
        case orfiTradingServiceId:
            UnsubscribeLink(FTradingStatus, true);
            ValidateAll();
            if (Ok(orfiTradingServiceId))
                SubscribeTradingStatus();
            break;
        case orfiCalculatedConsideration:
            ValidateAll();
            CalculateBrokerage();
            ValidateAll();
            CalculateTotal();
            break;
        case orfiCalculatedBrokerage:
            ValidateAll();
            CalculateTax();
            ValidateAll();
            CalculateTotal();
            break;
        case orfiCalculatedTax:
            ValidateAll();
            CalculateTotal();
            break;
        default: break;
    }
}

void TOrderRequest::RestoreTimeInForce()
{
    FTimeInForceForced = false;
    if (FRememberedTimeInForceSet)
        SetFieldValue(orfiTimeInForce, std::int64_t{FRememberedTimeInForce});
    else
        ClearFieldValue(orfiTimeInForce);
}

void TOrderRequest::ClearFieldValue(TFieldId f)
{
    TFieldState& s = FStates[f];
    if (s.Empty && s.Status == S::Disabled)
        return;
    TBracket bracket(*this);
    s.Empty = true;
    s.Modified = false;
    s.Status = S::Disabled;
    s.Reason = R::Unknown;
    AfterClear(f);
    FieldChanged(f);
}

void TOrderRequest::AfterClear(TFieldId f)
{
    switch (f) {
        case orfiProductIdentificationType:
            FProductState = TProductState::NotSet;
            FProductReason = R::ValueRequired;
            CalculateConsideration();
            break;
        case orfiAccountId:
            UnsubscribeLink(FOrderGivers, false);
            ClearFieldValue(orfiAccountDefaultBrokerageCode);
            break;
        case orfiBrokerageAccountsDataItemReady: ClearFieldValue(orfiAccountDefaultBrokerageCode); break;
        case orfiAccountDefaultBrokerageCode: UpdateBrokerageCodeList(); break;
        case orfiMarketId:
        case orfiTradingServiceId: UnsubscribeLink(FTradingStatus, true); break;
        case orfiSymbolAndSource:
            ResetSymbolResolution();
            ResetStepChecks();
            UnsubscribeLink(FSymbols, false);
            UnsubscribeInstrumentItems();
            CalculateConsideration();
            break;
        case orfiSymbolPriceStepSegmentsDataItemReady: ResetStepChecks(); break;
        case orfiOrderType:
            CalculateConsideration();
            if (FTimeInForceForced)
                RestoreTimeInForce();
            break;
        case orfiTotalQuantity:
        case orfiSide: CalculateConsideration(); break;
        case orfiLimitValue:
            FLimitCheck = {};
            CalculateConsideration();
            break;
        case orfiTriggerValue: FTriggerCheck = {}; break;
        case orfiTimeInForce: FRememberedTimeInForceSet = false; break;
        case orfiTmcLegCount: ClearTmcLegs(); break;
        case orfiCalculatedConsideration:
            CalculateBrokerage();
            CalculateTotal();
            break;
        case orfiCalculatedBrokerage:
            CalculateTax();
            CalculateTotal();
            break;
        case orfiCalculatedTax: CalculateTotal(); break;
        default: break;
    }
}

// ---- public setters ----

void TOrderRequest::CheckWriteable(TFieldId f, const char* name) const
{
    if (FReadOnly)
        throw EUlmarConnectionException("OrderRequest is ReadOnly");
    if (FStates[f].Status == S::ReadOnly)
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

template <class T>
void TOrderRequest::PublicSet(TFieldId f, const char* name, T v)
{
    CheckWriteable(f, name);
    TBracket bracket(*this);
    SetFieldValue(f, TValue(std::move(v)));
}

void TOrderRequest::SetRequestType(std::uint8_t v)
{
    CheckEnum("RequestType", v, ReqAmend);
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
    if (FTimeInForceForced && !FReadOnly) {
        TBracket bracket(*this);
        return SetFieldValue(orfiTimeInForce, std::int64_t{v});
    }
    PublicSet(orfiTimeInForce, "TimeInForce", std::int64_t{v});
}

void TOrderRequest::SetLimitOrderTypeAndValue(std::int64_t v)
{
    if (!IsNew())
        throw EUlmarConnectionException("OrderRequest is not New Request Type");
    TBracket bracket(*this);
    SetOrderType(otLimit);
    SetLimitValue(v);
}

bool TOrderRequest::SetManualBrokerage(std::int64_t v)
{
    if (!IsNew())
        throw EUlmarConnectionException("OrderRequest is not New Request Type");
    if (!FHasManualCode)
        return false;
    TBracket bracket(*this);
    SetBrokerageCode(FManualCode);
    SetBrokerage(v);
    return true;
}

void TOrderRequest::SetAutoSetAccountDefaultBrokerageCode(bool v)
{
    FAutoSetDefaultBrokerageCode = v;
    if (v) {
        TBracket bracket(*this);
        UpdateAccountDefaultBrokerageCode();
    }
}

void TOrderRequest::SetAutoSetAccountDefaultOrderGivenBy(bool v)
{
    FAutoSetDefaultOrderGivenBy = v;
    if (v && IsFieldEmpty(orfiOrderGivenBy)) {
        TBracket bracket(*this);
        AutoSetDefaultOrderGivenBy();
    }
}

// ---- generic operations ----

void TOrderRequest::ClearField(TFieldId f)
{
    if (FReadOnly)
        throw EUlmarConnectionException("OrderRequest is ReadOnly");
    TBracket bracket(*this);
    ClearFieldValue(f);
    ValidateIfNeeded();
}

void TOrderRequest::Reset()
{
    if (FReadOnly)
        throw EUlmarConnectionException("OrderRequest is ReadOnly");
    TBracket bracket(*this);
    ResetFields();
    ValidateIfNeeded();
}

void TOrderRequest::ResetModified()
{
    if (FReadOnly)
        throw EUlmarConnectionException("OrderRequest is ReadOnly");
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
    SetFieldValue(orfiOrderTakenBy, Services().UserName());
    SubscribeStandingItems();
}

void TOrderRequest::ResetModifiedFlags()
{
    TBracket bracket(*this);
    for (int f = 0; f < FieldCount; ++f)
        if (FStates[f].Modified) {
            FStates[f].Modified = false;
            FieldChanged(static_cast<F>(f));
        }
}

// ---- validation ----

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
    static constexpr F order[] = {orfiProductIdentificationType,
                                  orfiRequestType,
                                  orfiAlgo,
                                  orfiLinkId,
                                  orfiOrderType,
                                  orfiBrokerageAccountsDataItemReady,
                                  orfiAccountId,
                                  orfiBrokerageScheduleDataItemReady,
                                  orfiAccountDefaultBrokerageCode,
                                  orfiBrokerageCodeListReady,
                                  orfiBrokerageCode,
                                  orfiTimeInForce,
                                  orfiMarketId,
                                  orfiRoaNoAdvice,
                                  orfiOrderGiversDataItemReady,
                                  orfiBrokerage,
                                  orfiExpireDate,
                                  orfiInstructionTime,
                                  orfiSymbolAndSource,
                                  orfiTotalQuantity,
                                  orfiSrn,
                                  orfiLocateReqd,
                                  orfiPreviewed,
                                  orfiOrderGivenBy,
                                  orfiOrderTakenBy,
                                  orfiSymbolPriceStepSegmentsDataItemReady,
                                  orfiTriggerTypeId,
                                  orfiLimitValue,
                                  orfiLimitUnit,
                                  orfiTriggerValue,
                                  orfiTriggerUnit,
                                  orfiNotes,
                                  orfiVisibleQuantity,
                                  orfiSide,
                                  orfiTax,
                                  orfiSoaRequired,
                                  orfiRoaMethod,
                                  orfiRoaJustification,
                                  orfiRoaNotes,
                                  orfiRoaDeclarationDefinitionsDataItemReady,
                                  orfiRoaDeclarations,
                                  orfiOrigRequestId,
                                  orfiCurrentOmsOrderId,
                                  orfiWorkOmsOrderId,
                                  orfiLoadedLeavesQuantity,
                                  orfiOmsServiceOnline,
                                  orfiTradingServiceId,
                                  orfiTradingServiceOnline,
                                  orfiTmcLegCount,
                                  orfiTmcLeg0SymbolAndSource,
                                  orfiTmcLeg0Ratio,
                                  orfiTmcLeg0BuyOrSell,
                                  orfiTmcLeg1SymbolAndSource,
                                  orfiTmcLeg1Ratio,
                                  orfiTmcLeg1BuyOrSell,
                                  orfiTmcLeg2SymbolAndSource,
                                  orfiTmcLeg2Ratio,
                                  orfiTmcLeg2BuyOrSell,
                                  orfiTmcLeg3SymbolAndSource,
                                  orfiTmcLeg3Ratio,
                                  orfiTmcLeg3BuyOrSell,
                                  orfiTmcMaxLegRatioCommonFactor,
                                  orfiCalculatedConsideration,
                                  orfiCalculatedBrokerage,
                                  orfiCalculatedTax,
                                  orfiCalculatedTotal};
    static_assert(std::size(order) == FieldCount - 1);
    for (F f : order) {
        switch (f) {
            case orfiProductIdentificationType:
            case orfiRequestType:
            case orfiOrderType:
            case orfiLinkId:
            case orfiOrigRequestId:
            case orfiCurrentOmsOrderId:
            case orfiWorkOmsOrderId:
            case orfiLoadedLeavesQuantity:
            case orfiExpireDate:
            case orfiInstructionTime:
            case orfiLocateReqd:
            case orfiPreviewed:
            case orfiAlgo:
            case orfiVisibleQuantity:
            case orfiNotes:
            case orfiMarketId:
            case orfiOmsServiceOnline:
            case orfiTradingServiceId:
            case orfiTradingServiceOnline: ValidateRequestAndProduct(f); break;
            case orfiBrokerageAccountsDataItemReady:
            case orfiAccountId:
            case orfiBrokerageScheduleDataItemReady:
            case orfiAccountDefaultBrokerageCode:
            case orfiBrokerageCodeListReady:
            case orfiBrokerageCode:
            case orfiBrokerage:
            case orfiOrderGiversDataItemReady:
            case orfiOrderGivenBy:
            case orfiOrderTakenBy:
            case orfiSrn: ValidateAccountAndBrokerage(f); break;
            case orfiRoaNoAdvice:
            case orfiSoaRequired:
            case orfiRoaMethod:
            case orfiRoaJustification:
            case orfiRoaNotes:
            case orfiRoaDeclarationDefinitionsDataItemReady:
            case orfiRoaDeclarations: ValidateRoa(f); break;
            case orfiCalculatedConsideration:
            case orfiCalculatedBrokerage:
            case orfiCalculatedTax:
            case orfiCalculatedTotal: ValidateCalculated(f); break;
            default:
                if (f >= orfiTmcLegCount && f <= orfiTmcMaxLegRatioCommonFactor)
                    ValidateTmc(f);
                else
                    ValidateInstrument(f);
                break;
        }
    }
}

void TOrderRequest::ValidateRequestAndProduct(TFieldId f)
{
    const auto D = [&](R r) { SetFieldStatus(f, S::Disabled, r); };
    const auto P = [&](R r) { SetFieldStatus(f, S::PrerequisiteFieldNotValid, r); };
    const auto E = [&](R r) { SetFieldStatus(f, S::Error, r); };
    const auto RO = [&](R r) { SetFieldStatus(f, S::ReadOnly, r); };
    const auto V = [&] { SetFieldStatus(f, S::ValueOk, R::Unknown); };
    const auto& perm = Services().Permissions();
    const bool tmc = HasValue(orfiProductIdentificationType) && Int(orfiProductIdentificationType) == 1;
    const bool empty = IsFieldEmpty(f);
    switch (f) {
        case orfiProductIdentificationType:
            if (FProductState == TProductState::NotSet)
                return E(R::ValueRequired);
            if (FProductState == TProductState::Refused)
                return E(FProductReason);
            return V();
        case orfiRequestType:
            if (!Gate(f))
                return;
            if (empty)
                return E(R::ValueRequired);
            if (tmc && Int(f) != ReqNew)
                return E(R::TmcOnlySupportNewRequestType);
            return V();
        case orfiOrderType:
            if (!Gate(f))
                return;
            if (IsCancel())
                return RO(R::Cancel);
            if (IsAmend())
                return RO(R::Amend);
            if (empty)
                return E(R::ValueRequired);
            return V();
        case orfiLinkId:
            if (!Gate(f))
                return;
            if (tmc)
                return D(R::NotUsedInTmc);
            if (IsWork())
                return D(R::Work);
            if (IsAmend())
                return RO(R::Amend);
            if (IsCancel())
                return RO(R::Cancel);
            return V();
        case orfiOrigRequestId:
        case orfiCurrentOmsOrderId:
            if (!Gate(f))
                return;
            if (tmc)
                return D(R::NotUsedInTmc);
            if (IsNew())
                return D(R::New);
            return RO(R::Unknown);
        case orfiWorkOmsOrderId:
            if (!Gate(f))
                return;
            if (tmc)
                return D(R::NotUsedInTmc);
            if (!MayViewWorkOrders())
                return D(R::ViewWorkOrdersNotAllowed);
            return RO(R::Unknown);
        case orfiLoadedLeavesQuantity:
            if (!Gate(f))
                return;
            if (tmc)
                return D(R::NotUsedInTmc);
            if (IsAmend())
                return RO(R::Unknown);
            return D(R::Amend);
        case orfiExpireDate:
        case orfiInstructionTime:
        case orfiLocateReqd:
        case orfiPreviewed:
            if (!Gate(f))
                return;
            if (IsCancel())
                return RO(R::Cancel);
            return V();
        case orfiAlgo: {
            if (!Gate(f))
                return;
            if (IsAmend())
                return RO(R::Amend);
            if (IsCancel())
                return RO(R::Cancel);
            if (empty)
                return E(R::ValueRequired);
            const std::int64_t algo = Int(f);
            if (IsAsxOrderAlgoId(algo) && !perm.AsxOrderAlgos)
                return E(R::AsxOrderAlgosNotPermissioned);
            if (IsNew() && perm.ForceWorkOrder) {
                RO(R::ForceWorkOrder);
                if (algo != oaWork)
                    throw EUlmarConnectionException(
                        std::string("ForceWorkOrder permission only allows Work Orders: AlgoId = ") + AlgoName(algo));
                return;
            }
            if (!Text(orfiLinkId).empty()) {
                RO(R::Linked);
                if (algo == oaWork)
                    throw EUlmarConnectionException("Link OrderRequest cannot have Work AlgoId");
                return;
            }
            if (algo != oaWork)
                return V();
            if (tmc)
                return E(R::NotUsedInTmc);
            if (perm.UseWorkOrders)
                return V();
            return E(R::WorkOrdersNotAllowed);
        }
        case orfiVisibleQuantity:
            if (!perm.AsxOrderAlgos)
                return D(R::AsxOrderAlgosNotPermissioned);
            if (!Gate(f))
                return;
            if (!Ok(orfiAlgo))
                return P(R::AlgoNotSpecified);
            if (Int(orfiAlgo) != oaIceberg)
                return D(R::NotIceberg);
            if (IsCancel())
                return RO(R::Cancel);
            if (empty)
                return E(R::ValueRequired);
            return V();
        case orfiNotes:
            if (!Gate(f))
                return;
            if (!IsWork())
                return D(R::NotWork);
            if (IsCancel())
                return RO(R::Cancel);
            if (IsAmend())
                return RO(R::Amend);
            if ((!empty && !Text(f).empty()) || !perm.WorkOrdersNeedExecInstText)
                return V();
            return E(R::ValueRequired);
        case orfiMarketId:
            if (!Gate(f))
                return;
            if (IsAmend())
                return RO(R::Amend);
            if (IsCancel())
                return RO(R::Cancel);
            if (IsLinked())
                return RO(R::Linked);
            if (empty)
                return E(R::ValueRequired);
            return V();
        case orfiOmsServiceOnline:
            if (!Gate(f))
                return;
            if (empty || !Bool(f))
                return E(R::OmsServiceNotOnline);
            return RO(R::Unknown);
        case orfiTradingServiceId:
            if (!Gate(f))
                return;
            if (!Ok(orfiMarketId))
                return P(R::MarketIdRequired);
            if (empty)
                return E(R::ValueRequired);
            return RO(R::Unknown);
        case orfiTradingServiceOnline:
            if (!Gate(f))
                return;
            if (!Ok(orfiTradingServiceId))
                return P(R::TradingServiceIdRequired);
            if (empty || !Bool(f))
                return E(R::TradingServiceNotOnline);
            return RO(R::Unknown);
        default: AssertionFailure(OrderRequestUnit, __LINE__);
    }
}

void TOrderRequest::ValidateAccountAndBrokerage(TFieldId f)
{
    const auto D = [&](R r) { SetFieldStatus(f, S::Disabled, r); };
    const auto P = [&](R r) { SetFieldStatus(f, S::PrerequisiteFieldNotValid, r); };
    const auto E = [&](R r) { SetFieldStatus(f, S::Error, r); };
    const auto RO = [&](R r) { SetFieldStatus(f, S::ReadOnly, r); };
    const auto V = [&] { SetFieldStatus(f, S::ValueOk, R::Unknown); };
    const auto& perm = Services().Permissions();
    const bool empty = IsFieldEmpty(f);
    const bool emptyText = empty || Text(f).empty();
    switch (f) {
        case orfiBrokerageAccountsDataItemReady:
            if (!Gate(f))
                return;
            if (empty || !Bool(f))
                return E(R::AccountsNotReady);
            return RO(R::Unknown);
        case orfiAccountId: {
            if (!Gate(f))
                return;
            if (IsAmend())
                return RO(R::Amend);
            if (IsCancel())
                return RO(R::Cancel);
            if (IsLinked())
                return RO(R::Linked);
            if (emptyText)
                return E(R::ValueRequired);
            if (!Ok(orfiBrokerageAccountsDataItemReady) || !Bool(orfiBrokerageAccountsDataItemReady))
                return P(R::AccountsNotReady);
            std::string code;
            if (const auto* a = Accounts(); a && a->FindAccount(Upper(Text(f)), code))
                return V();
            return E(R::InvalidAccountId);
        }
        case orfiBrokerageScheduleDataItemReady:
            if (!Gate(f))
                return;
            if (empty || !Bool(f))
                return E(R::BrokerageScheduleNotReady);
            return RO(R::Unknown);
        case orfiAccountDefaultBrokerageCode:
            if (!Gate(f))
                return;
            if (!Ok(orfiAccountId))
                return P(R::AccountIdNotValid);
            if (emptyText)
                return E(R::AccountDoesNotHaveDefaultBrokerageCode);
            return V();
        case orfiBrokerageCodeListReady:
            if (!Gate(f))
                return;
            if (!Ok(orfiBrokerageScheduleDataItemReady))
                return P(R::BrokerageScheduleNotReady);
            if (empty || !Bool(f))
                return E(R::BrokerageCodeListNotReady);
            return RO(R::Unknown);
        case orfiBrokerageCode: {
            if (IsLinked())
                return D(R::Linked);
            if (!perm.BackOfficeOrderRequestFields)
                return RO(R::BackOfficeFieldsNotAllowed);
            if (!Gate(f))
                return;
            if (!perm.SelectBrokerage)
                return RO(R::SelectBrokerageNotAllowed);
            if (!IsNew())
                return RO(R::NotNew);
            if (emptyText)
                return E(R::ValueRequired);
            const std::string& code = Text(f);
            const bool manual = FHasManualCode && SameNoCase(code, FManualCode);
            const bool accountDefault =
                HasValue(orfiAccountDefaultBrokerageCode) && SameNoCase(code, Text(orfiAccountDefaultBrokerageCode));
            if (!manual && !accountDefault) {
                if (!Ok(orfiBrokerageScheduleDataItemReady))
                    return P(R::BrokerageScheduleNotReady);
                const auto* s = Schedule();
                if (!s || !s->HasCode(code))
                    return E(R::BrokerageCodeNotInSchedule);
            }
            return V();
        }
        case orfiBrokerage:
            if (!perm.BackOfficeOrderRequestFields)
                return D(R::BackOfficeFieldsNotAllowed);
            if (!Gate(f))
                return;
            if (!perm.SelectBrokerage)
                return D(R::SelectBrokerageNotAllowed);
            if (!IsManualBrokerageCode())
                return D(R::NotManualBrokerageCode);
            if (IsLinked())
                return D(R::Linked);
            if (IsCancel())
                return RO(R::Cancel);
            if (IsAmend())
                return RO(R::Amend);
            if (empty)
                return E(R::ValueRequired);
            if (Int(f) >= 0)
                return V();
            return E(R::NegativeValueNotAllowed);
        case orfiOrderGiversDataItemReady:
            if (!perm.BackOfficeOrderRequestFields)
                return D(R::BackOfficeFieldsNotAllowed);
            if (!Gate(f))
                return;
            if (IsLinked())
                return D(R::Linked);
            if (IsCancel())
                return D(R::Cancel);
            if (empty)
                return E(R::Unknown);
            return RO(R::Unknown);
        case orfiOrderGivenBy:
        case orfiOrderTakenBy:
            if (!perm.BackOfficeOrderRequestFields)
                return D(R::BackOfficeFieldsNotAllowed);
            if (!Gate(f))
                return;
            if (IsCancel())
                return D(R::Cancel);
            if (IsAmend())
                return D(R::Amend);
            if (IsLinked())
                return D(R::Linked);
            if (emptyText)
                return E(R::ValueRequired);
            return V();
        case orfiSrn:
            if (!perm.BackOfficeOrderRequestFields)
                return D(R::BackOfficeFieldsNotAllowed);
            if (!Gate(f))
                return;
            if (IsCancel())
                return RO(R::Cancel);
            if (IsAmend())
                return RO(R::Amend);
            return V();
        default: AssertionFailure(OrderRequestUnit, __LINE__);
    }
}

void TOrderRequest::ValidateInstrument(TFieldId f)
{
    const auto D = [&](R r) { SetFieldStatus(f, S::Disabled, r); };
    const auto P = [&](R r) { SetFieldStatus(f, S::PrerequisiteFieldNotValid, r); };
    const auto E = [&](R r) { SetFieldStatus(f, S::Error, r); };
    const auto RO = [&](R r) { SetFieldStatus(f, S::ReadOnly, r); };
    const auto V = [&] { SetFieldStatus(f, S::ValueOk, R::Unknown); };
    const auto& perm = Services().Permissions();
    const bool tmc = HasValue(orfiProductIdentificationType) && Int(orfiProductIdentificationType) == 1;
    const bool empty = IsFieldEmpty(f);
    const std::int64_t trigger = HasValue(orfiTriggerTypeId) ? Int(orfiTriggerTypeId) : -1;
    switch (f) {
        case orfiSymbolAndSource: {
            if (!Gate(f))
                return;
            if (tmc)
                return D(R::NotUsedInTmc);
            if (IsAmend())
                return RO(R::Amend);
            if (IsCancel())
                return RO(R::Cancel);
            if (IsLinked())
                return RO(R::Linked);
            const TSymbolAndSource s = SymbolAndSource();
            if (empty || s.Symbol.empty() || s.SymbolSourceId == 0)
                return E(R::ValueRequired);
            if (FRootState != TRootState::Ready)
                return E(FRootReason);
            if (FLookupState != TLookupState::Found)
                return E(FLookupReason);
            if (IsConditionalOrderTriggerTypeId() && FLeafSymbolSourceId != 3)
                return E(R::ConditionalTriggerTypeOnlyForAsxEquities);
            return V();
        }
        case orfiSymbolPriceStepSegmentsDataItemReady:
            if (!Gate(f))
                return;
            if (tmc)
                return D(R::NotUsedInTmc);
            if (!IsLimitOrderType() && !IsConditionalOrderTriggerTypeId())
                return D(R::NotLimitOrderType);
            if (IsCancel())
                return RO(R::Cancel);
            if (!Ok(orfiSymbolAndSource))
                return P(R::SymbolAndSource);
            if (empty || !Bool(f))
                return E(R::SymbolPriceStepSegmentsNotReady);
            return RO(R::Unknown);
        case orfiTotalQuantity:
            if (!Gate(f))
                return;
            if (IsCancel())
                return RO(R::Cancel);
            if (empty)
                return E(R::ValueRequired);
            if (Int(f) > 0)
                return V();
            return E(R::ZeroOrNegativeValueNotAllowed);
        case orfiTimeInForce:
            if (!Gate(f))
                return;
            if (IsWork())
                return D(R::Work);
            if (IsCancel())
                return RO(R::Cancel);
            if (IsAmend())
                return RO(R::Amend);
            if (!Ok(orfiOrderType))
                return P(R::OrderTypeNotSpecified);
            if (FTimeInForceForced)
                return RO(R::MarketOrderTypeIsAlwaysFillOrKill);
            if (empty)
                return E(R::ValueRequired);
            return V();
        case orfiTriggerTypeId:
            if (!Gate(f))
                return;
            if (IsCancel())
                return RO(R::Cancel);
            if (IsAmend())
                return RO(R::Amend);
            if (empty)
                return E(R::ValueRequired);
            if (Int(f) != ttImmediate) {
                if (!perm.StopOrderRequests)
                    return E(R::ConditionalOrderRequestsNotPermissioned);
                if (!Ok(orfiOrderType))
                    return P(R::OrderTypeNotSpecified);
                if (Int(orfiOrderType) != otMarket && Int(orfiOrderType) != otLimit)
                    return E(R::NotSupportedByOrderType);
            }
            return V();
        case orfiLimitValue:
            if (!Gate(f))
                return;
            if (!Ok(orfiOrderType))
                return P(R::OrderTypeNotSpecified);
            if (!IsLimitOrderType())
                return D(R::NotLimitOrderType);
            if (IsCancel())
                return D(R::Cancel);
            if (empty)
                return E(R::ValueRequired);
            if (tmc)
                return OnStep(*FTmcCalculator, Int(f)) ? V() : E(R::PriceNotOnStep);
            if (trigger == ttLastPriceTrail || trigger == ttLastPriceTrailPercent)
                return V();
            if (trigger > ttLastPriceTrailPercent)
                throw EUlmarConnectionException("Unexpected Stop Trigger Type Id: " + TriggerTypeCaption(trigger));
            if (!Ok(orfiSymbolAndSource))
                return P(R::SymbolAndSourceNotSpecified);
            if (Int(f) <= 0 && FLeafSymbolSourceId != 6)
                return E(R::ZeroOrNegativeValueNotAllowed);
            // The cached check answers for the price-step item.
            if (FLimitCheck.State != TCheckState::Passed)
                return P(FLimitCheck.Reason);
            return V();
        case orfiTriggerValue:
            if (!Gate(f))
                return;
            if (tmc)
                return D(R::NotUsedInTmc);
            if (!Ok(orfiTriggerTypeId))
                return P(R::TriggerType);
            if (!IsConditionalOrderTriggerTypeId())
                return D(R::NotConditionalTriggerType);
            if (IsCancel())
                return D(R::Cancel);
            if (!Ok(orfiSymbolAndSource))
                return P(R::SymbolAndSourceNotSpecified);
            if (FLeafSymbolSourceId != 3)
                return E(R::AsxEquitiesOnly);
            if (empty)
                return E(R::ValueRequired);
            if (trigger == ttLastPrice) {
                if (Int(f) <= 0)
                    return E(R::ZeroOrNegativeValueNotAllowed);
                if (FTriggerCheck.State != TCheckState::Passed)
                    return P(FTriggerCheck.Reason);
                return V();
            }
            if (trigger == ttLastPriceTrail || trigger == ttLastPriceTrailPercent)
                return V();
            throw EUlmarConnectionException("Unexpected Stop Trigger Type Id: " + TriggerTypeCaption(trigger));
        case orfiLimitUnit:
        case orfiTriggerUnit:
            if (!Gate(f))
                return;
            if (tmc)
                return D(R::NotUsedInTmc);
            if (IsCancel())
                return D(R::Cancel);
            switch (FUnitState) {
                case TUnitState::NoSymbol: return P(R::SymbolAndSource);
                case TUnitState::NoTriggerType: return P(R::TriggerType);
                case TUnitState::IndexListNotReady:
                case TUnitState::IndexListFailed: return E(R::SymbolsNotAvailable);
                case TUnitState::UnitsSet: return RO(R::Unknown);
            }
            AssertionFailure(OrderRequestUnit, __LINE__);
        case orfiSide:
            if (!Gate(f))
                return;
            if (IsAmend())
                return RO(R::Amend);
            if (IsCancel())
                return RO(R::Cancel);
            if (IsLinked())
                return RO(R::Linked);
            if (empty)
                return E(R::ValueRequired);
            if (IsConditionalOrderTriggerTypeId() && Int(f) != orsSell)
                return E(R::OnlySellConditionalAllowed);
            return V();
        case orfiTax:
            if (!Gate(f))
                return;
            if (IsLinked())
                return D(R::Linked);
            if (IsCancel())
                return RO(R::Cancel);
            if (empty)
                return D(R::Unknown);
            return V();
        default: AssertionFailure(OrderRequestUnit, __LINE__);
    }
}

void TOrderRequest::ValidateRoa(TFieldId f)
{
    const auto D = [&](R r) { SetFieldStatus(f, S::Disabled, r); };
    const auto P = [&](R r) { SetFieldStatus(f, S::PrerequisiteFieldNotValid, r); };
    const auto E = [&](R r) { SetFieldStatus(f, S::Error, r); };
    const auto RO = [&](R r) { SetFieldStatus(f, S::ReadOnly, r); };
    const auto V = [&] { SetFieldStatus(f, S::ValueOk, R::Unknown); };
    if (IsLinked())
        return D(R::Linked);
    if (!Services().Permissions().RecordOfAdvice)
        return D(R::RoaNotEnabled);
    if (!Gate(f))
        return;
    const bool empty = IsFieldEmpty(f);
    if (f == orfiRoaNoAdvice)
        return empty ? E(R::ValueRequired) : V();
    if (IsRoaNoAdvice())
        return D(R::RoaNoAdvice);
    switch (f) {
        case orfiSoaRequired:
        case orfiRoaMethod:
        case orfiRoaJustification: return empty ? E(R::ValueRequired) : V();
        case orfiRoaNotes: return V();
        case orfiRoaDeclarationDefinitionsDataItemReady:
            if (empty || !Bool(f))
                return E(R::RoaDeclarationDefinitionsNotReady);
            return RO(R::Unknown);
        case orfiRoaDeclarations:
            if (!Ok(orfiRoaDeclarationDefinitionsDataItemReady) || !Bool(orfiRoaDeclarationDefinitionsDataItemReady))
                return P(R::RoaDeclarationDefinitionsNotReady);
            if (empty)
                return E(R::ValueRequired);
            return V();
        default: AssertionFailure(OrderRequestUnit, __LINE__);
    }
}

void TOrderRequest::ValidateTmc(TFieldId f)
{
    const auto D = [&](R r) { SetFieldStatus(f, S::Disabled, r); };
    const auto E = [&](R r) { SetFieldStatus(f, S::Error, r); };
    const auto V = [&] { SetFieldStatus(f, S::ValueOk, R::Unknown); };
    if (!Gate(f))
        return;
    const bool tmc = HasValue(orfiProductIdentificationType) && Int(orfiProductIdentificationType) == 1;
    if (!tmc)
        return D(R::OnlyUsedInTmc);
    const bool empty = IsFieldEmpty(f);
    if (f == orfiTmcLegCount) {
        if (empty)
            return E(R::ValueRequired);
        return Int(f) > 0 ? V() : E(R::ZeroOrNegativeValueNotAllowed);
    }
    if (f == orfiTmcMaxLegRatioCommonFactor) {
        if (!AreAllTmcLegRatiosNotEmptyAndOk())
            return E(R::NotAllTmcLegRatiosValid);
        if (empty)
            return E(R::ValueRequired);
        return Int(f) == 1 ? V() : E(R::TmcMaxLegRatioCommonFactorNotOne);
    }
    const int leg = (f - orfiTmcLeg0SymbolAndSource) / 3;
    const int kind = (f - orfiTmcLeg0SymbolAndSource) % 3;
    if (!Ok(orfiTmcLegCount))
        return D(R::TmcLegCountNotSpecified);
    if (leg >= GetTmcLegCount())
        return D(R::BeyondTmcLegCount);
    if (empty)
        return E(R::ValueRequired);
    const TTmcLegRec& l = FTmcLegs[leg];
    if (kind == 0) {
        if (l.Leg.Symbol.empty() || l.Leg.SymbolSourceId == 0)
            return E(R::ValueRequired);
        if (l.LeafSymbolSourceId == 0)
            return E(R::SymbolNotFound);
        return V();
    }
    if (kind == 1) {
        if (l.Ratio <= 0)
            return E(R::ZeroOrNegativeValueNotAllowed);
        if (l.Ratio > MaxTmcLegRatio)
            return E(R::ValueMustNotExceedMaxTmcLegRatio);
    }
    return V();
}

void TOrderRequest::ValidateCalculated(TFieldId f)
{
    if (!Gate(f))
        return;
    const bool empty = IsFieldEmpty(f);
    bool readOnly = false;
    switch (f) {
        case orfiCalculatedConsideration: {
            const bool tmc = HasValue(orfiProductIdentificationType) && Int(orfiProductIdentificationType) == 1;
            readOnly = Ok(orfiTotalQuantity) && Ok(orfiOrderType) && !(tmc && Int(orfiOrderType) != otLimit) && !empty;
            break;
        }
        case orfiCalculatedBrokerage: readOnly = Ok(orfiBrokerageCode) && !empty; break;
        case orfiCalculatedTax: readOnly = Ok(orfiCalculatedBrokerage) && !empty; break;
        case orfiCalculatedTotal: readOnly = Ok(orfiSide) && !empty; break;
        default: AssertionFailure(OrderRequestUnit, __LINE__);
    }
    SetFieldStatus(f, readOnly ? S::ReadOnly : S::Disabled, R::Unknown);
}

// ---- linked items ----

const IOrderRequestAccounts* TOrderRequest::Accounts() const
{
    return dynamic_cast<const IOrderRequestAccounts*>(FAccounts.Item);
}
const IOrderRequestBrokerageSchedule* TOrderRequest::Schedule() const
{
    return dynamic_cast<const IOrderRequestBrokerageSchedule*>(FSchedule.Item);
}
const IOrderRequestOrderGivers* TOrderRequest::OrderGivers() const
{
    return dynamic_cast<const IOrderRequestOrderGivers*>(FOrderGivers.Item);
}
const IOrderRequestRoaDeclarationDefinitions* TOrderRequest::RoaDefinitions() const
{
    return dynamic_cast<const IOrderRequestRoaDeclarationDefinitions*>(FRoaDefinitions.Item);
}
TDataItem_Symbols* TOrderRequest::SymbolsItem() const { return dynamic_cast<TDataItem_Symbols*>(FSymbols.Item); }
TSecurity* TOrderRequest::SecurityItem() const { return dynamic_cast<TSecurity*>(FSecurity.Item); }
TPriceStepSegmentsDataItem* TOrderRequest::PriceStepsItem() const
{
    return dynamic_cast<TPriceStepSegmentsDataItem*>(FPriceSteps.Item);
}
TWendrixServiceStatusDataItem* TOrderRequest::OmsStatusItem() const
{
    return dynamic_cast<TWendrixServiceStatusDataItem*>(FOmsStatus.Item);
}
TWendrixServiceStatusDataItem* TOrderRequest::TradingStatusItem() const
{
    return dynamic_cast<TWendrixServiceStatusDataItem*>(FTradingStatus.Item);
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
#define ORDER_REQUEST_STATUS_HANDLER(link)                                                           \
    (&link == &FAccounts         ? MethodDelegate<&TOrderRequest::AccountsStatusChanged>(this)       \
     : &link == &FSchedule       ? MethodDelegate<&TOrderRequest::ScheduleStatusChanged>(this)       \
     : &link == &FOrderGivers    ? MethodDelegate<&TOrderRequest::OrderGiversStatusChanged>(this)    \
     : &link == &FRoaDefinitions ? MethodDelegate<&TOrderRequest::RoaDefinitionsStatusChanged>(this) \
     : &link == &FSymbols        ? MethodDelegate<&TOrderRequest::SymbolsStatusChanged>(this)        \
     : &link == &FSecurity       ? MethodDelegate<&TOrderRequest::SecurityStatusChanged>(this)       \
     : &link == &FPriceSteps     ? MethodDelegate<&TOrderRequest::PriceStepsStatusChanged>(this)     \
                                 : MethodDelegate<&TOrderRequest::IndexEtoStatusChanged>(this))

void TOrderRequest::SubscribeLink(TLink& link, TDataDefinitionPtr definition, bool anyChange)
{
    ULMAR_ASSERT(link.Item == nullptr, OrderRequestUnit);
    if (!definition)
        return;
    const bool isPrivate = !definition->Referencable;
    link.Item = FDataMgr.SubscribeDataItem(std::move(definition), isPrivate);
    if (anyChange) {
        const auto d = &link == &FOmsStatus ? MethodDelegate<&TOrderRequest::OmsStatusChanged>(this)
                                            : MethodDelegate<&TOrderRequest::TradingStatusChanged>(this);
        link.Item->SubscribeAnyChangeEvent(d);
        d(link.Item, nullptr);
    } else {
        const auto d = ORDER_REQUEST_STATUS_HANDLER(link);
        link.Item->SubscribeStatusChangeEvent(d);
        if (&link == &FSecurity)
            if (auto* s = SecurityItem())
                s->SubscribeValuesChangeEvent(MethodDelegate<&TOrderRequest::SecurityValuesChanged>(this));
        d(link.Item);
    }
    FNeedsValidate = true;
}

void TOrderRequest::UnsubscribeLink(TLink& link, bool anyChange)
{
    TInterfacedDataItem* item = std::exchange(link.Item, nullptr);
    if (!item)
        return;
    if (anyChange) {
        item->UnsubscribeAnyChangeEvent(&link == &FOmsStatus
                                            ? MethodDelegate<&TOrderRequest::OmsStatusChanged>(this)
                                            : MethodDelegate<&TOrderRequest::TradingStatusChanged>(this));
    } else {
        if (&link == &FSecurity)
            if (auto* s = dynamic_cast<TSecurity*>(item))
                s->UnsubscribeValuesChangeEvent(MethodDelegate<&TOrderRequest::SecurityValuesChanged>(this));
        item->UnsubscribeStatusChangeEvent(ORDER_REQUEST_STATUS_HANDLER(link));
    }
    FDataMgr.UnsubscribeDataItem(*item);
    if (FReadOnly)
        return;
    TBracket bracket(*this);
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

void TOrderRequest::SubscribeStandingItems()
{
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

void TOrderRequest::AccountsStatusChanged(TDataItem* item)
{
    TBracket bracket(*this);
    SetFieldValue(orfiBrokerageAccountsDataItemReady, item->Status() == TDataItemStatus::Synchronised);
}
void TOrderRequest::ScheduleStatusChanged(TDataItem* item)
{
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
void TOrderRequest::ApplyServiceStatus(TLink& link, TFieldId f)
{
    TBracket bracket(*this);
    const auto* s = dynamic_cast<const TWendrixServiceStatusDataItem*>(link.Item);
    if (s && s->Status() == TDataItemStatus::Synchronised && s->HasStateData())
        SetFieldValue(f, s->StateData().ConnectedOnline);
    else
        ClearFieldValue(f);
}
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

void TOrderRequest::UpdateAccountDefaultBrokerageCode()
{
    std::string code;
    const auto* a = Accounts();
    if (Ok(orfiAccountId) && a && a->FindAccount(Upper(Text(orfiAccountId)), code))
        SetFieldValue(orfiAccountDefaultBrokerageCode, code);
    else
        ClearFieldValue(orfiAccountDefaultBrokerageCode);
}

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
    ClearFieldValue(orfiBrokerageCodeListReady);
    FHasManualCode = false;
    FManualCode.clear();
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
        if (!FHasManualCode && SameNoCase(e.Code, "MAN")) {
            FManualCode = e.Code;
            FHasManualCode = true;
            FCodeList.insert(FCodeList.begin(), std::move(e));
        } else
            FCodeList.push_back(std::move(e));
    }
    if (defaultOk && !matched) {
        FCodeList.insert(FCodeList.begin() + (FHasManualCode ? 1 : 0), {defaultCode, true, defaultCode});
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

void TOrderRequest::AutoSetDefaultOrderGivenBy()
{
    const auto* g = OrderGivers();
    if (FAutoSetDefaultOrderGivenBy && Ok(orfiAccountId) && Ok(orfiOrderGiversDataItemReady) &&
        Bool(orfiOrderGiversDataItemReady) && g && g->GetOrderGiverCount() > 0)
        SetFieldValue(orfiOrderGivenBy, g->GetOrderGiverName(0));
}

void TOrderRequest::UpdateTradingServiceId()
{
    if (!Ok(orfiMarketId))
        return;
    if (Int(orfiMarketId) == omkAsx)
        SetFieldValue(orfiTradingServiceId, std::int64_t{wsiFixAsx});
    else
        ClearFieldValue(orfiTradingServiceId);
}

// ---- instrument ----

void TOrderRequest::ResetSymbolResolution()
{
    FSymbolSourceId = 0;
    FRootSymbolSourceId = 0;
    FRootState = TRootState::Pending;
    FRootReason = R::SymbolSourceIdNotSpecified;
    FLookupState = TLookupState::NotLookedUp;
    FLookupReason = R::SymbolsNotAvailable;
    FLeafSymbolSourceId = 0;
    FSymbolName.clear();
    FHasContractMultiplier = false;
    FContractMultiplier = 1.0;
    FUnitState = TUnitState::NoSymbol;
}

void TOrderRequest::SetSymbolSourceId(std::uint8_t id)
{
    if (id == FSymbolSourceId && FSymbols.Item)
        return;
    UnsubscribeLink(FSymbols, false);
    FSymbolSourceId = id;
    FRootSymbolSourceId = GetRootedSymbolSourceId(id);
    if (id != 0 && FRootSymbolSourceId == 1) {
        FRootState = TRootState::Pending;
        FRootReason = R::SymbolsNotAvailable;
        SubscribeLink(FSymbols, std::make_unique<TDataDefinition_Symbols>(id), false);
    } else if (id != 0) {
        FRootState = TRootState::Failed;
        FRootReason = R::RootSymbolSourceNotSupported;
    }
}

void TOrderRequest::SymbolsChanged()
{
    const TDataItem_Symbols* symbols = SymbolsItem();
    if (!symbols || !symbols->Synchronised())
        return;
    FRootState = TRootState::Ready;
    if (FLookupState == TLookupState::NotLookedUp)
        ResolveSymbol();
    if (FLookupState == TLookupState::Found)
        SubscribeInstrumentItems();
    FNeedsValidate = true;
}

void TOrderRequest::ResolveSymbol()
{
    ULMAR_ASSERT(FLookupState == TLookupState::NotLookedUp, OrderRequestUnit);
    TDataItem_Symbols* symbols = SymbolsItem();
    if (!symbols || !symbols->Synchronised())
        return;
    const auto notFound = [&](R reason) {
        FLookupState = TLookupState::Failed;
        FLookupReason = reason;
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
        for (int s = 3; s <= 6 && leaf == 0; ++s)
            if (leaves.test(s))
                leaf = s;
        if (leaf == 0)
            notFound(R::LeafSymbolSourceNotSupported);
        else {
            FLeafSymbolSourceId = static_cast<std::uint8_t>(leaf);
            FLookupState = TLookupState::Found;
            FLookupReason = R::Unknown;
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

void TOrderRequest::UpdatePriceUnits()
{
    // The unit rules read this state: any change of it is validated again.
    FNeedsValidate = true;
    if (FLookupState != TLookupState::Found) {
        FUnitState = TUnitState::NoSymbol;
        return;
    }
    if (!Ok(orfiTriggerTypeId)) {
        FUnitState = TUnitState::NoTriggerType;
        return;
    }
    // Only an ETO leaf can be an index option; the index list is asked for those alone.
    int answer = 2;
    if (FLeafSymbolSourceId == 5) {
        const auto* eto = dynamic_cast<const IOrderRequestIndexEto*>(FIndexEto.Item);
        answer = eto ? eto->IsAsxIndexEto(SymbolAndSource().Symbol, FLeafSymbolSourceId) : 0;
    }
    if (answer == 0) {
        FUnitState = TUnitState::IndexListNotReady;
        FNeedsValidate = true;
        return;
    }
    if (answer == 3) {
        FUnitState = TUnitState::IndexListFailed;
        FNeedsValidate = true;
        return;
    }
    const bool index = answer == 1;
    const std::int64_t trigger = Int(orfiTriggerTypeId);
    ULMAR_ASSERT(trigger >= 0 && trigger <= ttLastPriceTrailPercent, OrderRequestUnit);
    std::int64_t limit = 0, stop = 0;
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
    FUnitState = TUnitState::UnitsSet;
    SetFieldValue(orfiLimitUnit, limit);
    SetFieldValue(orfiTriggerUnit, stop);
    FNeedsValidate = true;
}

bool TOrderRequest::CheckLimitValueStep()
{
    if (FLimitCheck.State != TCheckState::Undecided || IsFieldEmpty(orfiLimitValue) || !Ok(orfiTriggerTypeId))
        return false;
    const std::int64_t trigger = Int(orfiTriggerTypeId);
    if (trigger == ttLastPriceTrail || trigger == ttLastPriceTrailPercent) {
        FLimitCheck = {TCheckState::Passed, R::Unknown};
        FNeedsValidate = true;
        return true;
    }
    const TPriceStepSegmentsDataItem* steps = PriceStepsItem();
    if (!Ok(orfiSymbolPriceStepSegmentsDataItemReady) || !steps)
        return false;
    FNeedsValidate = true;
    if (OnStep(*steps, Int(orfiLimitValue))) {
        FLimitCheck = {TCheckState::Passed, R::Unknown};
        return true;
    }
    FLimitCheck = {TCheckState::Refused, R::PriceNotOnStep};
    return false;
}

void TOrderRequest::CheckTriggerValueStep()
{
    if (FTriggerCheck.State != TCheckState::Undecided || IsFieldEmpty(orfiTriggerValue) || !Ok(orfiTriggerTypeId))
        return;
    const std::int64_t trigger = Int(orfiTriggerTypeId);
    if (trigger == ttLastPriceTrail || trigger == ttLastPriceTrailPercent)
        FTriggerCheck = {TCheckState::Passed, R::Unknown};
    else if (const TPriceStepSegmentsDataItem* steps = PriceStepsItem();
             steps && Ok(orfiSymbolPriceStepSegmentsDataItemReady)) {
        if (OnStep(*steps, Int(orfiTriggerValue)))
            FTriggerCheck = {TCheckState::Passed, R::Unknown};
        else
            FTriggerCheck = {TCheckState::Refused, R::PriceNotOnStep};
    }
    FNeedsValidate = true;
}

void TOrderRequest::ResetStepChecks()
{
    FLimitCheck = {};
    FTriggerCheck = {};
}

void TOrderRequest::PriceStepSegmentsChanged()
{
    const TPriceStepSegmentsDataItem* steps = PriceStepsItem();
    if (!steps || steps->Status() != TDataItemStatus::Synchronised)
        return;
    if (FLimitCheck.State != TCheckState::Undecided && FTriggerCheck.State != TCheckState::Undecided)
        return;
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
    FTmcLegs.clear();
    for (int f = orfiTmcLeg0SymbolAndSource; f <= orfiTmcLeg3BuyOrSell; ++f)
        FChangedFields.reset(f);
    CalculateTmcMaxLegRatioCommonFactor();
    FTmcLegListChange.FireCopy(blctAfterClear, -1, -1);
    FNeedsValidate = true;
}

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
        if (p <= smallest / 2)
            candidates.push_back(p);
        else if (p == smallest)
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
        return SetFieldValue(orfiCalculatedConsideration, RoundRaw(raw));
    }
    if (product != 0)
        return clear();
    if (!Ok(orfiTotalQuantity) || !Ok(orfiOrderType) || FLookupState != TLookupState::Found)
        return clear();
    std::int64_t price = 0;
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
    SetFieldValue(orfiCalculatedConsideration, consideration);
}

void TOrderRequest::CalculateBrokerage()
{
    TBracket bracket(*this);
    if (Ok(orfiProductIdentificationType) && Int(orfiProductIdentificationType) == 0 && Ok(orfiBrokerageCode)) {
        if (IsManualBrokerageCode()) {
            if (Ok(orfiBrokerage))
                return SetFieldValue(orfiCalculatedBrokerage, Int(orfiBrokerage));
        } else if (const auto* s = Schedule(); s && Ok(orfiBrokerageScheduleDataItemReady) &&
                                               s->HasCode(Text(orfiBrokerageCode)) && Ok(orfiCalculatedConsideration)) {
            const double b = s->CalculateBrokerage(Text(orfiBrokerageCode),
                                                   static_cast<double>(Int(orfiCalculatedConsideration)) / 10000.0);
            if (FitsRaw(b * 10000.0))
                return SetFieldValue(orfiCalculatedBrokerage, RoundRaw(b * 10000.0));
        }
    }
    ClearFieldValue(orfiCalculatedBrokerage);
}

void TOrderRequest::CalculateTax()
{
    TBracket bracket(*this);
    if (Ok(orfiCalculatedBrokerage))
        SetFieldValue(orfiCalculatedTax, RoundRaw(static_cast<double>(Int(orfiCalculatedBrokerage)) / 10.0));
    else
        ClearFieldValue(orfiCalculatedTax);
}

void TOrderRequest::CalculateTotal()
{
    TBracket bracket(*this);
    if (Ok(orfiSide) && Ok(orfiCalculatedConsideration) && Ok(orfiCalculatedBrokerage) && Ok(orfiCalculatedTax)) {
        const std::int64_t c = Int(orfiCalculatedConsideration);
        const std::int64_t side = Int(orfiSide);
        std::int64_t costs = 0, total = 0;
        const bool overflow = __builtin_add_overflow(Int(orfiCalculatedBrokerage), Int(orfiCalculatedTax), &costs);
        if (!overflow && side == orsBuy && !__builtin_add_overflow(c, costs, &total))
            return SetFieldValue(orfiCalculatedTotal, total);
        if (!overflow && (side == orsSell || side == orsSellShort) && !__builtin_sub_overflow(c, costs, &total))
            return SetFieldValue(orfiCalculatedTotal, total);
    }
    ClearFieldValue(orfiCalculatedTotal);
}

// ---- loading ----

void TOrderRequest::LoadNew(const std::string& accountId)
{
    if (FReadOnly)
        throw EUlmarConnectionException("OrderRequest is ReadOnly");
    if (Services().Permissions().ForceWorkOrder)
        return LoadWorkNew(accountId);
    TBracket bracket(*this);
    SetFieldValue(orfiRequestType, std::int64_t{ReqNew});
    SetFieldValue(orfiProductIdentificationType, std::int64_t{0});
    SetFieldValue(orfiAlgo, std::int64_t{oaVisible});
    if (!accountId.empty())
        SetFieldValue(orfiAccountId, accountId);
}

void TOrderRequest::LoadWorkNew(const std::string& accountId)
{
    if (FReadOnly)
        throw EUlmarConnectionException("OrderRequest is ReadOnly");
    TBracket bracket(*this);
    SetFieldValue(orfiRequestType, std::int64_t{ReqNew});
    SetFieldValue(orfiProductIdentificationType, std::int64_t{0});
    SetFieldValue(orfiAlgo, std::int64_t{oaWork});
    if (!accountId.empty())
        SetFieldValue(orfiAccountId, accountId);
}

void TOrderRequest::LoadBuy(const std::string& accountId)
{
    if (FReadOnly)
        throw EUlmarConnectionException("OrderRequest is ReadOnly");
    if (Services().Permissions().ForceWorkOrder)
        return LoadWorkBuy(accountId);
    TBracket bracket(*this);
    LoadNew(accountId);
    SetFieldValue(orfiSide, std::int64_t{orsBuy});
}

void TOrderRequest::LoadSell(const std::string& accountId)
{
    if (FReadOnly)
        throw EUlmarConnectionException("OrderRequest is ReadOnly");
    if (Services().Permissions().ForceWorkOrder)
        return LoadWorkSell(accountId);
    TBracket bracket(*this);
    LoadNew(accountId);
    SetFieldValue(orfiSide, std::int64_t{orsSell});
}

void TOrderRequest::LoadWorkBuy(const std::string& accountId)
{
    if (FReadOnly)
        throw EUlmarConnectionException("OrderRequest is ReadOnly");
    TBracket bracket(*this);
    LoadWorkNew(accountId);
    SetFieldValue(orfiSide, std::int64_t{orsBuy});
}

void TOrderRequest::LoadWorkSell(const std::string& accountId)
{
    if (FReadOnly)
        throw EUlmarConnectionException("OrderRequest is ReadOnly");
    TBracket bracket(*this);
    LoadWorkNew(accountId);
    SetFieldValue(orfiSide, std::int64_t{orsSell});
}

namespace {
using D = TOrderViewData;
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
        return RowInt(d, f) != 0;
    }
}
} // namespace

void TOrderRequest::LoadBuyOrSellFromOrderData(const TOrderViewData& data, bool sell)
{
    if (FReadOnly)
        throw EUlmarConnectionException("OrderRequest is ReadOnly");
    TBracket bracket(*this);
    SetFieldValue(orfiRequestType, std::int64_t{ReqNew});
    SetFieldValue(orfiProductIdentificationType, std::int64_t{0});
    SetFieldValue(orfiTriggerTypeId, std::int64_t{ttImmediate});
    SetFieldValue(orfiAlgo, std::int64_t{Services().Permissions().ForceWorkOrder ? oaWork : oaVisible});
    if (data.Has(D::fAccountId))
        SetFieldValue(orfiAccountId, RowText(data, D::fAccountId));
    SetFieldValue(orfiMarketId, std::int64_t{omkAsx});
    if (data.Has(D::fSymbol) && data.Has(D::fSymbolSourceId))
        SetFieldValue(
            orfiSymbolAndSource,
            TSymbolAndSource{RowText(data, D::fSymbol), static_cast<std::uint8_t>(RowInt(data, D::fSymbolSourceId))});
    if (sell && data.Has(D::fQuantity))
        SetFieldValue(orfiTotalQuantity, RowInt(data, D::fQuantity));
    SetFieldValue(orfiSide, std::int64_t{sell ? orsSell : orsBuy});
}

void TOrderRequest::LoadBuyFromOrderData(const TOrderViewData& data) { LoadBuyOrSellFromOrderData(data, false); }
void TOrderRequest::LoadSellFromOrderData(const TOrderViewData& data) { LoadBuyOrSellFromOrderData(data, true); }

void TOrderRequest::LoadAmendFromOrderData(const TOrderViewData& data)
{
    if (FReadOnly)
        throw EUlmarConnectionException("OrderRequest is ReadOnly");
    TBracket bracket(*this);
    SetFieldValue(orfiRequestType, std::int64_t{ReqAmend});
    LoadFromOrderView(data);
    if (data.Has(D::fRequestId))
        SetFieldValue(orfiOrigRequestId, RowText(data, D::fRequestId));
    if (data.Has(D::fLeavesQuantity))
        SetFieldValue(orfiLoadedLeavesQuantity, RowInt(data, D::fLeavesQuantity));
}

void TOrderRequest::LoadCancelFromOrderData(const TOrderViewData& data)
{
    if (FReadOnly)
        throw EUlmarConnectionException("OrderRequest is ReadOnly");
    TBracket bracket(*this);
    SetFieldValue(orfiRequestType, std::int64_t{ReqCancel});
    SetFieldValue(orfiAlgo, std::int64_t{oaVisible});
    LoadFromOrderView(data);
    if (data.Has(D::fRequestId))
        SetFieldValue(orfiOrigRequestId, RowText(data, D::fRequestId));
}

void TOrderRequest::LoadFromOrderView(const TOrderViewData& data)
{
    TBracket bracket(*this);
    SetFieldValue(orfiProductIdentificationType, std::int64_t{0});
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
    if (data.Has(D::fLinkId))
        SetFieldValue(orfiLinkId, RowText(data, D::fLinkId));
    if (data.Has(D::fOrderType))
        SetFieldValue(orfiOrderType, RowInt(data, D::fOrderType));
    const bool immediate = (data.Has(D::fTriggered) && RowBool(data, D::fTriggered)) ||
                           (data.Has(D::fTriggerTypeId) && RowInt(data, D::fTriggerTypeId) == ttImmediate);
    if (immediate)
        SetFieldValue(orfiTriggerTypeId, std::int64_t{ttImmediate});
    else if (data.Has(D::fTriggerTypeId))
        SetFieldValue(orfiTriggerTypeId, RowInt(data, D::fTriggerTypeId));
    if (data.Has(D::fBrokerageScheduleCode))
        SetFieldValue(orfiBrokerageCode, RowText(data, D::fBrokerageScheduleCode));
    if (data.Has(D::fAccountId))
        SetFieldValue(orfiAccountId, RowText(data, D::fAccountId));
    if (data.Has(D::fTimeInForce))
        SetFieldValue(orfiTimeInForce, RowInt(data, D::fTimeInForce));
    SetFieldValue(orfiMarketId, std::int64_t{omkAsx});
    if (data.Has(D::fOmsOrderId))
        SetFieldValue(orfiCurrentOmsOrderId, RowText(data, D::fOmsOrderId));
    if (data.Has(D::fSide))
        SetFieldValue(orfiSide, RowInt(data, D::fSide));
    if (data.Has(D::fSymbol) && data.Has(D::fSymbolSourceId))
        SetFieldValue(
            orfiSymbolAndSource,
            TSymbolAndSource{RowText(data, D::fSymbol), static_cast<std::uint8_t>(RowInt(data, D::fSymbolSourceId))});
    if (data.Has(D::fQuantity))
        SetFieldValue(orfiTotalQuantity, RowInt(data, D::fQuantity));
    if (data.Has(D::fOrderGivenBy))
        SetFieldValue(orfiOrderGivenBy, RowText(data, D::fOrderGivenBy));
    if (data.Has(D::fOrderTakenBy))
        SetFieldValue(orfiOrderTakenBy, RowText(data, D::fOrderTakenBy));
    const int limitField = immediate ? D::fPrice : D::fLimitValue;
    if (data.Has(limitField))
        SetFieldValue(orfiLimitValue, RowInt(data, limitField));
    if (!immediate && data.Has(D::fTriggerValue))
        SetFieldValue(orfiTriggerValue, RowInt(data, D::fTriggerValue));
}

void TOrderRequest::LoadFromWorkOrderData(const TOrderViewData& data)
{
    if (FReadOnly)
        throw EUlmarConnectionException("OrderRequest is ReadOnly");
    if (!(data.Has(D::fWork) && RowBool(data, D::fWork)))
        throw EUlmarConnectionException("OrderData is not a Work Order");
    TBracket bracket(*this);
    SetFieldValue(orfiRequestType, std::int64_t{ReqNew});
    SetFieldValue(orfiProductIdentificationType, std::int64_t{0});
    SetFieldValue(orfiTriggerTypeId, std::int64_t{ttImmediate});
    SetFieldValue(orfiAlgo, std::int64_t{oaVisible});
    if (data.Has(D::fOrigRequestId))
        SetFieldValue(orfiLinkId, RowText(data, D::fOrigRequestId));
    if (data.Has(D::fOrderType))
        SetFieldValue(orfiOrderType, RowInt(data, D::fOrderType));
    if (data.Has(D::fAccountId))
        SetFieldValue(orfiAccountId, RowText(data, D::fAccountId));
    if (data.Has(D::fTimeInForce))
        SetFieldValue(orfiTimeInForce, RowInt(data, D::fTimeInForce));
    SetFieldValue(orfiMarketId, std::int64_t{omkAsx});
    if (data.Has(D::fSide))
        SetFieldValue(orfiSide, RowInt(data, D::fSide));
    if (data.Has(D::fSymbol) && data.Has(D::fSymbolSourceId))
        SetFieldValue(
            orfiSymbolAndSource,
            TSymbolAndSource{RowText(data, D::fSymbol), static_cast<std::uint8_t>(RowInt(data, D::fSymbolSourceId))});
    if (data.Has(D::fLeavesQuantity))
        SetFieldValue(orfiTotalQuantity, RowInt(data, D::fLeavesQuantity));
    if (data.Has(D::fOrderGivenBy))
        SetFieldValue(orfiOrderGivenBy, RowText(data, D::fOrderGivenBy));
    if (data.Has(D::fOrderTakenBy))
        SetFieldValue(orfiOrderTakenBy, RowText(data, D::fOrderTakenBy));
    if (data.Has(D::fPrice))
        SetFieldValue(orfiLimitValue, RowInt(data, D::fPrice));
    if (data.Has(D::fOmsOrderId))
        SetFieldValue(orfiWorkOmsOrderId, RowText(data, D::fOmsOrderId));
}

void TOrderRequest::LoadLinkedFromWorkOrderRequest(const TOrderRequest& request, const std::string& linkId)
{
    if (FReadOnly)
        throw EUlmarConnectionException("OrderRequest is ReadOnly");
    if (!request.IsWork())
        throw EUlmarConnectionException("Request Parameter is not Work");
    if (linkId.empty())
        throw EUlmarConnectionException("Invalid LinkId");
    TBracket bracket(*this);
    SetFieldValue(orfiRequestType, std::int64_t{ReqNew});
    SetFieldValue(orfiProductIdentificationType, std::int64_t{0});
    SetFieldValue(orfiTriggerTypeId, std::int64_t{ttImmediate});
    SetFieldValue(orfiAlgo, std::int64_t{oaVisible});
    SetFieldValue(orfiLinkId, linkId);
    for (F f : {orfiAccountId, orfiSide, orfiMarketId, orfiSymbolAndSource})
        if (request.Ok(f))
            SetFieldValue(f, request.FValues[f]);
}

// ---- the request definition ----

std::unique_ptr<TDataDefinition_OrderResponse> TOrderRequest::CreateOrderResponseDefinition()
{
    ValidateIfNeeded();
    auto d = std::make_unique<TDataDefinition_OrderResponse>();
    d->Valid = false;
    if (!Ok(orfiRequestType) || !Ok(orfiProductIdentificationType))
        return d;
    const auto flag = [](bool v) { return std::int64_t{v ? ubTrue : ubFalse}; };
    const auto textIf = [&](int field, F f) {
        if (Ok(f))
            d->SetText(field, Text(f));
    };
    const auto intIf = [&](int field, F f) {
        if (Ok(f))
            d->SetInt(field, Int(f));
    };
    const auto dateIf = [&](int field, F f) {
        if (Ok(f))
            d->SetDate(field, Date(f));
    };
    const auto flagIf = [&](int field, F f) {
        if (Ok(f))
            d->SetInt(field, flag(Bool(f)));
    };
    d->SetInt(ocRequestType, Int(orfiRequestType));
    d->SetInt(ocProductIdentificationType, Int(orfiProductIdentificationType));
    textIf(ocAccountCode, orfiAccountId);
    intIf(ocSide, orfiSide);
    d->Valid = Valid();

    // The trigger translation, shared by new and amend requests.
    const auto trigger = [&] {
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
            d->SetInt(ocOrdType,
                      TWendrixApi::OrderTypeToWyv(static_cast<std::uint8_t>(Int(orfiOrderType)), conditional));
        if (strategy != 0)
            d->SetInt(ocTargetStrategy, strategy);
        if (!parameters.empty())
            d->SetText(ocTargetStrategyParameters, parameters);
    };
    const auto estimatedBrokerage = [&] {
        if (IsManualBrokerageCode() && Ok(orfiBrokerage))
            d->SetInt(ocEstimatedBrokerage, Int(orfiBrokerage));
        else if (Ok(orfiCalculatedBrokerage))
            d->SetInt(ocEstimatedBrokerage, Int(orfiCalculatedBrokerage));
    };

    if (IsNew()) {
        if (Ok(orfiBrokerageCode)) {
            d->SetText(ocBrokerageScheduleCode, Text(orfiBrokerageCode));
            estimatedBrokerage();
        }
        textIf(ocLinkId, orfiLinkId);
        if (Ok(orfiAlgo)) {
            const auto m = TWendrixApi::AlgoToMaxFloor(
                static_cast<std::uint8_t>(Int(orfiAlgo)), Services().Permissions().AsxOrderAlgos,
                Ok(orfiVisibleQuantity) ? static_cast<std::int32_t>(Int(orfiVisibleQuantity)) : -1);
            if (!m.ExecInst.empty())
                d->SetText(ocExecInst, m.ExecInst);
            if (m.HasMaxFloor)
                d->SetInt(ocMaxFloor, m.MaxFloor);
        }
        dateIf(ocExpireDate, orfiExpireDate);
        dateIf(ocInstructionTime, orfiInstructionTime);
        intIf(ocMarketId, orfiMarketId);
        if (Int(orfiProductIdentificationType) == 0) {
            if (Ok(orfiSymbolAndSource))
                d->SetText(ocSymbol, SymbolAndSource().Symbol);
        } else if (Ok(orfiTmcLegCount)) {
            d->SetInt(ocLegCount, GetTmcLegCount());
            for (int i = 0; i < GetTmcLegCount() && i < 4; ++i) {
                const int base = ocLeg1Ratio + 3 * i;
                const TTmcLegRec& l = FTmcLegs[static_cast<std::size_t>(i)];
                if (Ok(static_cast<F>(orfiTmcLeg0Ratio + 3 * i)))
                    d->SetInt(base, l.Ratio);
                if (Ok(static_cast<F>(orfiTmcLeg0BuyOrSell + 3 * i)))
                    d->SetInt(base + 1, l.BuyOrSell);
                if (Ok(static_cast<F>(orfiTmcLeg0SymbolAndSource + 3 * i)))
                    d->SetText(base + 2, l.WendrixSecurityAddress);
            }
        }
        textIf(ocSRN, orfiSrn);
        flagIf(ocLocateReqd, orfiLocateReqd);
        textIf(ocNotes, orfiNotes);
        if (!Ok(orfiOrderType))
            throw EUlmarConnectionException("OrderRequest OrderType not specified");
        intIf(ocLimitPrice, orfiLimitValue);
        intIf(ocStopPrice, orfiTriggerValue);
        trigger();
        flagIf(ocOrderPreviewed, orfiPreviewed);
        intIf(ocOrderQty, orfiTotalQuantity);
        textIf(ocOrderGivenBy, orfiOrderGivenBy);
        textIf(ocOrderTakenBy, orfiOrderTakenBy);
        textIf(ocSOANotes, orfiRoaNotes);
        flagIf(ocSOARequired, orfiSoaRequired);
        if (Ok(orfiRoaNoAdvice) && Bool(orfiRoaNoAdvice))
            d->SetInt(ocSOAMethod, 0);
        else
            intIf(ocSOAMethod, orfiRoaMethod);
        textIf(ocSOAJustification, orfiRoaJustification);
        intIf(ocSOADeclaration, orfiRoaDeclarations);
        intIf(ocTax, orfiTax);
        intIf(ocTimeInForce, orfiTimeInForce);
    } else if (IsCancel()) {
        d->SetInt(ocOrderQty, 0);
        textIf(ocOrigRequestId, orfiOrigRequestId);
    } else if (IsAmend()) {
        const auto changed = [&](F f) { return IsFieldModifiedAndOk(f); };
        textIf(ocOrigRequestId, orfiOrigRequestId);
        intIf(ocBalanceQty, orfiLoadedLeavesQuantity);
        intIf(ocOrderQty, orfiTotalQuantity);
        if (changed(orfiLimitValue) || (Ok(orfiLimitValue) && IsLimitOrderType()))
            d->SetInt(ocLimitPrice, Int(orfiLimitValue));
        if (changed(orfiTriggerValue) || (Ok(orfiTriggerValue) && IsConditionalOrderTriggerTypeId()))
            d->SetInt(ocStopPrice, Int(orfiTriggerValue));
        trigger();
        if (changed(orfiBrokerageCode) || (IsManualBrokerageCode() && changed(orfiBrokerage))) {
            d->SetText(ocBrokerageScheduleCode, Text(orfiBrokerageCode));
            estimatedBrokerage();
        }
        const auto dateChanged = [&](int field, F f) {
            if (changed(f))
                d->SetDate(field, Date(f));
        };
        const auto textChanged = [&](int field, F f) {
            if (changed(f))
                d->SetText(field, Text(f));
        };
        const auto intChanged = [&](int field, F f) {
            if (changed(f))
                d->SetInt(field, Int(f));
        };
        const auto flagChanged = [&](int field, F f) {
            if (changed(f))
                d->SetInt(field, flag(Bool(f)));
        };
        dateChanged(ocExpireDate, orfiExpireDate);
        textChanged(ocSRN, orfiSrn);
        flagChanged(ocLocateReqd, orfiLocateReqd);
        textChanged(ocNotes, orfiNotes);
        flagChanged(ocOrderPreviewed, orfiPreviewed);
        textChanged(ocOrderGivenBy, orfiOrderGivenBy);
        textChanged(ocOrderTakenBy, orfiOrderTakenBy);
        textChanged(ocSOANotes, orfiRoaNotes);
        flagChanged(ocSOARequired, orfiSoaRequired);
        intChanged(ocSOAMethod, orfiRoaMethod);
        textChanged(ocSOAJustification, orfiRoaJustification);
        intChanged(ocSOADeclaration, orfiRoaDeclarations);
        intChanged(ocTax, orfiTax);
        intChanged(ocTimeInForce, orfiTimeInForce);
    }
    return d;
}

} // namespace ulmar
