// The order side of the data model: the definitions of the order views,
// authorisation views, holdings, brokerage schedules and order commands, and
// the data messages the session feed service answers them with. Plain
// objects, one thread at a time.
#pragma once

#include <algorithm>
#include <array>
#include <cctype>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "app/kvhub2/model/DataDefinitions.h"
#include "app/kvhub2/model/DataMessages.h"

namespace ulmar {

// The market code table: 1 "ASX" (also "CLI", its options market), 2 "NSX";
// case-insensitive, 0 when unknown. The code of an id: "" when unknown.
std::uint8_t MarketIdOfCode(const std::string& code);
std::string MarketCodeOf(std::uint8_t marketId);

// Definitions that are never shared compare by identity.
class TDataDefinition_Unshared : public TDataDefinition {
public:
    using TDataDefinition::TDataDefinition;
    int Compare(const TDataDefinition& other) const override { return this == &other ? 0 : (this < &other ? -1 : 1); }
};

enum TAggregationType : std::uint8_t { agAccount, agAdviser, agGroup, agBroker, agAll };
std::string AggregationTypeDisplayName(std::uint8_t type);

class TDataDefinition_OrderExecReport : public TDataDefinition_Unshared {
public:
    explicit TDataDefinition_OrderExecReport(std::uint8_t channel = dcOrderExecReport)
        : TDataDefinition_Unshared(channel)
    {
    }
    TDataDefinitionPtr Clone() const override { return std::make_unique<TDataDefinition_OrderExecReport>(*this); }
    // Referencable copies (the all-orders items subscribe shared ones) compare by aggregation.
    int Compare(const TDataDefinition& other) const override
    {
        const auto* o = dynamic_cast<const TDataDefinition_OrderExecReport*>(&other);
        if (!Referencable || !o)
            return TDataDefinition_Unshared::Compare(other);
        if (AggregationType != o->AggregationType)
            return AggregationType < o->AggregationType ? -1 : 1;
        // Ids equal in upper case name one aggregation.
        const std::size_t n = std::min(AggregationId.size(), o->AggregationId.size());
        for (std::size_t i = 0; i < n; ++i) {
            const int a = std::toupper(static_cast<unsigned char>(AggregationId[i]));
            const int b = std::toupper(static_cast<unsigned char>(o->AggregationId[i]));
            if (a != b)
                return a < b ? -1 : 1;
        }
        if (AggregationId.size() == o->AggregationId.size())
            return 0;
        return AggregationId.size() < o->AggregationId.size() ? -1 : 1;
    }
    std::string AggregationId;
    std::uint8_t AggregationType = agAccount;
};

// Dates: 0 when not given.
class TDataDefinition_AccountLinkedOrders : public TDataDefinition_OrderExecReport {
public:
    TDataDefinition_AccountLinkedOrders() : TDataDefinition_OrderExecReport(dcAccountLinkedOrders) {}
    TDataDefinitionPtr Clone() const override { return std::make_unique<TDataDefinition_AccountLinkedOrders>(*this); }
    double FromDate = 0;
    double ToDate = 0;
};

class TDataDefinition_FillHistory : public TDataDefinition_Unshared {
public:
    TDataDefinition_FillHistory() : TDataDefinition_Unshared(dcFillHist) {}
    TDataDefinitionPtr Clone() const override { return std::make_unique<TDataDefinition_FillHistory>(*this); }
    std::string OrderId;
    double FromDate = 0;
    double ToDate = 0;
    std::vector<std::string> AccountIds;
};

class TDataDefinition_OrderAudit : public TDataDefinition_Unshared {
public:
    TDataDefinition_OrderAudit() : TDataDefinition_Unshared(dcOrderAudit) {}
    TDataDefinitionPtr Clone() const override { return std::make_unique<TDataDefinition_OrderAudit>(*this); }
    std::string AccountId;
    std::string OrderId;
};

// Request types: 0 OpenOnMarket, 1 OpenWork, 2 NonCompliant, 3 AllOpen, 4 MarketFills.
class TDataDefinition_AdviserOrders : public TDataDefinition_Unshared {
public:
    TDataDefinition_AdviserOrders() : TDataDefinition_Unshared(dcAdviserOrders) {}
    TDataDefinitionPtr Clone() const override { return std::make_unique<TDataDefinition_AdviserOrders>(*this); }
    std::string GetDescription() const override;
    std::uint8_t RequestType = 0;
};

// Authoriser types: 0 DTR, 1 Supervisor. NoActivate leaves the view unactivated.
class TDataDefinition_OrderAuthorisationView : public TDataDefinition_Unshared {
public:
    TDataDefinition_OrderAuthorisationView() : TDataDefinition_Unshared(dcOrderAuthorisationView) {}
    TDataDefinitionPtr Clone() const override
    {
        return std::make_unique<TDataDefinition_OrderAuthorisationView>(*this);
    }
    std::uint8_t AuthoriserType = 0;
    bool NoActivate = false;
};

// SummaryDate 0: continuous updates; else a one-off query of that day.
// Shared by every subscription of the same account and summary time.
class TDataDefinition_Holdings : public TDataDefinition {
public:
    TDataDefinition_Holdings() : TDataDefinition(dcHoldings, true) {}
    TDataDefinitionPtr Clone() const override { return std::make_unique<TDataDefinition_Holdings>(*this); }
    int Compare(const TDataDefinition& other) const override
    {
        const auto& o = static_cast<const TDataDefinition_Holdings&>(other);
        const auto a = std::tie(AccountId, SummaryDate), b = std::tie(o.AccountId, o.SummaryDate);
        return a < b ? -1 : (b < a ? 1 : 0);
    }
    std::string AccountId;
    double SummaryDate = 0;
};

// Shared: the session has one brokerage object, so every order request reads one schedule item.
class TDataDefinition_BrokerageSchedule : public TDataDefinition {
public:
    TDataDefinition_BrokerageSchedule() : TDataDefinition(dcBrokerageSchedule, true) {}
    TDataDefinitionPtr Clone() const override { return std::make_unique<TDataDefinition_BrokerageSchedule>(*this); }
    int Compare(const TDataDefinition&) const override { return 0; }
};

// The fields of an order command, by id; each present or not.
enum TOrderCommandField : std::uint8_t {
    ocRequestType,
    ocProductIdentificationType,
    ocAccountCode,
    ocBrokerageScheduleCode,
    ocLinkId,
    ocEstimatedBrokerage,
    ocExecInst,
    ocExpireDate,
    ocInstructionTime,
    ocMarketId,
    ocWendrixSecurityType,
    ocSymbol,
    ocSRN,
    ocLocateReqd,
    ocMaxFloor,
    ocNotes,
    ocOrdType,
    ocTargetStrategy,
    ocTargetStrategyParameters,
    ocOrderPreviewed,
    ocOrderQty,
    ocOrigRequestId,
    ocOrderGivenBy,
    ocOrderTakenBy,
    ocLimitPrice,
    ocSide,
    ocSOANotes,
    ocSOARequired,
    ocSOAMethod,
    ocSOAJustification,
    ocSOADeclaration,
    ocStopPrice,
    ocTax,
    ocTimeInForce,
    ocBalanceQty,
    ocLegCount,
    ocLeg1Ratio,
    ocLeg1BuySell,
    ocLeg1Security,
    OrderCommandFieldCount = 48
};
// "RequestType" .. "Leg4Security".
const char* OrderCommandFieldName(int field);

enum TOrderRequestType : std::uint8_t { ortNew, ortCancel, ortAmend, ortAmendBackOffice };

// An order to send: integers (enumerations, quantities, prices in
// ten-thousandths), date-times and texts, by field id.
class TDataDefinition_OrderResponse : public TDataDefinition_Unshared {
public:
    using TValue = std::variant<std::int64_t, double, std::string>;
    TDataDefinition_OrderResponse() : TDataDefinition_Unshared(dcOrderCommand) {}
    TDataDefinitionPtr Clone() const override { return std::make_unique<TDataDefinition_OrderResponse>(*this); }
    std::string GetDescription() const override;

    void SetInt(int field, std::int64_t v) { FValues.at(field) = v; }
    void SetDate(int field, double v) { FValues.at(field) = v; }
    void SetText(int field, const std::string& v) { FValues.at(field) = v; }
    bool Has(int field) const { return FValues.at(field).has_value(); }
    std::int64_t Int(int field) const { return std::get<std::int64_t>(*FValues.at(field)); }
    double Date(int field) const { return std::get<double>(*FValues.at(field)); }
    const std::string& Text(int field) const { return std::get<std::string>(*FValues.at(field)); }
    // One "Name=value" per present field, in field order.
    std::vector<std::string> NameValues() const;
    // False when the request it was built from was not valid.
    bool Valid = true;

private:
    std::array<std::optional<TValue>, OrderCommandFieldCount> FValues;
};

// One row of an order view (its field ids those of TOrderViewDataFields); each field
// present or not.
struct TOrderViewData : TOrderViewDataFields {
    using TValue = std::variant<std::monostate, std::int64_t, double, std::string, bool>;
    template <class T>
    void Set(int field, T v)
    {
        FValues.at(field) = TValue(std::move(v));
        Derive(field);
    }
    void SetText(int field, const std::string& v)
    {
        FValues.at(field) = v;
        Derive(field);
    }
    bool Has(int field) const { return FValues.at(field).index() != 0; }
    std::int64_t Int(int field) const { return std::get<std::int64_t>(FValues.at(field)); }
    double Date(int field) const { return std::get<double>(FValues.at(field)); }
    const std::string& Text(int field) const { return std::get<std::string>(FValues.at(field)); }
    bool Bool(int field) const { return std::get<bool>(FValues.at(field)); }
    const TValue& Value(int field) const { return FValues.at(field); }
    // Copies every field present in other.
    void MergeFrom(const TOrderViewData& other)
    {
        for (int f = 0; f < FieldCount; ++f)
            if (other.Has(f))
                FValues[f] = other.FValues[f];
    }

    // Machine time at which an item took the row in; 0 until then.
    double UpdateTime = 0;
    // The display text of the order status's class (field 47); empty without one.
    std::string ApfcStatusText() const;

private:
    void Derive(int field);
    void DeriveText(int field, std::string text);

    std::array<TValue, FieldCount> FValues;
};

// A row of OrderStatusInfos; an ordinal beyond the table reads as none.
const TOrderStatusInfo& OrderStatusInfo(std::int64_t ordinal);
const char* ApfcStatusText(std::uint8_t value);

// A row message of one of the order view kinds (its type) or of an authorisation view.
class TDataMessage_OrderViewRow : public TDataMessage {
public:
    TDataMessage_OrderViewRow(std::uint8_t type, double time) : TDataMessage(type, time) {}
    TDataMessagePtr CreateCopy() const override { return std::make_unique<TDataMessage_OrderViewRow>(*this); }
    TOrderViewData Row;
};

// A view's status (own data status) or the error of one that could not be read.
class TDataMessage_WendrixViewStatus : public TDataMessage {
public:
    explicit TDataMessage_WendrixViewStatus(double time) : TDataMessage(dmtWendrixViewStatus, time) {}
    TDataMessagePtr CreateCopy() const override { return std::make_unique<TDataMessage_WendrixViewStatus>(*this); }
    bool HasStatus = false;
    std::uint8_t Status = 0;
};

class TDataMessage_WendrixCommandError : public TDataMessage {
public:
    explicit TDataMessage_WendrixCommandError(double time) : TDataMessage(dmtWendrixCommandError, time) {}
    TDataMessagePtr CreateCopy() const override { return std::make_unique<TDataMessage_WendrixCommandError>(*this); }
    std::int32_t CommandErrorCode = 0;
    std::string CommandErrorText;
};

// One holdings row; money and quantities in ten-thousandths.
struct THolding {
    enum : std::uint8_t {
        fAccountId,
        fTradeDate,
        fMarketId,
        fMarketCode,
        fSecurityCode,
        fSymbolSourceId,
        fTotalHolding,
        fIsin,
        fCostPrice,
        fTotalManaged,
        fAvailableSponsored,
        fAvailableNominee,
        fUnfilledSellOrders,
        fPledgedTakeover,
        fPledgedOch,
        fTotalUnmanaged,
        fOpenManagedSells,
        fOpenManagedBuys,
        fChessHolding,
        fAvailableTrading,
        fBalance,
        fNetExposure,
        fMargin,
        fUnfilledBuys,
        fUnbookedTransactions,
        fIsCash,
        FieldCount
    };
    void SetInt(int field, std::int64_t v)
    {
        Ints.at(field) = v;
        Present.set(field);
    }
    std::int64_t Int(int field) const { return Ints.at(field); }
    bool Has(int field) const { return Present.test(field); }
    void Mark(int field) { Present.set(field); }

    std::string AccountId;
    double TradeDate = 0;
    std::string MarketCode;
    std::string SecurityCode;
    std::string Isin;
    bool IsCash = false;
    std::array<std::int64_t, FieldCount> Ints{};
    std::bitset<FieldCount> Present;
};

class TDataMessage_Holdings : public TDataMessage {
public:
    explicit TDataMessage_Holdings(double time) : TDataMessage(dmtHoldings, time) {}
    TDataMessagePtr CreateCopy() const override { return std::make_unique<TDataMessage_Holdings>(*this); }
    std::vector<THolding> Holdings;
};

class TDataMessage_OrderResponse : public TDataMessage {
public:
    explicit TDataMessage_OrderResponse(double time) : TDataMessage(dmtOrderResponse, time) {}
    TDataMessagePtr CreateCopy() const override { return std::make_unique<TDataMessage_OrderResponse>(*this); }
    std::string ClOrdId;
    std::int32_t SeatsErrorCode = 0;
    std::string ResponseErrorText;
    std::uint8_t OrderStatus = 0;
};

class TDataMessage_BrokerageSchedule : public TDataMessage {
public:
    explicit TDataMessage_BrokerageSchedule(double time) : TDataMessage(dmtBrokerageSchedule, time) {}
    TDataMessagePtr CreateCopy() const override { return std::make_unique<TDataMessage_BrokerageSchedule>(*this); }
    std::string Code;
    std::string Description;
    std::int32_t SecurityMask = 0;
};

// What the data items call on a view the feed service holds. The feed
// service owns the object; it lives until the item unsubscribes. Pump thread.
class TAuthorisationViewIntf {
public:
    virtual ~TAuthorisationViewIntf() = default;
    // Accepted: the type library's eAcception value. Raises on a COM failure.
    virtual void Authorise(const std::string& clOrdId, int accepted, const std::string& rejectReason) = 0;
};
class TBrokerageIntf {
public:
    virtual ~TBrokerageIntf() = default;
    // The brokerage in thousandths; raises on a COM failure.
    virtual std::int32_t CalculateBrokerage(const std::string& scheduleCode, std::int64_t turnover,
                                            std::int16_t securityType) = 0;
};

class TDataMessage_OrderAuthorisationViewIntf : public TDataMessage {
public:
    explicit TDataMessage_OrderAuthorisationViewIntf(double time) : TDataMessage(dmtOrderAuthorisationViewIntf, time) {}
    TDataMessagePtr CreateCopy() const override
    {
        return std::make_unique<TDataMessage_OrderAuthorisationViewIntf>(*this);
    }
    TAuthorisationViewIntf* View = nullptr; // not owned
};

class TDataMessage_BrokerageSchedulesInterfaceWrapper : public TDataMessage {
public:
    explicit TDataMessage_BrokerageSchedulesInterfaceWrapper(double time)
        : TDataMessage(dmtBrokerageSchedulesInterfaceWrapper, time)
    {
    }
    TDataMessagePtr CreateCopy() const override
    {
        return std::make_unique<TDataMessage_BrokerageSchedulesInterfaceWrapper>(*this);
    }
    TBrokerageIntf* Brokerage = nullptr; // not owned
};

} // namespace ulmar

namespace ulmar {

// The session's event counts since the connection was subscribed (kinds: 0
// connection status, 1 raw message, 2 bad raw message, 3 command error, 4
// view status, 5 FIX online status, 6 order view update, 7 authorisation
// view update, 8 authorise response, 9 authorisation view subscription
// error, 10 holdings, 11 new and 12 updated brokerage schedule, 13 order
// command status).
class TDataMessage_WendrixExtConnectionStatistics : public TDataMessage {
public:
    explicit TDataMessage_WendrixExtConnectionStatistics(double time)
        : TDataMessage(dmtWendrixExtConnectionStatistics, time)
    {
    }
    TDataMessagePtr CreateCopy() const override
    {
        return std::make_unique<TDataMessage_WendrixExtConnectionStatistics>(*this);
    }
    int LastEventKind = 0;
    std::int32_t EventCount = 0;
    std::int32_t MessageCount = 0;
    double LastEventTime = 0;
};

// The number of messages waiting in the gateway's message queue.
class TDataMessage_WendrixExtConnectionWyvQueueSize : public TDataMessage {
public:
    explicit TDataMessage_WendrixExtConnectionWyvQueueSize(double time)
        : TDataMessage(dmtWendrixExtConnectionWyvQueueSize, time)
    {
    }
    TDataMessagePtr CreateCopy() const override
    {
        return std::make_unique<TDataMessage_WendrixExtConnectionWyvQueueSize>(*this);
    }
    std::int32_t QueueSize = 0;
};

// An empty message of the class a channel answers with, for a refusal or a
// failure (a success/fail message for other channels).
TDataMessagePtr ChannelMessage(std::uint8_t channel, double time);

} // namespace ulmar
