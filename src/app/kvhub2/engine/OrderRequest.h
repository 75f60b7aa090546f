// TOrderRequest: the engine's editable order request. One object holds every
// field of a new, amend or cancel request for one account, knows for each
// field whether it is empty, modified, usable and why not, keeps itself
// subscribed to the data items it needs, computes consideration, brokerage,
// tax and total, and turns itself into the definition of the order command
// that is sent. Every change runs in a change bracket; the outermost end
// validates and then tells the delegates which fields changed. Engine thread
// only; nothing is locked.
#pragma once

#include <array>
#include <bitset>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "app/kvhub2/items/core/DataItem.h"
#include "app/kvhub2/items/core/OrderRequestItems.h"
#include "app/kvhub2/model/ListDataMessages.h"
#include "app/kvhub2/model/OrderDataMessages.h"

namespace ulmar {

class TDataMgr;
class TDataItem_Symbols;
class TSecurity;
class TPriceStepSegmentsDataItem;
class TPriceStepSegmentsCalculator;
class TWendrixServiceStatusDataItem;

// Engine order enumerations as the request uses them.
enum TOrderRequestPriceUnit : std::uint8_t {
    opuDollars,
    opuDollarChange,
    opuPoints,
    opuPointChange,
    opuPercent,
    opuPercentChange
};
inline constexpr std::uint8_t orsBuy = 1;
inline constexpr std::uint8_t orsSell = 2;
inline constexpr std::uint8_t orsSellShort = 5;
inline constexpr std::uint8_t otifFillOrKill = 5;
inline constexpr std::uint8_t omkUnknown = 0;
inline constexpr std::uint8_t omkAsx = 1;
inline constexpr std::uint8_t omkNsx = 2;

class TOrderRequest : public TServicedObject {
public:
    enum TFieldId : std::uint8_t {
        orfiRequestType,
        orfiProductIdentificationType,
        orfiAccountId,
        orfiBrokerageAccountsDataItemReady,
        orfiBrokerageCode,
        orfiBrokerageScheduleDataItemReady,
        orfiAccountDefaultBrokerageCode,
        orfiBrokerageCodeListReady,
        orfiLinkId,
        orfiBrokerage,
        orfiExpireDate,
        orfiInstructionTime,
        orfiMarketId,
        orfiSymbolAndSource,
        orfiSymbolPriceStepSegmentsDataItemReady,
        orfiSrn,
        orfiLocateReqd,
        orfiAlgo,
        orfiVisibleQuantity,
        orfiNotes,
        orfiOrderType,
        orfiTriggerTypeId,
        orfiPreviewed,
        orfiTotalQuantity,
        orfiOrigRequestId,
        orfiOrderGivenBy,
        orfiOrderGiversDataItemReady,
        orfiOrderTakenBy,
        orfiLimitValue,
        orfiLimitUnit,
        orfiTriggerValue,
        orfiTriggerUnit,
        orfiSide,
        orfiRoaNoAdvice,
        orfiRoaNotes,
        orfiSoaRequired,
        orfiRoaMethod,
        orfiRoaJustification,
        orfiRoaDeclarations,
        orfiRoaDeclarationDefinitionsDataItemReady,
        orfiTax,
        orfiTimeInForce,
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
        orfiOmsServiceOnline,
        orfiTradingServiceId,
        orfiTradingServiceOnline,
        orfiValid,
        orfiCalculatedConsideration,
        orfiCalculatedBrokerage,
        orfiCalculatedTax,
        orfiCalculatedTotal,
        orfiCurrentOmsOrderId,
        orfiWorkOmsOrderId,
        orfiLoadedLeavesQuantity,
    };
    static constexpr int FieldCount = 67;

    enum class TFieldStatus : std::uint8_t { Disabled, PrerequisiteFieldNotValid, Error, ReadOnly, ValueOk };
    enum class TFieldStatusReason : std::uint8_t {
        Unknown,
        ValueRequired,
        MarketIdRequired,
        TradingServiceIdRequired,
        TradingServiceNotOnline,
        OmsServiceNotOnline,
        NegativeValueNotAllowed,
        ZeroOrNegativeValueNotAllowed,
        InvalidAccountId,
        SymbolNotFound,
        WorkOrdersNotAllowed,
        ViewWorkOrdersNotAllowed,
        BackOfficeFieldsNotAllowed,
        SelectBrokerageNotAllowed,
        New,
        NotNew,
        Amend,
        Cancel,
        Work,
        NotWork,
        Linked,
        NotIceberg,
        AmendLinked,
        AccountIdNotValid,
        AccountDoesNotHaveDefaultBrokerageCode,
        NotManualBrokerageCode,
        AccountsNotReady,
        BrokerageScheduleNotReady,
        BrokerageCodeListNotReady,
        BrokerageCodeNotInSchedule,
        ForceWorkOrder,
        NotLimitOrderType,
        NotConditionalTriggerType,
        MarketOrderTypeIsAlwaysFillOrKill,
        RoaDeclarationDefinitionsNotReady,
        PriceNotOnStep,
        RoaNotEnabled,
        RoaNoAdvice,
        SymbolAndSource,
        TriggerType,
        SymbolPriceStepSegmentsNotReady,
        LeafSymbolSourceNotSupported,
        RootSymbolSourceNotSupported,
        SymbolsNotAvailable,
        SymbolSourceIdNotSpecified,
        SymbolAndSourceNotSpecified,
        AsxEquitiesOnly,
        ConditionalTriggerTypeOnlyForAsxEquities,
        PriceOrSegmentsNotAvailable,
        TradingNotPermissioned,
        AsxOrderAlgosNotPermissioned,
        ConditionalOrderRequestsNotPermissioned,
        ProductIdentificationType,
        NotUsedInTmc,
        TmcOnlySupportNewRequestType,
        OnlyUsedInTmc,
        TmcLegCountNotSpecified,
        BeyondTmcLegCount,
        OrderTypeNotSpecified,
        AlgoNotSpecified,
        ValueMustNotExceedMaxTmcLegRatio,
        NotAllTmcLegRatiosValid,
        TmcMaxLegRatioCommonFactorNotOne,
        OnlySellConditionalAllowed,
        NotSupportedByOrderType,
        Snapshot,
    };
    static constexpr int FieldStatusReasonCount = 66;

    struct TFieldInfo {
        TFieldId Id;
        const char* Name;
        const char* Caption;
        bool ReadOnly;
    };
    struct TFieldStatusReasonInfo {
        TFieldStatusReason Id;
        const char* Text;
    };
    struct TFieldState {
        bool Empty = true;
        bool Modified = false;
        TFieldStatus Status = TFieldStatus::Disabled;
        TFieldStatusReason Reason = TFieldStatusReason::Unknown;
        bool operator==(const TFieldState&) const = default;
    };
    using TFieldIds = std::bitset<FieldCount>;
    using TValue = std::variant<std::monostate, bool, std::int64_t, double, std::string, TSymbolAndSource>;

    struct TBrokerageCodeEntry {
        std::string Code;
        bool AccountDefault = false;
        std::string Description;
    };
    struct TTmcLegRec {
        TSymbolAndSource Leg;
        std::int32_t Ratio = 0;
        std::uint8_t BuyOrSell = 0;
        std::uint8_t LeafSymbolSourceId = 0;
        std::string Name;
        std::string WendrixSecurityAddress;
        bool HasContractMultiplier = false;
        double ContractMultiplier = 1.0;
        bool operator==(const TTmcLegRec&) const = default;
    };

    using TChangesDelegate = TDelegate<>;
    using TValuesChangeDelegate = TDelegate<TOrderRequest*, const TFieldIds&>;
    using TTmcLegListChangeDelegate = TDelegate<int /*ListChangeType*/, int /*Idx*/, int /*Count*/>;

    static const TFieldInfo FieldInfos[FieldCount];
    static const std::string EmptyText;
    static const TFieldStatusReasonInfo FieldStatusReasonInfos[FieldStatusReasonCount];
    // The start-up check of both tables ("... out of order").
    static void CheckTables();
    static void CheckFieldInfos(std::span<const TFieldInfo> rows);
    static void CheckFieldStatusReasonInfos(std::span<const TFieldStatusReasonInfo> rows);
    static const char* FieldStatusReasonText(TFieldStatusReason reason);

    TOrderRequest(TServices& services, TDataMgr& dataMgr, TOrderRequestItemDefinitions items = {});
    ~TOrderRequest() override;
    TOrderRequest(const TOrderRequest&) = delete;
    TOrderRequest& operator=(const TOrderRequest&) = delete;

    // A read-only copy, owned by the caller.
    std::unique_ptr<TOrderRequest> CreateSnapshot() const;
    void Assign(const TOrderRequest& source);

    // ---- change bracket and events ----
    void BeginChanges() { ++FChangeDepth; }
    void EndChanges();
    bool GetChanging() const { return FChangeDepth > 0; }
    void SubscribeBeginChangesEvent(const TChangesDelegate& d) { FBeginChanges.Subscribe(d); }
    void UnsubscribeBeginChangesEvent(const TChangesDelegate& d)
    {
        FBeginChanges.Unsubscribe(d, "Unsubscribe OrderRequest Begin Changes Event Overflow");
    }
    void SubscribeEndChangesEvent(const TChangesDelegate& d) { FEndChanges.Subscribe(d); }
    void UnsubscribeEndChangesEvent(const TChangesDelegate& d)
    {
        FEndChanges.Unsubscribe(d, "Unsubscribe OrderRequest End Changes Event Overflow");
    }
    void SubscribeValuesChangeEvent(const TValuesChangeDelegate& d) { FValuesChange.Subscribe(d); }
    void UnsubscribeValuesChangeEvent(const TValuesChangeDelegate& d)
    {
        FValuesChange.Unsubscribe(d, "Unsubscribe OrderRequest Values Change Event Overflow");
    }
    void SubscribeTmcLegListChangeEvent(const TTmcLegListChangeDelegate& d) { FTmcLegListChange.Subscribe(d); }
    void UnsubscribeTmcLegListChangeEvent(const TTmcLegListChangeDelegate& d)
    {
        FTmcLegListChange.Unsubscribe(d, "Unsubscribe OrderRequest TmcLeg List Change Event Overflow");
    }

    // ---- field states ----
    const TFieldState& FieldState(TFieldId f) const { return FStates[f]; }
    bool IsFieldEmpty(TFieldId f) const { return FStates[f].Empty; }
    bool HasValue(TFieldId f) const { return !FStates[f].Empty; }
    TFieldStatus GetFieldStatus(TFieldId f) const { return FStates[f].Status; }
    TFieldStatusReason GetFieldStatusReason(TFieldId f) const { return FStates[f].Reason; }
    bool IsFieldDisabled(TFieldId f) const { return FStates[f].Status == TFieldStatus::Disabled; }
    bool IsFieldValid(TFieldId f) const;
    bool IsFieldNotEmptyAndOk(TFieldId f) const { return FOkFields[f]; }
    bool IsFieldModifiedAndOk(TFieldId f) const;
    bool IsFieldReadOnly(TFieldId f) const;
    bool IsFieldWriteable(TFieldId f) const;
    TFieldIds GetInvalidFields() const;
    bool CheckFieldsValid(const TFieldIds& fields) const;
    bool Valid() const { return Bool(orfiValid); }
    bool ReadOnly() const { return FReadOnly; }
    bool NeedsValidate() const { return FNeedsValidate; }

    // ---- request kind ----
    bool IsNew() const;
    bool IsCancel() const;
    bool IsAmend() const;
    bool IsWork() const;
    bool IsLinked() const;
    bool IsManualBrokerageCode() const;
    bool IsRoaNoAdvice() const;
    bool IsLimitOrderType() const;
    bool IsMarketOrderType() const;
    bool IsConditionalOrderTriggerTypeId() const;
    bool IsTestBroker() const;

    // ---- values (an empty field holds whatever was stored last) ----
    const TValue& Value(TFieldId f) const { return FValues[f]; }
    bool Bool(TFieldId f) const
    {
        const auto* v = std::get_if<bool>(&FValues[f]);
        return v && *v;
    }
    std::int64_t Int(TFieldId f) const
    {
        const auto* v = std::get_if<std::int64_t>(&FValues[f]);
        return v ? *v : 0;
    }
    double Date(TFieldId f) const
    {
        const auto* v = std::get_if<double>(&FValues[f]);
        return v ? *v : 0;
    }
    const std::string& Text(TFieldId f) const
    {
        const auto* v = std::get_if<std::string>(&FValues[f]);
        return v ? *v : EmptyText;
    }
    TSymbolAndSource SymbolAndSource() const;

    // ---- public setters: "OrderRequest is ReadOnly", "OrderRequest Field is ReadOnly: <name>" ----
    void SetRequestType(std::uint8_t v);
    void SetAccountId(const std::string& v);
    void SetBrokerageCode(const std::string& v);
    void SetLinkId(const std::string& v);
    void SetBrokerage(std::int64_t v);
    void SetExpireDate(double v);
    void SetInstructionTime(double v);
    void SetMarketId(std::uint8_t v);
    void SetSymbolAndSource(const std::string& symbol, std::uint8_t symbolSourceId);
    void SetSrn(const std::string& v);
    void SetLocateReqd(bool v);
    void SetAlgo(std::uint8_t v);
    void SetVisibleQuantity(std::int32_t v);
    void SetNotes(const std::string& v);
    void SetOrderType(std::uint8_t v);
    void SetTriggerTypeId(std::uint8_t v);
    void SetPreviewed(bool v);
    void SetTotalQuantity(std::int32_t v);
    void SetOrigRequestId(const std::string& v);
    void SetOrderGivenBy(const std::string& v);
    void SetOrderTakenBy(const std::string& v);
    void SetLimitValue(std::int64_t v);
    void SetTriggerValue(std::int64_t v);
    void SetSide(std::uint8_t v);
    void SetRoaNoAdvice(bool v);
    void SetRoaNotes(const std::string& v);
    void SetSoaRequired(bool v);
    void SetRoaMethod(std::uint8_t v);
    void SetRoaJustification(const std::string& v);
    void SetRoaDeclarations(std::int32_t v);
    void SetTax(std::int64_t v);
    void SetTimeInForce(std::uint8_t v);
    void SetLimitOrderTypeAndValue(std::int64_t v);
    bool SetManualBrokerage(std::int64_t v);
    void SetAutoSetAccountDefaultBrokerageCode(bool v);
    void SetAutoSetAccountDefaultOrderGivenBy(bool v);
    bool AutoSetAccountDefaultBrokerageCode() const { return FAutoSetDefaultBrokerageCode; }
    bool AutoSetAccountDefaultOrderGivenBy() const { return FAutoSetDefaultOrderGivenBy; }

    // ---- generic operations ----
    void ClearField(TFieldId f);
    void Reset();
    void ResetModified();
    void ValidateIfNeeded();
    void ValidateAll();
    // Off: every pass runs every field's rules (the reference the passes that
    // run only the changed fields' rules are checked against).
    void SetIncrementalValidation(bool on) { FIncremental = on; }

    // ---- linked items: counts and lists ----
    int GetAccountCount() const;
    int GetBrokerageScheduleCount() const;
    int GetBrokerageCodeListCount() const;
    const std::vector<TBrokerageCodeEntry>& BrokerageCodeList() const { return FCodeList; }
    const std::string& ManualBrokerageCode() const { return FManualCode; }
    int GetOrderGiverCount() const;
    int GetRoaDeclarationDefinitionCount() const;
    // The items held now (null when not).
    TInterfacedDataItem* AccountsItem() const { return FAccounts.Item; }
    TInterfacedDataItem* BrokerageScheduleItem() const { return FSchedule.Item; }
    TInterfacedDataItem* OrderGiversItem() const { return FOrderGivers.Item; }
    TInterfacedDataItem* RoaDeclarationDefinitionsItem() const { return FRoaDefinitions.Item; }
    TInterfacedDataItem* IndexEtoItem() const { return FIndexEto.Item; }
    TDataItem_Symbols* SymbolsItem() const;
    TSecurity* SecurityItem() const;
    TPriceStepSegmentsDataItem* PriceStepsItem() const;
    TWendrixServiceStatusDataItem* OmsStatusItem() const;
    TWendrixServiceStatusDataItem* TradingStatusItem() const;

    // ---- instrument, price steps and TMC legs ----
    const std::string& SymbolName() const { return FSymbolName; }
    std::uint8_t LeafSymbolSourceId() const { return FOwn.LeafSymbolSourceId; }
    bool HasContractMultiplier() const { return FHasContractMultiplier; }
    double ContractMultiplier() const { return FContractMultiplier; }
    bool IncLimitValue();
    bool DecLimitValue();
    bool IncTriggerValue();
    bool DecTriggerValue();
    int GetSymbolPriceStepSegmentCount() const;
    bool IsSecuritySynchronised() const;
    const TPriceStepSegmentsCalculator& TmcCalculator() const { return *FTmcCalculator; }
    int GetTmcLegCount() const { return static_cast<int>(FTmcLegs.size()); }
    std::uint8_t TmcLegBuyOrSells(int idx) const;
    std::int32_t TmcLegRatios(int idx) const;
    std::string TmcLegSymbols(int idx) const;
    std::uint8_t GetTmcLegSymbolSourceIds(int idx) const;
    std::string TmcLegWendrixSecurityAddress(int idx) const;
    bool IsTmcLegRatioFieldNotEmptyAndOk(int idx) const;
    bool AreAllTmcLegRatiosNotEmptyAndOk() const;
    // The common prime factors of the ratios (1 for one leg, -1 for none or an invalid ratio).
    static std::int32_t TmcMaxLegRatioCommonFactor(const std::vector<std::int32_t>& ratios);

    // ---- loading and the request definition ----
    void LoadNew(const std::string& accountId);
    void LoadWorkNew(const std::string& accountId);
    void LoadBuy(const std::string& accountId);
    void LoadSell(const std::string& accountId);
    void LoadWorkBuy(const std::string& accountId);
    void LoadWorkSell(const std::string& accountId);
    void LoadBuyFromOrderData(const TOrderViewData& data);
    void LoadSellFromOrderData(const TOrderViewData& data);
    void LoadAmendFromOrderData(const TOrderViewData& data);
    void LoadCancelFromOrderData(const TOrderViewData& data);
    void LoadFromWorkOrderData(const TOrderViewData& data);
    void LoadLinkedFromWorkOrderRequest(const TOrderRequest& request, const std::string& linkId);
    // A new definition owned by the caller.
    std::unique_ptr<TDataDefinition_OrderResponse> CreateOrderResponseDefinition();

private:
    enum class TProductState : std::uint8_t { NotSet, Refused, Allowed };
    enum class TRootState : std::uint8_t { Pending, Failed, Ready };
    enum class TLookupState : std::uint8_t { NotLookedUp, Failed, Found };
    enum class TUnitState : std::uint8_t { NoSymbol, NoTriggerType, IndexListNotReady, IndexListFailed, UnitsSet };
    enum class TCheckState : std::uint8_t { Undecided, Refused, Passed };
    struct TStepCheck {
        TCheckState State = TCheckState::Undecided;
        TFieldStatusReason Reason = TFieldStatusReason::PriceOrSegmentsNotAvailable;
    };
    // The request's own state its rules read besides the fields, byte by
    // byte: a pass compares it whole with what the last pass saw.
    struct TOwnSources {
        TProductState ProductState = TProductState::NotSet;
        TFieldStatusReason ProductReason = TFieldStatusReason::ValueRequired;
        bool HasManualCode = false;
        TRootState RootState = TRootState::Pending;
        TFieldStatusReason RootReason = TFieldStatusReason::SymbolSourceIdNotSpecified;
        TLookupState LookupState = TLookupState::NotLookedUp;
        TFieldStatusReason LookupReason = TFieldStatusReason::SymbolsNotAvailable;
        std::uint8_t LeafSymbolSourceId = 0;
        TStepCheck LimitCheck, TriggerCheck;
        TUnitState UnitState = TUnitState::NoSymbol;
        bool TimeInForceForced = false;
    };
    struct TLink {
        TInterfacedDataItem* Item = nullptr;
        // Item as the one type its accessor reads it as, cast once an item.
        mutable const void* Cast = nullptr;
        mutable bool CastDone = false;
        template <class T>
        T* As() const
        {
            if (!CastDone) {
                Cast = dynamic_cast<const T*>(Item);
                CastDone = true;
            }
            return const_cast<T*>(static_cast<const T*>(Cast));
        }
        void Set(TInterfacedDataItem* item)
        {
            Item = item;
            Cast = nullptr;
            CastDone = false;
        }
    };
    class TBracket;
    friend class TBracket;
    class TClosedBracket;
    friend class TClosedBracket;
    struct TTables;

    // The per-field rules, generated from data/order_request_rules.csv,
    // order_request_actions.csv, order_request_loads.csv and
    // order_request_response.csv.
    // A test of a validation step; Field and Value are its operands.
    enum class TRuleIf : std::uint8_t {
        Always,
        Tmc,
        New,
        Cancel,
        Amend,
        Linked,
        Work,
        Empty,
        EmptyText,
        EmptyOrFalse,
        Ok,
        OkTrue,
        Eq,
        Positive,
        Negative,
        MayViewWorkOrders,
        LimitOrder,
        Conditional,
        ManualBrokerageCode,
        OwnBrokerageCode,
        InSchedule,
        KnownAccount,
        RoaNoAdvice,
        TimeInForceForced,
        AllTmcLegRatiosOk,
        AsxEquity,
        PermAsxOrderAlgos,
        PermBackOffice,
        PermSelectBrokerage,
        PermRecordOfAdvice,
        PermStopOrderRequests,
        PermWorkOrdersNeedExecInstText,
    };
    struct TRuleTest {
        TRuleIf If = TRuleIf::Always;
        bool Not = false;
        TFieldId Field = orfiRequestType;
        std::int64_t Value = 0;
    };
    // One step of a field's validation, taken in order until one sets the
    // status: the gate of the product, a status set when both tests hold, or
    // a check of the field's own that sets it.
    enum class TRuleKind : std::uint8_t { Gate, Set, Check };
    using TRuleCheck = void (TOrderRequest::*)(TFieldId);
    struct TRuleStep {
        TRuleKind Kind;
        TRuleTest Test[2];
        TFieldStatus Status;
        TFieldStatusReason Reason;
        TRuleCheck Check;
    };
    // What a store or a clear of a field sets off: a step of the request, or
    // the clearing of another field. A validation pass and the total are
    // told apart, as most of the ones a change sets off find nothing to do.
    enum class TActionKind : std::uint8_t { Run, Clear, Validate, Total };
    struct TFieldAction {
        TActionKind Kind;
        void (TOrderRequest::*Run)();
        TFieldId Clear;
    };
    // A field copied from an order row by a load: a constant, the row's text
    // or number, or its symbol and source.
    enum class TLoadKind : std::uint8_t { Const, Text, Int, Symbol };
    struct TLoadCopy {
        TFieldId Field;
        TLoadKind Kind;
        int Column;
        std::int64_t Value;
    };
    // A field copied into the order command: only when valid, or for an
    // amend only when changed.
    enum class TResponseKind : std::uint8_t { Text, Int, Date, Flag };
    struct TResponseCopy {
        int Column;
        TFieldId Field;
        TResponseKind Kind;
    };
    static const std::span<const TRuleStep> FieldRules[FieldCount];
    static const TFieldId ValidationOrder[FieldCount - 1];
    static const std::span<const TFieldAction> BeforeStoreActions[FieldCount];
    static const std::span<const TFieldAction> AfterStoreActions[FieldCount];
    static const std::span<const TFieldAction> AfterClearActions[FieldCount];
    static const std::span<const TLoadCopy> LoadNewHeadCopies, LoadBuyCopies, LoadViewHeadCopies, LoadViewBodyCopies,
        LoadWorkCopies, LoadAmendCopies, LoadCancelCopies;
    static const std::span<const TResponseCopy> ResponseAll, ResponseNew, ResponseCancel, ResponseAmend,
        ResponseAmendChanged;

    // Internal setters: no read-only check.
    void SetFieldValue(TFieldId f, TValue v);
    // A number, flag or date: compared and stored without building a value.
    template <class T>
    requires std::same_as<T, bool> || std::same_as<T, std::int64_t> || std::same_as<T, double>
    void SetFieldValue(TFieldId f, T v)
    {
        T* old = std::get_if<T>(&FValues[f]);
        if (old && !FStates[f].Empty && *old == v)
            return;
        // Inside a bracket of the request's own, where another opens none, a
        // field with no step before its store takes the value here.
        if (old && FOwnDepth > 0 && FChangeDepth > 0 && FReaders.PlainStore[f]) {
            *old = v;
            return FieldStored(f);
        }
        StoreScalar(f, v);
    }
    template <class T>
    void StoreScalar(TFieldId f, T v);
    // What follows every store: the field's state, its readers and its actions.
    void FieldStored(TFieldId f)
    {
        TFieldState& s = FStates[f];
        ++FEdits;
        s.Modified = true;
        ValueTouched(f);
        // A store leaves the status as it was: Ok can change only for a field that was empty.
        if (s.Empty) {
            EmptyTouched(f);
            s.Empty = false;
            NoteOk(f);
        }
        FieldChanged(f);
        if (AfterStoreActions[f].empty())
            return;
        // The reference passes take the steps from the table.
        if (FIncremental)
            RunAfterStore(f);
        else
            RunActions(AfterStoreActions[f]);
    }
    // RunActions of AfterStoreActions[f], as code generated from the same table (OrderRequestSteps.inc).
    [[gnu::noinline]] void RunAfterStore(TFieldId f);
    void ClearFieldValue(TFieldId f);
    void FieldChanged(TFieldId f)
    {
        // f is an id: no range check.
        FChangedFields[f] = true;
        FNeedsValidate = true;
    }
    [[gnu::always_inline]] void SetFieldStatus(TFieldId f, TFieldStatus status, TFieldStatusReason reason)
    {
        // Most runs of a rule find the status it had.
        const TFieldState& s = FStates[f];
        if (s.Status != status || s.Reason != reason)
            ChangeFieldStatus(f, status, reason);
    }
    void ChangeFieldStatus(TFieldId f, TFieldStatus status, TFieldStatusReason reason);
    void CheckWriteable(TFieldId f, const char* name) const
    {
        if (FReadOnly || FStates[f].Status == TFieldStatus::ReadOnly)
            RefuseWrite(f, name);
    }
    [[noreturn, gnu::noinline]] void RefuseWrite(TFieldId f, const char* name) const;
    template <class T>
    void PublicSet(TFieldId f, const char* name, T v);
    void BeforeStore(TFieldId f, const TValue& v);
    [[gnu::noinline]] void RunActions(std::span<const TFieldAction> actions);
    // Steps of the action table.
    void ResetLimitCheck() { OwnW().LimitCheck = {}; }
    void ResetTriggerCheck() { OwnW().TriggerCheck = {}; }
    void ApplyForceWorkOrder();
    void ApplyProductPermission();
    void ForgetProduct();
    void UnsubscribeOrderGivers();
    void SubscribeOrderGiversOfValidAccount();
    void ForgetAccountDefaultBrokerageCode();
    void ApplyAccountDefaultBrokerageCode();
    void DropWorkAlgoOfLinked();
    void ResolveSymbolAndSource();
    void ForceFillOrKillOfMarketOrder();
    void RestoreForcedTimeInForce();
    void ForgetRememberedTimeInForce() { FRememberedTimeInForceSet = false; }
    void RecheckPricesOfTriggerType();
    void CheckLimitStep() { CheckLimitValueStep(); }
    void SeedRoaDeclarations();
    void UnsubscribeTradingStatus();
    void SubscribeTradingStatusOfValidService();
    void UnsubscribeSymbols();
    void ResetFields();
    void ResetModifiedFlags();
    void RestoreTimeInForce();

    // Validation. A pass re-runs the rules of the fields whose inputs changed
    // since their last run: the fields, and the request's own state, their
    // steps read (TReaders, derived once from the rule table). A rule that
    // read an item's contents, which change without telling the request, runs
    // again once the items may have changed (FItemEpoch) and their versions
    // say they did (FItemsSeen). Statuses, reasons
    // and events come out as from a pass over every field.
    enum TSource : std::uint8_t {
        srcPermissions,
        srcProduct,
        srcManualCode,
        srcSymbol,
        srcPriceChecks,
        srcUnits,
        srcTimeInForceForced,
        srcTmcLegs,
        SourceCount
    };
    // Fields by their place in the validation order.
    struct TOrderMask {
        std::uint64_t W[2] = {0, 0};
        void Set(int p) { W[p >> 6] |= std::uint64_t{1} << (p & 63); }
        void Reset(int p) { W[p >> 6] &= ~(std::uint64_t{1} << (p & 63)); }
        void Assign(int p, bool on) { on ? Set(p) : Reset(p); }
        void SetAll() { W[0] = W[1] = ~std::uint64_t{0}; }
        TOrderMask& operator|=(const TOrderMask& o)
        {
            W[0] |= o.W[0];
            W[1] |= o.W[1];
            return *this;
        }
        // The first place at or after p, or 128.
        int Next(int p) const;
        // Whether a place of a field with rules is set.
        bool AnyRule() const
        {
            static_assert(FieldCount - 1 > 64 && FieldCount - 1 < 128);
            return W[0] != 0 || (W[1] & ((std::uint64_t{1} << (FieldCount - 1 - 64)) - 1)) != 0;
        }
    };
    struct TReaders {
        std::array<std::uint8_t, FieldCount> Place{};
        // By what a rule reads of a field: its value, its emptiness, its status and reason.
        std::array<TOrderMask, FieldCount> OfValue, OfEmpty, OfStatus;
        std::array<TOrderMask, SourceCount> OfSource;
        TOrderMask Always;
        // Always has a field: most rule tables have none, and a pass need not read the mask then.
        bool AnyAlways = false;
        // The fields whose store has no step before it.
        std::array<bool, FieldCount> PlainStore{};
        // The calculated amounts' steps are the ones StoreCalculated runs
        // and no rule reads their values.
        bool ChainPlain = false;
    };
    static const TReaders& Readers();
    static TReaders BuildReaders();
    // What the rules read of the request's own state, as of the last pass.
    struct TSeenSources {
        TPermissions Permissions;
        TOwnSources Own;
        std::string ManualCode;
        std::vector<TTmcLegRec> TmcLegs;
    };
    [[gnu::noinline]] void ValidateAllInBracket();
    // A pass that would look at nothing: no new epoch, none of the request's
    // own state written and no rule marked since the last.
    bool QuietPass() const
    {
        return FSeenItemEpoch == FItemEpoch && FSourcesSeen && FIncremental && !FDirty.AnyRule() && !FReaders.AnyAlways;
    }
    // ValidateAll, its pass inside a bracket of the request's own taken here.
    void ValidateInPlace()
    {
        if (!FReadOnly && FOwnDepth > 0 && FChangeDepth > 0) {
            if (!QuietPass())
                ValidateMarkedFields(FSeenItemEpoch != FItemEpoch);
            SetFieldValue(orfiValid, FInvalidCount == 0);
            FNeedsValidate = false;
        } else
            ValidateAll();
    }
    void NoteSourceChanges(bool newEpoch);
    [[gnu::noinline]] void NoteOwnSourceChanges();
    // The marked fields' rules, from the first marked place on.
    void RunDirtyRules(int first);
    // A field's value, emptiness or status changed: the rules that read it run on the next pass.
    void ValueTouched(TFieldId f) { FDirty |= FReaders.OfValue[f]; }
    void EmptyTouched(TFieldId f) { FDirty |= FReaders.OfEmpty[f]; }
    void StatusTouched(TFieldId f) { FDirty |= FReaders.OfStatus[f]; }
    void SetStatus(TFieldId f, TFieldStatus status)
    {
        TFieldState& s = FStates[f];
        FInvalidCount += Invalid(status) - Invalid(s.Status);
        s.Status = status;
        NoteOk(f);
    }
    // The rules ask most often whether a field holds a usable value: the
    // answer is kept with every change of a field's emptiness or status.
    void NoteOk(TFieldId f)
    {
        const TFieldState& s = FStates[f];
        // f is an id: no range check.
        FOkFields[f] = (s.Status == TFieldStatus::ReadOnly || s.Status == TFieldStatus::ValueOk) && !s.Empty;
    }
    static int Invalid(TFieldStatus s)
    {
        return s == TFieldStatus::PrerequisiteFieldNotValid || s == TFieldStatus::Error;
    }

    bool Ok(TFieldId f) const { return IsFieldNotEmptyAndOk(f); }
    // A field behind the product waits for it.
    [[gnu::always_inline]] bool Gate(TFieldId f) { return Ok(orfiProductIdentificationType) || GateClosed(f); }
    [[gnu::noinline]] bool GateClosed(TFieldId f);
    void ValidateFields();
    [[gnu::noinline]] void ValidateMarkedFields(bool newEpoch);
    // A field's rules from the table, step by step: the reference passes.
    void ValidateField(TFieldId f);
    // The same rules as code generated from the table (OrderRequestSteps.inc):
    // each step's tests of constant operands are answered in place.
    void RunFieldRules(TFieldId f);
    bool Holds(const TRuleTest& test) const;
    bool Test(TRuleIf test, TFieldId f, std::int64_t value) const;
    // The tests that read an item's contents.
    bool InSchedule(TFieldId f) const;
    bool KnownAccount(TFieldId f) const;
    bool IsTmc() const;
    // The checks of the rule table, for what its tests do not say.
    void CheckProduct(TFieldId f);
    void CheckAlgo(TFieldId f);
    void CheckSymbolAndSource(TFieldId f);
    void CheckLimitValue(TFieldId f);
    void CheckTriggerValue(TFieldId f);
    void CheckPriceUnit(TFieldId f);
    void CheckTmcLeg(TFieldId f);
    bool MayViewWorkOrders() const;

    // Linked items.
    void SubscribeLink(TLink& link, TDataDefinitionPtr definition, bool anyChange);
    void UnsubscribeLink(TLink& link, bool anyChange);
    void UnsubscribeAll();
    void SubscribeStandingItems();
    void AccountsStatusChanged(TDataItem*);
    void ScheduleStatusChanged(TDataItem*);
    void OrderGiversStatusChanged(TDataItem*);
    void RoaDefinitionsStatusChanged(TDataItem*);
    void OmsStatusChanged(TDataItem*, const TDataMessage*);
    void TradingStatusChanged(TDataItem*, const TDataMessage*);
    void SymbolsStatusChanged(TDataItem*);
    void SecurityStatusChanged(TDataItem*);
    void SecurityValuesChanged(TSecurity*, const TSecurityFieldIdSet& fields);
    void PriceStepsStatusChanged(TDataItem*);
    void IndexEtoStatusChanged(TDataItem*);
    void ApplyServiceStatus(TLink& link, TFieldId f);
    void SubscribeOrderGivers();
    void SubscribeTradingStatus();
    void UpdateAccountDefaultBrokerageCode();
    void UpdateBrokerageCodeList();
    void RebuildBrokerageCodeList();
    void ClearBrokerageCodeList();
    void AutoSetDefaultOrderGivenBy();
    void UpdateTradingServiceId();
    const IOrderRequestAccounts* Accounts() const;
    const IOrderRequestBrokerageSchedule* Schedule() const;
    const IOrderRequestOrderGivers* OrderGivers() const;
    const IOrderRequestRoaDeclarationDefinitions* RoaDefinitions() const;

    // Instrument and prices.
    void ResetSymbolResolution();
    void SetSymbolSourceId(std::uint8_t id);
    void SymbolsChanged();
    void ResolveSymbol();
    void SubscribeInstrumentItems();
    void UnsubscribeInstrumentItems();
    void UpdatePriceUnits();
    bool CheckLimitValueStep();
    void CheckTriggerValueStep();
    void ResetStepChecks();
    void PriceStepSegmentsChanged();
    bool StepValue(TFieldId f, bool up, const char* name);
    void ClearTmcLegs();
    void CalculateTmcMaxLegRatioCommonFactor();
    void CalculateConsideration();
    void CalculateBrokerage() { BrokerageStep(false); }
    void CalculateTax() { TaxStep(false); }
    void CalculateTotal() { TotalStep(false); }
    // The calculated amounts. A new value of one that had a value is stored
    // and its steps run as the table orders them; while the passes between
    // those steps would look at nothing (ChainQuiet) such a pass only clears
    // NeedsValidate, and the steps run so without asking again. Quiet says
    // ChainQuiet holds on entry; each returns whether it still holds (false
    // when it cannot tell).
    bool BrokerageStep(bool quiet);
    bool TaxStep(bool quiet);
    bool TotalStep(bool quiet);
    // Compiled for each amount's field: its store and its steps take no dispatch on the field.
    template <TFieldId f>
    bool StoreCalculated(std::int64_t v, bool quiet);
    template <TFieldId f>
    bool AfterCalculatedStore();
    // A pass would look at nothing and find Valid as it is: the table of the
    // calculated amounts is the one the chain follows, no rule reads their
    // values, and the request is in a bracket of its own.
    bool ChainQuiet() const
    {
        const auto* valid = std::get_if<bool>(&FValues[orfiValid]);
        return FReaders.ChainPlain && !FReadOnly && FOwnDepth > 0 && FChangeDepth > 0 && QuietPass() && valid &&
               !FStates[orfiValid].Empty && *valid == (FInvalidCount == 0);
    }

    void LoadNewWithAlgo(const std::string& accountId, std::uint8_t algo);
    void LoadNewWithSide(const std::string& accountId, bool work, std::uint8_t side);
    void LoadFromOrderView(const TOrderViewData& data);
    void LoadBuyOrSellFromOrderData(const TOrderViewData& data, bool sell);
    void LoadCopies(std::span<const TLoadCopy> copies, const TOrderViewData& data);
    void RefuseIfReadOnly() const;
    void CopyResponse(std::span<const TResponseCopy> copies, TDataDefinition_OrderResponse& d, bool changed) const;
    void SetResponseTrigger(TDataDefinition_OrderResponse& d) const;
    void SetEstimatedBrokerage(TDataDefinition_OrderResponse& d) const;
    void SetNewResponse(TDataDefinition_OrderResponse& d) const;
    void SetAmendResponse(TDataDefinition_OrderResponse& d) const;

    TDataMgr& FDataMgr;
    TOrderRequestItemDefinitions FItemDefinitions;
    std::array<TValue, FieldCount> FValues;
    std::array<TFieldState, FieldCount> FStates;
    // The fields not empty and read-only or ok, as FStates says (NoteOk).
    TFieldIds FOkFields;
    bool FReadOnly = false;
    bool FNeedsValidate = false;
    int FChangeDepth = 0;
    TFieldIds FChangedFields;
    const TReaders& FReaders = Readers();
    // The fields whose rules run on the next pass; all of them at first.
    TOrderMask FDirty = {{~std::uint64_t{0}, ~std::uint64_t{0}}};
    // The fields whose last run read an item's contents. Those contents
    // change only outside the request's own steps: between calls into it, in
    // the delegates it calls, and with the items it holds. Each of those
    // starts a new epoch, and the fields that read an item run again on the
    // first pass of it when an item's version moved.
    TOrderMask FReadItems;
    mutable bool FItemRead = false;
    std::uint32_t FItemEpoch = 0;
    std::uint32_t FSeenItemEpoch = 0;
    // The items those rules read, and their versions, as of the last new
    // epoch: a new one runs them again only when one changed or cannot tell.
    struct TItemsSeen {
        const void* Accounts = nullptr;
        std::uint64_t AccountsVersion = 0;
        const void* Schedule = nullptr;
        std::uint64_t ScheduleVersion = 0;
        bool operator==(const TItemsSeen&) const = default;
    };
    TItemsSeen FItemsSeen;
    // When those versions were read: while the process's count of versions
    // stays and the same items that tell their versions are held, they are
    // the versions read then.
    struct TItemsLook {
        std::uint64_t Count = 0;
        bool Told = false;
        const TInterfacedDataItem* Accounts = nullptr;
        const TInterfacedDataItem* Schedule = nullptr;
    };
    TItemsLook FItemsLook;
    bool ItemsChanged()
    {
        const TItemsLook& look = FItemsLook;
        const std::uint64_t count = TContentsVersion::Count();
        if (look.Told && look.Count == count && look.Accounts == FAccounts.Item && look.Schedule == FSchedule.Item)
            return false;
        return ReadItemVersions(count);
    }
    [[gnu::noinline]] bool ReadItemVersions(std::uint64_t count);
    // The schedule's answer for a code, kept while its version stays.
    struct TCodeSeen {
        const void* Schedule = nullptr;
        std::uint64_t Version = 0;
        std::string Code;
        bool Has = false;
        // Code was the brokerage code field's text as of that many writes of it.
        bool OfField = false;
        std::uint64_t Writes = 0;
        // The contents versions' count, read before Version: while it stays, Version is the schedule's.
        std::uint64_t Count = 0;
    };
    mutable TCodeSeen FCodeSeen;
    // Every write of the brokerage code field's value counts here.
    std::uint64_t FCodeWrites = 0;
    void NoteValueWrite(TFieldId f)
    {
        if (f == orfiBrokerageCode)
            ++FCodeWrites;
    }
    bool ScheduleHasCode(const IOrderRequestBrokerageSchedule& schedule, const std::string& code) const
    {
        const TCodeSeen& seen = FCodeSeen;
        // The code field's own text, not written since it was asked about, needs no compare.
        const std::uint64_t count = TContentsVersion::Count();
        if (seen.OfField && seen.Writes == FCodeWrites && seen.Schedule == &schedule && FIncremental &&
            &code == std::get_if<std::string>(&FValues[orfiBrokerageCode])) {
            if (seen.Version != 0 && seen.Count == count)
                return seen.Has;
            const std::uint64_t version = schedule.ScheduleVersion();
            if (version != 0 && version == seen.Version) {
                FCodeSeen.Count = count;
                return seen.Has;
            }
            return AskSchedule(schedule, code, version, count);
        }
        return AskSchedule(schedule, code, schedule.ScheduleVersion(), count);
    }
    // Version, as read after count.
    [[gnu::noinline]] bool AskSchedule(const IOrderRequestBrokerageSchedule& schedule, const std::string& code,
                                       std::uint64_t version, std::uint64_t count) const;
    // Every change of a field's value, emptiness or status counts here; the
    // total, which reads fields only, is not worked out again while none
    // changed since it was (within a bracket, on the incremental passes).
    std::uint64_t FEdits = 0;
    std::uint64_t FTotalEdits = ~std::uint64_t{0};
    bool TotalCurrent() const { return FChangeDepth > 0 && FIncremental && FTotalEdits == FEdits; }
    bool CalculateTotalNow(bool quiet);
    // Brackets of the request's own (a caller's BeginChanges is not one).
    int FOwnDepth = 0;
    // How many fields are in error or wait for another (the request is valid at none).
    int FInvalidCount = 0;
    bool FIncremental = true;
    TSeenSources FSeen;
    // FSeen holds the request's own sources as they are: none was written
    // since they were compared (the permissions are compared on a new epoch).
    bool FSourcesSeen = false;
    bool FInFinalStep = false;
    bool FInNotification = false;
    bool FAutoSetDefaultBrokerageCode = true;
    bool FAutoSetDefaultOrderGivenBy = true;

    // What the rules read of the request's own state besides the fields,
    // read through the const views and written through OwnW, ManualCodeW and
    // TmcLegsW, which mark it as not compared since (FSourcesSeen).
    TOwnSources FOwnStore;
    const TOwnSources& FOwn{FOwnStore};
    TOwnSources& OwnW()
    {
        FSourcesSeen = false;
        return FOwnStore;
    }

    TLink FAccounts, FSchedule, FOrderGivers, FRoaDefinitions, FOmsStatus, FTradingStatus, FSymbols, FSecurity,
        FPriceSteps, FIndexEto;
    std::vector<TBrokerageCodeEntry> FCodeList;
    std::string FListAccountDefaultCode;
    std::string FManualCodeStore;
    const std::string& FManualCode{FManualCodeStore};
    std::string& ManualCodeW()
    {
        FSourcesSeen = false;
        return FManualCodeStore;
    }

    std::uint8_t FSymbolSourceId = 0;
    std::uint8_t FRootSymbolSourceId = 0;
    std::string FSymbolName;
    bool FHasContractMultiplier = false;
    double FContractMultiplier = 1.0;

    bool FRememberedTimeInForceSet = false;
    std::uint8_t FRememberedTimeInForce = 0;

    std::vector<TTmcLegRec> FTmcLegsStore;
    const std::vector<TTmcLegRec>& FTmcLegs{FTmcLegsStore};
    std::vector<TTmcLegRec>& TmcLegsW()
    {
        FSourcesSeen = false;
        return FTmcLegsStore;
    }
    std::unique_ptr<TPriceStepSegmentsCalculator> FTmcCalculator;

    TDelegates<> FBeginChanges;
    TDelegates<> FEndChanges;
    TDelegates<TOrderRequest*, const TFieldIds&> FValuesChange;
    TDelegates<int, int, int> FTmcLegListChange;
};

} // namespace ulmar
