// The status of one gateway service (TWendrixServiceStatusDataItem, one
// shared item per service) and the base of every item bound to a gateway
// service (TDataItem_WendrixServiced), which waits in its start until its
// service is synchronised, online and has a time zone, and converts times
// between UTC, the machine and the service. Pump thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "KvEngineEnums.h"
#include "app/kvhub2/items/core/DataItem.h"
#include "app/kvhub2/model/ServiceMessages.h"

namespace ulmar {

// Two state records are the same when every field is; two unset clock
// differences (not-a-number) count as equal.
bool SameServiceState(const TExtServiceStatusData& a, const TExtServiceStatusData& b);

class TWendrixServiceStatusDataItem : public TInterfacedDataItem {
public:
    using TNotify = TDelegate<>;

    TWendrixServiceStatusDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);

    void Open() override;
    void Close() override;
    void AssignState(const TDataItem& source) override;
    void AssignValues(const TDataItem& source) override;
    void ProcessDataMessage(const TDataMessage& message, double time) override;

    void SubscribeTimezoneChangeEvent(const TNotify& d) { FTimezoneChange.Subscribe(d); }
    void UnsubscribeTimezoneChangeEvent(const TNotify& d)
    {
        FTimezoneChange.Unsubscribe(d, "Unsubscribe WendrixServiceStatusDataItem TimezoneChange Event Overflow");
    }
    void SubscribeStatusDataChangeEvent(const TNotify& d) { FStatusDataChange.Subscribe(d); }
    void UnsubscribeStatusDataChangeEvent(const TNotify& d)
    {
        FStatusDataChange.Unsubscribe(d, "Unsubscribe WendrixServiceStatusDataItem StatusDataChange Event Overflow");
    }
    void SubscribeReceivedMessagesDataChangeEvent(const TNotify& d) { FReceivedMessagesChange.Subscribe(d); }
    void UnsubscribeReceivedMessagesDataChangeEvent(const TNotify& d)
    {
        FReceivedMessagesChange.Unsubscribe(
            d, "Unsubscribe WendrixServiceStatusDataItem ReceivedMessagesDataChange Event Overflow");
    }

    std::uint8_t ServiceId() const { return FServiceId; }
    const std::string& ServiceName() const { return FServiceName; }
    const TExtServiceStatusData& StateData() const { return FStateData; }
    bool HasStateData() const { return FHasStateData; }
    double StateTime() const { return FStateTime; }
    bool HasMessageInfo() const { return FHasMessageInfo; }
    // Last message time, response count, update count.
    double LastMessageArriveTime() const { return FLastMessageTime; }
    std::int32_t ResponseMessageCount() const { return FResponseCount; }
    std::int32_t UpdateMessageCount() const { return FUpdateCount; }
    double MessageInfoTime() const { return FMessageInfoTime; }

private:
    void ApplyLocalState();

    std::string FServiceName;
    std::uint8_t FServiceId;
    TExtServiceStatusData FStateData;
    bool FHasStateData = false;
    double FStateTime = 0;
    bool FHasMessageInfo = false;
    double FLastMessageTime = 0;
    std::int32_t FResponseCount = 0;
    std::int32_t FUpdateCount = 0;
    double FMessageInfoTime = 0;
    TDelegates<> FTimezoneChange;
    TDelegates<> FStatusDataChange;
    TDelegates<> FReceivedMessagesChange;
};

class TDataItem_WendrixServiced : public TInterfacedDataItem {
public:
    using TInterfacedDataItem::TInterfacedDataItem;

    void Start() override;
    void Stop() override;
    void Close() override;
    void AssignState(const TDataItem& source) override;

    void SetServiceId(std::uint8_t serviceId)
    {
        FServiceId = serviceId;
        FServiceIdAssigned = true;
    }
    std::uint8_t GetServiceId() const { return FServiceId; }
    int TimezoneId() const { return FTimezoneId; }
    // The status item is held, synchronised and online, and the zone is known.
    bool IsServiceReady() const;

    double UtcToServiceTime(double t) const;
    double ServiceTimeToUtc(double t) const;
    static double MachineTimeToUtc(double t) { return TTimezones::MachineLocalToUtc(t); }
    static double UtcToMachineTime(double t) { return TTimezones::UtcToMachineLocal(t); }
    double ServiceNow() const { return UtcToServiceTime(MachineTimeToUtc(NowDateTime())); }
    // A time within threshold (a fraction of a day) before the service's midnight counts for the next day.
    double UtcToServiceDate(double t, double threshold) const;

protected:
    TWendrixServiceStatusDataItem* StatusItem() const { return FStatusItem; }
    // Takes feedServiceId's feed as the item's; false, with notSupportedText
    // as the error, when it does not carry the item's service (the refused
    // feed is kept only when keepRefused).
    bool TakeServiceFeed(std::uint8_t feedServiceId, const std::string& notSupportedText, bool keepRefused = false);
    // The feed-backed start once the service is ready: the service's feed,
    // "Source not supported" when it refuses the service, the subscription
    // (none for a private item with copied values) and StartDone.
    void StartSharedServiceFeed(const std::string& address, std::uint8_t leafSymbolSourceId);
    // The start of an item with one plain subscription once the service is
    // ready: the service's feed, refused with notSupportedText, the
    // subscription and StartDone.
    void StartPlainServiceFeed(const std::string& address, std::uint8_t symbolSourceId, bool queryOnly,
                               const std::string& notSupportedText);

private:
    void ReleaseStatusItem();
    void StatusChanged(TDataItem*) { Start(); }
    void StatusDataChanged() { Start(); }
    void TimezoneChanged();

    std::uint8_t FServiceId = wsiUnknown;
    bool FServiceIdAssigned = false;
    int FTimezoneId = -1;
    TWendrixServiceStatusDataItem* FStatusItem = nullptr;
    bool FStatusEventsHooked = false;
};

using TInterfacedDataItem_WendrixServiced = TDataItem_WendrixServiced;

} // namespace ulmar
