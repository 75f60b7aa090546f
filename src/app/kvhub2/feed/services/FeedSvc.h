// TFeedSvc: the base of every feed service. A data item subscribes through
// it; the service answers with data messages that the data manager takes on
// each pass (Exercise) and hands to the item whose id they carry. Subscribe,
// Unsubscribe, Resubscribe, Exercise and Finalise run on the pump thread;
// AddDataMessage may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "app/kvhub2/services/Services.h"
#include "app/kvhub2/model/DataDefinitions.h"
#include "app/kvhub2/model/DataMessages.h"

namespace ulmar {

inline constexpr int FeedSvcIdWendrixApi = 1;
inline constexpr int FeedSvcIdWendrixRaw = 2;

class TFeedSvc : public TServicedObject {
public:
    TFeedSvc(TServices& services, int feedSvcId);
    ~TFeedSvc() override = default;

    virtual int GetFeedSvcId() const { return FFeedSvcId; }
    // Holds requests while set (the data manager brackets a batch of subscriptions).
    virtual bool SetOnline(bool hold)
    {
        FHeld = hold;
        return hold;
    }
    virtual void Subscribe(std::int32_t feedSubscriptionNr, const TDataDefinition& definition, std::uint8_t serviceId,
                           const std::string& address, std::uint8_t symbolSourceId, bool queryOnly,
                           std::int64_t dataItemId) = 0;
    virtual void Unsubscribe(std::int64_t /*dataItemId*/) {}
    // The same subscription with a new definition or new credentials.
    virtual void Resubscribe(std::int32_t /*feedSubscriptionNr*/, const TDataDefinition& /*definition*/,
                             const std::string& /*address*/, std::uint8_t /*symbolSourceId*/,
                             std::int64_t /*dataItemId*/)
    {
    }
    virtual bool IsSourceSupported(std::uint8_t /*serviceId*/) const { return true; }
    // Every data message queued since the previous call.
    virtual TDataMessages Exercise(double /*now*/) { return FMessages.TakeAll(); }
    // The close step the data manager repeats until it returns true.
    virtual bool Finalise()
    {
        FFinalising = true;
        return true;
    }

    void AddDataMessage(TDataMessagePtr message) { FMessages.Add(std::move(message)); }
    void AddDataMessages(TDataMessages messages) { FMessages.AddList(std::move(messages)); }
    bool Held() const { return FHeld; }
    bool Finalising() const { return FFinalising; }
    int SerialNr() const { return FSerialNr; }

protected:
    void SetFinalising() { FFinalising = true; }

private:
    int FFeedSvcId;
    int FSerialNr;
    bool FHeld = false;
    bool FFinalising = false;
    TThreadSafeDataMessages FMessages;
};

} // namespace ulmar
