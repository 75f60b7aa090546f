// TFeedSvc_WendrixApi (feed-service id 1): it owns the engine's one WyvCom
// session, created through the COM runtime by its program id and called
// through the generated type tables, logs in through it (first without
// credentials, then with them on Resubscribe), follows its connection status
// and lends it to the raw feed service: the raw-message interface, the last
// error and three event hooks. It serves the order channels from the
// session's objects: order views, authorisation views, holdings, brokerage
// schedules, the order system's FIX online status and order commands. Its
// COM events arrive in the apartment of the thread that created the session
// (the pump thread, while it pumps messages); each becomes at most one data
// message, queued for the next Exercise. Passwords are never logged.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/kvhub2/feed/services/FeedSvc.h"
#include "app/kvhub2/feed/services/WendrixCommunicator.h"
#include "app/kvhub2/model/OrderDataMessages.h"
#include "app/kvhub2/model/ServiceMessages.h"
#include "platform/sync/Lockable.h"

namespace ulmar {

// The values of one order view or authorisation view row event, as the
// type library gives them (dates: 0 for none).
struct TOrderViewEvent {
    std::string AccountId, ClOrderID, MarketOrderID;
    std::int32_t SecondaryOrderIDl = 0, SecondaryOrderIDh = 0;
    std::string OrigClOrdID, XRef;
    std::int32_t MaxFloor = -1;
    std::string Symbol;
    int Side = 127;
    double TransactTime = 0;
    std::int32_t OrderQty = 0, Price = -1, StopPrice = -1;
    int TimeInForce = 127;
    double ExpireDate = 0;
    int OrderCapacity = 127;
    std::string ExecID;
    int ExecType = 127, OrdStatus = 127, ExecRestatementReason = 127;
    double SettlDate = 0;
    std::int32_t LastQty = 0, LastPx = 0, LeavesQty = -1, CumQty = -1, AvgPx = -1;
    double TradeDate = 0;
    std::string Text;
    std::int32_t Tax = -1, Brokerage = -1, CumBrokerage = -1, EstimatedBrokerage = -1;
    std::string BrokerageScheduleCode, ClOrdLinkID, OrderGivenBy, OrderTakenBy, Notes, ExecInst;
    int OrdType = '2';
    double InstructionTime = 0;
    int TargetStrategy = 0;
    std::string TargetStrategyParameters;
    int WorkingIndicator = 27;
    bool CleanupView = false;
};

// A holdings row event: the variant values in their order (TotalHolding,
// CostPrice, TotalManaged .. AvailableTrading, Balance .. UnbookedTransactions),
// none for a Null or Empty variant.
struct THoldingsEvent {
    enum : int {
        TotalHolding,
        CostPrice,
        TotalManaged,
        AvailableSponsored,
        AvailableNominee,
        UnfilledSellOrders,
        PledgedTakeover,
        PledgedOCH,
        TotalUnmanaged,
        OpenManagedSells,
        OpenManagedBuys,
        CHESSHolding,
        AvailableTrading,
        Balance,
        NetExposure,
        Margin,
        UnfilledBuys,
        UnbookedTransactions,
        ValueCount
    };
    std::string AccountId;
    double TradeDate = 0;
    std::string MarketID, SecurityCode, ISIN;
    std::array<std::optional<std::int64_t>, ValueCount> Values;
    bool CleanupView = false;
};

// What a FIX online status object reports.
struct TFixOnlineStatusSnapshot {
    double MarketTime = 0; // UTC
    bool MarketClosed = false;
    int OnlineStatus = 0;
    int MarketStatus = 0;
};

class TFeedSvc_WendrixApi : public TFeedSvc, public TWendrixSessionHost {
public:
    explicit TFeedSvc_WendrixApi(TServices& services);
    ~TFeedSvc_WendrixApi() override;

    void Subscribe(std::int32_t feedSubscriptionNr, const TDataDefinition& definition, std::uint8_t serviceId,
                   const std::string& address, std::uint8_t symbolSourceId, bool queryOnly,
                   std::int64_t dataItemId) override;
    void Unsubscribe(std::int64_t dataItemId) override;
    void Resubscribe(std::int32_t feedSubscriptionNr, const TDataDefinition& definition, const std::string& address,
                     std::uint8_t symbolSourceId, std::int64_t dataItemId) override;
    TDataMessages Exercise(double now) override;
    bool Finalise() override;

    int GetLastError() override;
    TRawMessageSenderPtr GetRawMessageInterface() override;
    void NoteBadMessage() override;

    enum TState { stIdle, stOnlinePending, stRunning };
    TState State() const { return FState; }
    int BadMessages() const;

    // "ExecReportByAccount" .. "LinkedOrdersByBroker", else "Unknown".
    static std::string CommandTypeName(int commandType);

    // The session's events (the sink calls them).
    void HandleConnectionStatus(int status);
    void HandleMessage(const TBytes& bytes);
    void HandleOmsStatusChanged(int status);

    // The events of the subscriptions' objects; sender is the object that
    // fired. Each finds its subscription under the lock, builds at most one
    // message and queues it after the lock is left.
    void HandleOrderViewUpdateEvent(const void* sender, bool authorisation, const TOrderViewEvent& e);
    void HandleViewStatusChangedEvent(const void* sender, int kind, int viewStatus);
    void HandleOrderViewCommandErrorEvent(int commandType, const std::string& id, int errorCode,
                                          const std::string& errorString);
    void HandleAuthorisationViewAuthoriseResponseEvent(const std::string& clOrdId, int errorCode,
                                                       const std::string& errorMsg);
    void HandleAuthorisationViewSubscriptionErrorEvent(int errorCode, const std::string& errorString);
    void HandleHoldingsUpdateEvent(const void* sender, const THoldingsEvent& e);
    void HandleHoldingsCommandErrorEvent(const void* sender, int errorCode, const std::string& errorString);
    void HandleBrokerageScheduleEvent(const void* sender, bool isNew, const std::string& code,
                                      const std::string& description, std::int32_t securityMask, int firstLast);
    void HandleFixOnlineStatusChangedEvent(const void* sender);
    void HandleOrderCommandStatusChanged(const void* sender, const std::string& clOrdId, std::int32_t seatsErrorCode,
                                         const std::string& errorText, int status);

    // The builders, also for tests.
    void MakeOrderViewData(TDataMessage_OrderViewRow& message, const char* rowName, const TOrderViewEvent& e);
    TDataMessagePtr MakeViewStatusMessage(std::int32_t nr, const std::string& description, int viewStatus,
                                          std::int64_t dataItemId, double time);
    TDataMessagePtr MakeHoldingsMessage(std::int32_t nr, std::int64_t dataItemId, double time, const THoldingsEvent& e);
    TDataMessagePtr MakeServiceStatusMessage(const TFixOnlineStatusSnapshot& snapshot, std::int32_t nr,
                                             std::int64_t dataItemId, double time);
    TDataMessagePtr MakeOrderResponseMessage(std::int32_t nr, const std::string& clOrdId, int status,
                                             const std::string& errorText, std::int32_t seatsErrorCode,
                                             std::int64_t dataItemId, double time);

    std::size_t SubscriptionCount() const;

    struct TSession; // the COM objects
    struct TDataSubscription;

private:
    void Dispatch(std::int32_t nr, const TDataDefinition& definition, std::int64_t dataItemId);
    void SubscribeConnection(std::int32_t nr, const TDataDefinition_WendrixExtConnection& definition,
                             std::int64_t dataItemId);
    void SubscribeOrderExecReport(std::int32_t nr, const TDataDefinition& definition, std::int64_t dataItemId);
    void SubscribeLinkedOrders(std::int32_t nr, const TDataDefinition& definition, std::int64_t dataItemId);
    void SubscribeFillHistory(std::int32_t nr, const TDataDefinition& definition, std::int64_t dataItemId);
    void SubscribeOrderAudit(std::int32_t nr, const TDataDefinition& definition, std::int64_t dataItemId);
    void SubscribeAdviserOrders(std::int32_t nr, const TDataDefinition& definition, std::int64_t dataItemId);
    void SubscribeAuthorisationView(std::int32_t nr, const TDataDefinition& definition, std::int64_t dataItemId);
    void SubscribeHoldings(std::int32_t nr, const TDataDefinition& definition, std::int64_t dataItemId);
    void SubscribeBrokerageSchedules(std::int32_t nr, std::int64_t dataItemId);
    void SubscribeWendrixServiceStatus(std::int32_t nr, std::int64_t dataItemId);
    void SubscribeOrderCommand(std::int32_t nr, const TDataDefinition& definition, std::int64_t dataItemId);
    // The common tail of the order views: sink, registration, activation.
    void AddOrderView(std::uint8_t viewKind, std::int32_t nr, std::int64_t dataItemId, void* view);
    void Add(std::unique_ptr<TDataSubscription> subscription);
    // A refused subscription: the error line and one message of the channel's class.
    void Refuse(TDataMessagePtr message, std::int32_t nr, std::int64_t dataItemId, const std::string& text);
    // Refuses the subscription unless permitted ("Cannot subscribe to <what> as
    // <permission> not enabled", one message of the channel); true when refused.
    bool RefuseUnless(bool permitted, const char* permission, std::uint8_t channel, std::int32_t nr,
                      std::int64_t dataItemId, const std::string& what);
    TDataSubscription* Find(const void* object) const WYV_REQUIRES(FLock);
    // An event of a subscription's object: nothing while closing; under the
    // lock, the subscription found by the object builds the message (or the
    // "Probably unsubscribed" warning names the event) and the event is
    // counted; the message is queued after the lock is left.
    void RouteEvent(const void* sender, int kind, const std::string& event,
                    const std::function<TDataMessagePtr(const TDataSubscription&, double)>& build);
    void CountEvent(int kind, double time) WYV_REQUIRES(FLock);
    void NotFound(const std::string& event);
    TFixOnlineStatusSnapshot ReadSnapshot(const void* object);
    void CreateWendrixCom();
    void ReleaseWendrixCom();
    void Log(int type, const std::string& text, int group = lgGeneral);
    void LogConversionError(const std::string& name, const std::string& text);

    std::unique_ptr<TSession> FSession;
    TState FState = stIdle;
    mutable wyv::Mutex FLock;
    struct TConnection {
        std::int32_t FeedSubscriptionNr = 0;
        std::int64_t DataItemId = 0;
        int EventCount = 0;
        int MessageCount = 0;
        int BadMessageCount = 0;
        int LastEventKind = 0;
        double LastEventTime = 0;
        bool Changed = false;
    };
    std::vector<std::unique_ptr<TDataSubscription>> FSubscriptions WYV_GUARDED_BY(FLock);
    std::unique_ptr<TConnection> FConnection WYV_GUARDED_BY(FLock);
    struct TPreLogin {
        std::int32_t FeedSubscriptionNr;
        TDataDefinitionPtr Definition;
        std::int64_t DataItemId;
    };
    std::vector<TPreLogin> FPreLogin;
};

} // namespace ulmar
