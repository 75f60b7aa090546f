// Quote channels: quotes and quote-like updates gathered per kind and handed
// to the host as one array record per channel per timer tick; the buffer
// itself becomes the record (handed over, never copied). Notifications go
// through the notification channel, one record each, at once.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "broker/Kolapi/flat/FlatRecords.h"
#include "platform/sync/Lockable.h"
#include "broker/Kolapi/rif/RifObjects.h"
#include "platform/threadtimer/ThreadTimer.h"

namespace kolapi {

class TKolapiChannelBase {
public:
    TKolapiChannelBase(std::int32_t recordType, std::size_t itemSize, std::int32_t capacity);
    ~TKolapiChannelBase();
    TKolapiChannelBase(const TKolapiChannelBase&) = delete;
    TKolapiChannelBase& operator=(const TKolapiChannelBase&) = delete;

    void SetTarget(const TDeliveryTarget& target) WYV_EXCLUDES(FLock);
    // Copies one item (itemSize bytes) in; a full buffer is first posted and
    // replaced by one of twice its capacity.
    void Add(const void* item) WYV_EXCLUDES(FLock);
    // Posts the buffer as the array record when it holds items. Without a
    // target it keeps buffering: nothing is posted to no window.
    void Flush() WYV_EXCLUDES(FLock);

    std::int32_t RecordType() const { return FRecordType; }
    std::size_t ItemSize() const { return FItemSize; }
    std::int32_t Count() WYV_EXCLUDES(FLock);
    std::int32_t Capacity() WYV_EXCLUDES(FLock);
    // The buffer being filled (the next array record's items).
    const void* Buffer() WYV_EXCLUDES(FLock);

private:
    void FlushLocked() WYV_REQUIRES(FLock);
    void Grow() WYV_REQUIRES(FLock);

    wyv::Mutex FLock;
    TDeliveryTarget FTarget WYV_GUARDED_BY(FLock);
    std::int32_t FRecordType;
    std::size_t FItemSize;
    std::uint8_t* FBuffer WYV_GUARDED_BY(FLock) = nullptr;
    std::int32_t FCount WYV_GUARDED_BY(FLock) = 0;
    std::int32_t FCapacity WYV_GUARDED_BY(FLock);
};

// Indexes of the channel set.
enum : int {
    kChQuote = 0,
    kChForwardPoint = 1,
    kChUniQuote = 2,
    kChUniQuotePack = 3,
    kChLastTrades = 4,
    kChLqdL2Quotes = 5,
    kChLqdCandles = 6,
    kChannelCount = 7
};

class TKolapiChannel {
public:
    TKolapiChannel();
    ~TKolapiChannel();
    TKolapiChannel(const TKolapiChannel&) = delete;
    TKolapiChannel& operator=(const TKolapiChannel&) = delete;

    // Gives every channel the target and starts the delivery timer on the
    // calling thread (an interval below 1 means 1000 ms). Answers 0.
    std::int32_t Start(const TDeliveryTarget& target, std::int32_t intervalMs);
    void SetInterval(std::int32_t intervalMs);
    void Stop();
    TKolapiChannelBase& GetChannel(int index) { return *FChannels[static_cast<std::size_t>(index)]; }
    std::int32_t Interval() const { return FInterval; }
    // Flushes every channel in index order (the timer's tick).
    void FlushAll();

    // The set while it exists (the quote-data callback feeds it).
    static TKolapiChannel* Current();

private:
    void StartTimer();

    std::int32_t FInterval = 1000;
    std::array<std::unique_ptr<TKolapiChannelBase>, kChannelCount> FChannels;
    std::unique_ptr<wyv::platform::CThreadTimer> FTimer;
};

class TKolapiNotificationChannel {
public:
    explicit TKolapiNotificationChannel(std::int32_t value = 0) : FValue(value) {}

    std::int32_t Start(const TDeliveryTarget& target);
    void Stop() { FStarted = false; }
    bool Started() const { return FStarted; }
    // Posts the record under the code when started; true when the record
    // went to the host (else it stays the caller's).
    bool PostRecord(std::int32_t recordType, void* record);
    // A plain notification record (word 0 between -35 and -1).
    void ProcessRecord(const std::int32_t record[8]);
    // A decoded notification object; false for a class it does not take.
    bool ProcessObject(const TRifTypeWrapper* object, TKolapiChannel* channels);

private:
    std::int32_t FValue;
    TDeliveryTarget FTarget;
    std::atomic<bool> FStarted{false};
};

} // namespace kolapi
