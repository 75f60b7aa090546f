// TFeedSvc_Wendrix_Services: one record per gateway service, with its
// market online status as the gateway reports it, whether its subscriptions
// may be requested (Available), the counts of what arrives for it, and the
// data items that follow its status. Records are never removed, so an index
// stays valid. Pump thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/kvhub2/services/Services.h"
#include "app/kvhub2/model/ServiceMessages.h"

namespace ulmar {

inline constexpr std::uint8_t ServiceIdWendrixRawConnection = 2;
inline constexpr std::uint8_t ServiceIdUserManager = 4;
inline constexpr std::uint8_t ServiceIdHistory = 7;
inline constexpr std::uint8_t ServiceIdOms = 17;

// The status fields of one market online status message.
struct TServiceStatusFields {
    std::string TimeZoneName;
    double ReceiveTime = 0;
    double ServerTime = 0;
    bool Closed = false;
    bool ClosedGiven = false;
    std::uint8_t OnlineStatus = 4;
    std::uint8_t MarketState = 0;
    bool HasMarketState = false;
};

struct TFeedSvc_Wendrix_ServiceRec {
    struct TSubscriptionRec {
        std::int64_t DataItemId;
        std::int32_t FeedSubscriptionNr;
    };
    std::uint8_t ServiceId = 0;
    std::string Name;
    std::vector<TSubscriptionRec> Subscribers;
    std::int64_t OwnDataItemId = 0;
    bool StatusSubscribed = false;
    bool NoStatusSubscription = false;
    bool KeepOnGatewayLoss = false;
    bool Invalid = true;
    bool HasMarketState = false;
    std::uint8_t MarketState = 0;
    std::uint8_t OnlineStatus = 4;
    bool Closed = true;
    double ClockDelta = 0;
    double ZoneDelta = 0;
    std::string TimeZoneName;
    int TimeZoneIndex = -1;
    bool StateChanged = false;
    bool Available = false;
    bool ResubscribeNeeded = false;
    double LastMessageTime = 0;
    std::int32_t ResponseCount = 0;
    std::int32_t UpdateCount = 0;
    bool MessageInfoChanged = false;
};

class TFeedSvc_Wendrix_Services : public TServicedObject {
public:
    explicit TFeedSvc_Wendrix_Services(TServices& services);

    int FindOrAdd(std::uint8_t serviceId);
    // Index of the record, -1 when absent.
    int Find(std::uint8_t serviceId) const;
    std::size_t Count() const { return FRecords.size(); }
    const TFeedSvc_Wendrix_ServiceRec& Record(int index) const { return FRecords.at(index); }

    bool AckMarketOnlineStatusResponse(std::uint8_t serviceId, bool invalid, const TServiceStatusFields& status);
    bool NotifyMarketOnlineStatusUpdate(std::uint8_t serviceId, bool invalid, const TServiceStatusFields& status);
    bool SetOmsStatus(bool invalid, std::uint8_t onlineStatus, const std::string& timeZoneName, double time);
    // Once a pass: invalidates on gateway loss, clears ResubscribeNeeded.
    void CheckServices(bool gatewayOnline, bool& needStatusSubscriptions, bool& backOnline);
    void InvalidateAll();

    bool AddSubscriber(std::int32_t feedSubscriptionNr, std::uint8_t serviceId, std::int64_t dataItemId);
    bool RemoveSubscriber(std::int64_t dataItemId);
    void ClearSubscribers();
    void CountResponse(int index, double time);
    void CountUpdate(int index, double time);

    bool NeedsStatusSubscription(int index) const
    {
        return !FRecords.at(index).StatusSubscribed && !FRecords.at(index).NoStatusSubscription;
    }
    void SetStatusSubscribed(int index) { FRecords.at(index).StatusSubscribed = true; }
    void ClearChanged(int index)
    {
        FRecords.at(index).StateChanged = false;
        FRecords.at(index).MessageInfoChanged = false;
    }
    TExtServiceStatusData GetStateInfo(int index) const;
    int RawConnectionIndex() const { return FRawConnectionIndex; }

    // The availability rule; sleepAvailable: Sleep Mode counts as available.
    static bool IsAvailable(const TFeedSvc_Wendrix_ServiceRec& rec, bool sleepAvailable);
    static bool DerivedClosed(const TFeedSvc_Wendrix_ServiceRec& rec);

private:
    bool ApplyStatus(TFeedSvc_Wendrix_ServiceRec& rec, bool invalid, const TServiceStatusFields& status);
    bool Notify(std::uint8_t serviceId, bool invalid, const TServiceStatusFields& status, const char* what);
    void Invalidate(TFeedSvc_Wendrix_ServiceRec& rec);
    void LogUpdate(const TFeedSvc_Wendrix_ServiceRec& rec);

    std::vector<TFeedSvc_Wendrix_ServiceRec> FRecords;
    int FRawConnectionIndex = -1;
    int FUserManagerIndex = -1;
};

} // namespace ulmar
