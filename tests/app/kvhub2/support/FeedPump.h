#pragma once
// Stands in for the data manager: creates both gateway feed services, binds
// the raw one to the session one, pumps the apartment's messages (the
// session's events arrive there), calls Exercise on each and files every
// data message under its DataItemId when its feed subscription number is the
// item's. Acts as the connection item too: when the session asks for
// credentials, it resubscribes the connection with them. The clock can be
// moved forward for time-outs. Pump thread only.

#include <chrono>
#include <functional>
#include <map>
#include <memory>

#include "app/kvhub2/feed/session/WendrixApi.h"
#include "app/kvhub2/feed/services/WendrixRaw.h"
#include "platform/winmsg/WinMsg.h"

namespace ulmar::test {

class TFeedPump {
public:
    explicit TFeedPump(TServices& services) : Api(services), Raw(services)
    {
        Raw.BindApiFeedSvc(Api);
        Raw.SetClock([this] { return Now(); });
    }
    ~TFeedPump()
    {
        for (int i = 0; i < 200 && !Raw.Finalise(); ++i)
            winmsg::PumpMessages(std::chrono::milliseconds(5));
        Api.Finalise();
    }

    double Now() const { return NowDateTime() + Shift; }

    void Connect(const TDataDefinition_WendrixExtConnection& definition, std::int64_t id)
    {
        FConnection = definition;
        FConnectionId = id;
        Subscribe(Api, id, definition, 0, "", 0);
    }
    void Subscribe(TFeedSvc& feed, std::int64_t id, const TDataDefinition& definition, std::uint8_t serviceId,
                   const std::string& address, std::uint8_t source, bool queryOnly = false)
    {
        FNumbers[id] = static_cast<std::int32_t>(id % 1000 + 1);
        feed.Subscribe(FNumbers[id], definition, serviceId, address, source, queryOnly, id);
    }

    // One pass of the data manager.
    void Pass()
    {
        winmsg::PumpMessages(std::chrono::milliseconds(5));
        for (TFeedSvc* feed : {static_cast<TFeedSvc*>(&Api), static_cast<TFeedSvc*>(&Raw)})
            for (auto& m : feed->Exercise(Now()))
                File(std::move(m));
    }
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            Pass();
        }
        return true;
    }

    // Messages of one item in arrival order; of one type when given.
    std::vector<const TDataMessage*> Of(std::int64_t id, int type = -1) const
    {
        std::vector<const TDataMessage*> out;
        const auto it = Items.find(id);
        if (it != Items.end())
            for (const auto& m : it->second)
                if (type < 0 || m->DataMessageType == type)
                    out.push_back(m.get());
        return out;
    }

    double Shift = 0; // days added to the clock
    TFeedSvc_WendrixApi Api;
    TFeedSvc_WendrixRaw Raw;
    std::map<std::int64_t, TDataMessages> Items;
    int CredentialsGiven = 0;

private:
    void File(TDataMessagePtr m)
    {
        const auto nr = FNumbers.find(m->DataItemId);
        if (nr == FNumbers.end() || (nr->second != m->FeedSubscriptionNr && !m->DeliverRegardless))
            return;
        if (m->DataItemId == FConnectionId && m->DataMessageType == dmtWendrixExtConnectionStatus &&
            static_cast<const TDataMessage_WendrixExtConnectionStatus&>(*m).UserAction == 1) {
            ++CredentialsGiven;
            Api.Resubscribe(nr->second, FConnection, "", 0, FConnectionId);
        }
        Items[m->DataItemId].push_back(std::move(m));
    }

    std::map<std::int64_t, std::int32_t> FNumbers;
    TDataDefinition_WendrixExtConnection FConnection;
    std::int64_t FConnectionId = -1;
};

} // namespace ulmar::test
