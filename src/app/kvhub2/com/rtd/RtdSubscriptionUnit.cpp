#include "app/kvhub2/com/rtd/RtdSubscriptionUnit.h"

#include "app/kvhub2/feed/codec/WyvMessaging.h"

#include <algorithm>
#include <utility>

namespace kvcom {

namespace {

struct TServiceInfo {
    std::uint8_t Id;
    const char* Name;
    TRtdSubscriptionClass Class;
};

// Row 0 answers to its name like the others.
const TServiceInfo kServices[] = {
    {0, "ConnectDataError", &TRtdSubscription_ConnectDataError::Create},
    {1, "Test", &TRtdSubscription_Test::Create},
    {2, "Security", &TRtdSubscription_Security::Create},
};

} // namespace

TRtdSubscriptionClass RtdServiceNameToClass(const std::string& name)
{
    for (const auto& row : kServices)
        if (ulmar::SameTextCI(name, row.Name))
            return row.Class;
    return nullptr;
}

// ---- the base ----

TRtdSubscription::TRtdSubscription(std::int32_t topicId, ulmar::TUlmarConnection* connection,
                                   std::vector<std::string> strings)
    : TopicId(topicId), Strings(std::move(strings)), Connection(connection)
{
}

void TRtdSubscription::Changed()
{
    if (OnChanged)
        OnChanged(this);
}

void TRtdSubscription::Log(std::int32_t msgType, const std::string& text, std::int32_t group)
{
    if (OnLog)
        OnLog(msgType, text, group);
}

// ---- the lists ----

bool TRtdSortedSubscriptions::Find(std::int32_t topicId, std::size_t& index) const
{
    std::size_t low = 0, high = FItems.size();
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (FItems[mid]->TopicId < topicId)
            low = mid + 1;
        else
            high = mid;
    }
    index = low;
    return low < FItems.size() && FItems[low]->TopicId == topicId;
}

TRtdSubscription* TRtdSortedSubscriptions::Add(TRtdSubscriptionPtr subscription)
{
    std::size_t index = 0;
    if (Find(subscription->TopicId, index)) {
        const std::int32_t id = subscription->TopicId;
        subscription.reset();
        if (OnLog)
            OnLog(3, "Duplicate TopicID in sorted Subscriptions: " + std::to_string(id), 1);
        return FItems[index].get();
    }
    TRtdSubscription* stored = subscription.get();
    FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(index), std::move(subscription));
    return stored;
}

void TRtdSortedSubscriptions::Delete(std::size_t index)
{
    // Taken off the list before it goes, so its destruction never sees itself listed.
    TRtdSubscriptionPtr gone = std::move(FItems[index]);
    FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(index));
}

void TRtdSortedSubscriptions::Clear()
{
    auto all = std::move(FItems);
    FItems.clear();
    all.clear();
}

// ---- the error topic ----

TRtdSubscriptionPtr TRtdSubscription_ConnectDataError::Create(std::int32_t topicId, ulmar::TUlmarConnection* connection,
                                                              std::vector<std::string> strings)
{
    return std::make_unique<TRtdSubscription_ConnectDataError>(topicId, connection, std::move(strings));
}

void TRtdSubscription_ConnectDataError::GetValue(com::VARIANT& out)
{
    com::VariantInit(&out);
    out.vt = com::VT_ERROR;
    out.scode = ErrorCode;
}

} // namespace kvcom
