// TFeedSvc_Wendrix_StateMachine: the raw feed service's subscription engine.
// It owns the gateway state, the service table and the subscription tables,
// routes every event of the feed service to them, and in its scan decides
// which physical subscriptions are registered, unregistered, reset, released
// or timed out. It scans when something changed, else every 3 minutes.
// Pump thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/kvhub2/feed/services/WendrixGatewayServices.h"
#include "app/kvhub2/feed/services/WendrixSubscriptions.h"

namespace ulmar {

enum TGatewayState : int { gsDisconnected = 0, gsOffline = 1, gsOnline = 2 };

class TFeedSvc_Wendrix_Gateway : public TServicedObject {
public:
    using TServicedObject::TServicedObject;
    // True when the state changed.
    bool SetState(int state);
    int State() const { return FState; }
    bool LoggedInOnce() const { return FLoggedInOnce; }

private:
    int FState = gsDisconnected;
    bool FLoggedInOnce = false;
};

class TFeedSvc_Wendrix_StateMachine : public TServicedObject {
public:
    explicit TFeedSvc_Wendrix_StateMachine(TServices& services);

    // Each returns whether something changed (and marks the machine dirty then).
    bool Subscribe(std::int32_t feedSubscriptionNr, const TDataDefinition& definition, std::uint8_t serviceId,
                   const std::string& address, std::uint8_t symbolSourceId, bool queryOnly, std::int64_t dataItemId,
                   int responseTimeOut, double now, std::vector<int>& offline);
    bool Unsubscribe(std::int64_t dataItemId);
    bool Resubscribe(std::int32_t feedSubscriptionNr, std::uint8_t symbolSourceId, const TDataDefinition& definition,
                     const std::string& address, std::int64_t dataItemId, double now, std::vector<int>& offline);
    void SetHold(bool hold);
    void AckRegister(std::int32_t requestId, bool sent);
    void AckUnregister(std::int32_t requestId);
    TFeedSvc_Wendrix_Subscriptions::TAckResult AckDispatchResponse(std::int32_t transactionId,
                                                                   std::uint32_t sequenceNumber, bool success,
                                                                   bool final, int result, double now,
                                                                   bool qryFail = false);
    bool FindUpdateSubscribers(const std::string& address, std::uint8_t type, std::uint32_t sequenceNumber, double now,
                               std::vector<int>& logicals);
    void MarkAnsweredEmpty(int physical) { FSubscriptions.MarkAnsweredEmpty(physical); }
    bool SetGatewayState(int status, double now);
    bool AckMarketOnlineStatusResponse(const std::vector<int>& logicals, bool invalid,
                                       const TServiceStatusFields& status);
    bool NotifyMarketOnlineStatusUpdate(const std::vector<int>& logicals, bool invalid,
                                        const TServiceStatusFields& status, bool fromSession);
    // The service-status messages due now; empty when none.
    TDataMessages CollectServiceStatusMessages(double now);
    void BeginFinalise();
    bool IsIdle() const { return FSubscriptions.AllIdle(); }

    struct TProcessResult {
        std::vector<int> Register;   // physical subscriptions
        std::vector<int> Unregister; // physical subscriptions
        std::vector<int> TimedOut;   // logical subscriptions
        bool Again = false;
    };
    TProcessResult Process(double now, std::vector<int>& offline);

    const TFeedSvc_Wendrix_Subscriptions& Subscriptions() const { return FSubscriptions; }
    const TFeedSvc_Wendrix_Services& GatewayServices() const { return FServices; }
    const TFeedSvc_Wendrix_Gateway& Gateway() const { return FGateway; }
    int ServiceTimeZoneIndex(int serviceIdx) const { return FServices.Record(serviceIdx).TimeZoneIndex; }
    bool Dirty() const { return FDirty; }

private:
    void Scan(double now, std::vector<int>& offline, TProcessResult& result);

    bool FFinalising = false;
    TFeedSvc_Wendrix_Gateway FGateway;
    TFeedSvc_Wendrix_Services FServices;
    TFeedSvc_Wendrix_Subscriptions FSubscriptions;
    bool FDirty = false;
    double FNextScanTime = 0;
};

} // namespace ulmar
