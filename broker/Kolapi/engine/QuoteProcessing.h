// Quote and notification processing: every 32-byte record of the stream (or
// rebuilt from an HTTP poll) is routed by its word 0: quotes (0 and above)
// to the quote path, -38 fragments to the extended-notification handler,
// other negative kinds to the notification channel.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "broker/Kolapi/engine/ConnectivityThread.h"
#include "broker/Kolapi/channels/QuoteChannels.h"

namespace kolapi {

class TKolapiRecorder;

// Reassembles the payload of -38 fragments. The first fragment carries the
// total length in word 1 and 24 payload bytes, each continuation 28; each
// payload word is turned back to the byte order the server sent. A payload
// is handed on as soon as it is complete; the surplus of its last fragment
// is dropped.
class TExtendedNotificationHandler {
public:
    using ObjectCallback = std::function<void(const std::vector<std::uint8_t>& payload)>;

    explicit TExtendedNotificationHandler(ObjectCallback onObject) : FOnObject(std::move(onObject)) {}
    // record: eight words in host order.
    void ProcessPacket(const std::int32_t record[8]);
    void Reset();
    bool Collecting() const { return FCollecting; }
    // Bytes held; the buffer keeps a delivered payload until the next first fragment.
    std::size_t Size() const { return FBuffer.size(); }

private:
    ObjectCallback FOnObject;
    std::vector<std::uint8_t> FBuffer;
    std::int32_t FExpected = 0;
    bool FCollecting = false;
};

class TKolapiQPThread : public TKolapiConnectivityThread {
public:
    static constexpr winmsg::UINT KM_QUOTES_STARTED = 35774;
    static constexpr winmsg::UINT KM_QUOTES_CHANGED = 35776;

    TKolapiQPThread(TLogProc hostLog, std::int32_t formatVersion, const TDeliveryTarget& eventTarget,
                    const std::string& applicationFolder, const TConnectivitySettings& settings = {});
    ~TKolapiQPThread() override;

    // Quote delivery on the calling thread's timer (a delay below 1 means 1000).
    std::int32_t StartQuotes(const TDeliveryTarget& target, std::int32_t delayMs);
    void StopQuotes();
    void ChangeQuoteDelay(std::int32_t delayMs);
    std::int32_t StartNotifications(const TDeliveryTarget& target);
    void StopNotifications();
    // Clears the notification channel's flag and starts the extended handler
    // afresh, so that a payload cut off by a lost stream never joins the
    // fragments of the next stream; then closes the notifier.
    void StopNotifier() override;

    // One record, from the stream or rebuilt from a poll: routed by word 0.
    void RouteNotifyRecord(const TNotifyRecord& record);
    void AddNotificationObject(const TRifTypeWrapper* object);

    TKolapiChannel* Channels() { return FChannels.get(); }
    TKolapiNotificationChannel* NotificationChannel() { return FNotifications.get(); }
    TExtendedNotificationHandler* ExtendedHandler() { return FHandler.get(); }
    // Recording of the stream (none: off); the recorder must outlive its use.
    void SetRecorder(TKolapiRecorder* recorder) { FRecorder = recorder; }

protected:
    void ProcessNotifyRecord(TNotifier& sender, const TNotifyRecord& record) override;
    void DecodeExtendedNotification(const std::vector<std::uint8_t>& payload);

private:
    // Checked quotes into channel 0.
    class TQuoteSink final : public IKolapiQuoteSink {
    public:
        explicit TQuoteSink(TKolapiChannel& channels) : FChannels(channels) {}
        void AddQuote(const TCheckedQuote& quote) override { FChannels.GetChannel(kChQuote).Add(&quote); }

    private:
        TKolapiChannel& FChannels;
    };

    std::unique_ptr<TKolapiChannel> FChannels;
    std::unique_ptr<TExtendedNotificationHandler> FHandler;
    std::unique_ptr<TKolapiNotificationChannel> FNotifications;
    std::unique_ptr<TQuoteSink> FQuoteSink;
    TKolapiRecorder* FRecorder = nullptr;
};

// The stream as hexadecimal text: two upper-case digits per byte.
std::string HexText(const std::vector<std::uint8_t>& bytes);

} // namespace kolapi
