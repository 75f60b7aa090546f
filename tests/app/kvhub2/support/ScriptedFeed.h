#pragma once
// A feed service driven by the test: it records every call and hands out
// the messages the test queues, addressed to the subscription they answer.
// Of a long run (a fuzzer's, a benchmark's) it keeps only the latest calls,
// at least kKept of each kind, so that its memory stays bounded.

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/kvhub2/feed/services/FeedSvc.h"
#include "app/kvhub2/model/ServiceMessages.h"
#include "app/kvhub2/services/Timezones.h"

namespace ulmar::test {

// The texts of the log entries queued since the last call.
inline std::vector<std::string> TakeLogTexts(TServices& services)
{
    std::vector<std::string> out;
    for (auto& e : services.TakeLog())
        out.push_back(e.Text);
    return out;
}

// A state record of a service, online or not, with its market open, in the
// default time zone.
inline TExtServiceStatusData OpenServiceState(TServices& services, bool online = true)
{
    TExtServiceStatusData s;
    s.Invalid = false;
    s.Online = s.ConnectedOnline = online;
    s.MarketClosed = false;
    s.ServiceStatus = gssNormal;
    s.TimezoneName = TTimezones::GetDefaultTimezoneName();
    services.Timezones().FindByName(s.TimezoneName, s.TimezoneId);
    return s;
}

class TScriptedFeed : public TFeedSvc {
public:
    struct TSubscription {
        std::int32_t Nr;
        TDataDefinitionPtr Definition;
        std::uint8_t ServiceId;
        std::string Address;
        std::uint8_t Source;
        bool QueryOnly;
        std::int64_t ItemId;
    };

    static constexpr std::size_t kKept = 1024;

    TScriptedFeed(TServices& services, int feedSvcId) : TFeedSvc(services, feedSvcId) {}

    void Subscribe(std::int32_t nr, const TDataDefinition& definition, std::uint8_t serviceId,
                   const std::string& address, std::uint8_t source, bool queryOnly, std::int64_t itemId) override
    {
        Keep(Subscriptions, {nr, definition.Clone(), serviceId, address, source, queryOnly, itemId});
        Live[itemId] = nr;
    }
    void Unsubscribe(std::int64_t itemId) override
    {
        Keep(Unsubscribed, itemId);
        Live.erase(itemId);
    }
    void Resubscribe(std::int32_t nr, const TDataDefinition& definition, const std::string& address,
                     std::uint8_t source, std::int64_t itemId) override
    {
        Keep(Subscriptions, {nr, definition.Clone(), 0, address, source, false, itemId});
        Live[itemId] = nr;
        ++Resubscribes;
    }
    bool IsSourceSupported(std::uint8_t serviceId) const override { return Unsupported.count(serviceId) == 0; }

    // Queues message for the live subscription of itemId.
    void Send(std::int64_t itemId, TDataMessagePtr message)
    {
        message->DataItemId = itemId;
        const auto it = Live.find(itemId);
        message->FeedSubscriptionNr = it == Live.end() ? 0 : it->second;
        AddDataMessage(std::move(message));
    }
    // The last subscription of a service id, or null.
    const TSubscription* Of(std::uint8_t serviceId) const
    {
        for (auto it = Subscriptions.rbegin(); it != Subscriptions.rend(); ++it)
            if (it->ServiceId == serviceId)
                return &*it;
        return nullptr;
    }

    // The calls in order, the latest last (at most 2 * kKept of each).
    std::vector<TSubscription> Subscriptions;
    std::vector<std::int64_t> Unsubscribed;
    std::map<std::int64_t, std::int32_t> Live;
    std::map<std::uint8_t, bool> Unsupported;
    int Resubscribes = 0;

private:
    // The older half goes once the list is full: a test that counts calls
    // across a few steps sees every one of them.
    template <class T>
    static void Keep(std::vector<T>& calls, T call)
    {
        if (calls.size() >= 2 * kKept)
            calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(calls.size() - kKept));
        calls.push_back(std::move(call));
    }
};

} // namespace ulmar::test
