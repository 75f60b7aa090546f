#include "broker/Kolapi/QuoteProcessing.h"

#include <cstring>

#include "broker/Kolapi/RifStream.h"
#include "broker/Kolapi/TrafficRecording.h"

namespace kolapi {

std::string HexText(const std::vector<std::uint8_t>& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

void TExtendedNotificationHandler::Reset()
{
    FExpected = 0;
    FCollecting = false;
}

void TExtendedNotificationHandler::ProcessPacket(const std::int32_t record[8])
{
    std::uint8_t bytes[32];
    std::memcpy(bytes, record, 32);
    int from = 4;
    if (!FCollecting) {
        FBuffer.clear();
        FExpected = record[1];
        if (FExpected < 1)
            return;
        from = 8;
    }
    // Each payload word back to the byte order the server wrote.
    for (int w = from; w < 32; w += 4) {
        std::swap(bytes[w], bytes[w + 3]);
        std::swap(bytes[w + 1], bytes[w + 2]);
    }
    FCollecting = true;
    const std::size_t missing = static_cast<std::size_t>(FExpected) - FBuffer.size();
    const std::size_t take = std::min<std::size_t>(missing, static_cast<std::size_t>(32 - from));
    FBuffer.insert(FBuffer.end(), bytes + from, bytes + from + take);
    if (FBuffer.size() >= static_cast<std::size_t>(FExpected)) {
        Reset();
        if (FOnObject)
            FOnObject(FBuffer);
    }
}

TKolapiQPThread::TKolapiQPThread(const TKolapiDeliveryTarget& eventTarget, TLogProc hostLog)
    : TKolapiBaseWorkingThread(eventTarget, hostLog), FChannels(std::make_unique<TKolapiChannel>()),
      FHandler(std::make_unique<TExtendedNotificationHandler>(
          [this](const std::vector<std::uint8_t>& payload) { DecodeExtendedNotification(payload); })),
      FNotifications(std::make_unique<TKolapiNotificationChannel>(0))
{
}

TKolapiQPThread::~TKolapiQPThread() = default;

std::int32_t TKolapiQPThread::StartQuotes(const TKolapiDeliveryTarget& target, std::int32_t delayMs)
{
    std::int32_t r = -1;
    {
        std::lock_guard<std::recursive_mutex> l(Mutex());
        if (FChannels)
            r = FChannels->Start(target, delayMs);
    }
    if (r == 0)
        winmsg::PostMessage(Window(), KM_QUOTES_STARTED, 0, 0);
    return r;
}

void TKolapiQPThread::StopQuotes()
{
    {
        std::lock_guard<std::recursive_mutex> l(Mutex());
        if (!FChannels)
            return;
        FChannels->Stop();
    }
    winmsg::PostMessage(Window(), KM_QUOTES_CHANGED, 0, 0);
}

void TKolapiQPThread::ChangeQuoteDelay(std::int32_t delayMs)
{
    {
        std::lock_guard<std::recursive_mutex> l(Mutex());
        if (!FChannels)
            return;
        FChannels->SetInterval(delayMs);
    }
    winmsg::PostMessage(Window(), KM_QUOTES_CHANGED, 0, 0);
}

std::int32_t TKolapiQPThread::StartNotifications(const TKolapiDeliveryTarget& target)
{
    std::int32_t r = -1;
    {
        std::lock_guard<std::recursive_mutex> l(Mutex());
        if (FNotifications)
            r = FNotifications->Start(target);
    }
    winmsg::PostMessage(Window(), KM_QUOTES_STARTED, 0, 0);
    return r;
}

void TKolapiQPThread::StopNotifications()
{
    std::lock_guard<std::recursive_mutex> l(Mutex());
    if (FNotifications)
        FNotifications->Stop();
}

void TKolapiQPThread::StopNotifier()
{
    std::lock_guard<std::recursive_mutex> l(Mutex());
    if (FNotifications)
        FNotifications->Stop();
    ResetNotificationStream();
}

void TKolapiQPThread::ResetNotificationStream()
{
    if (FHandler)
        FHandler->Reset();
}

void TKolapiQPThread::ProcessNotifyRecord(const void* sender, const std::int32_t record[8])
{
    if (OnStreamAlive)
        OnStreamAlive();
    std::int32_t kind;
    if (record[0] >= 0) {
        kind = 1;
        if (OnQuoteRecord)
            OnQuoteRecord(sender, record);
    } else if (record[0] == -38) {
        kind = 2;
        if (FHandler)
            FHandler->ProcessPacket(record);
    } else {
        kind = 3;
        if (FNotifications)
            FNotifications->ProcessRecord(record);
    }
    if (FRecorder)
        FRecorder->RecordNotification(kind, record);
}

void TKolapiQPThread::AddNotificationObject(const TRifTypeWrapper* object)
{
    if (!FNotifications)
        return;
    if (!FNotifications->ProcessObject(object, FChannels.get()) && object)
        RaiseErrorText(4, std::string("Unsupported extended notification object. Type: ") + object->ClassName());
}

void TKolapiQPThread::DecodeExtendedNotification(const std::vector<std::uint8_t>& payload)
{
    std::unique_ptr<TRifTypeWrapper> object;
    try {
        TRifMemoryStream s(payload.data(), payload.size());
        object.reset(RifStreamReader::ReadObject(s));
    } catch (...) {
        object.reset();
    }
    if (!object) {
        LogText("Cannot get Rif object from stream:" + HexText(payload));
        return;
    }
    if (!FNotifications || !FNotifications->Started()) {
        LogText("Notification skipped, bevause notifications were not started (StartNotifications wasn't called)");
        return;
    }
    try {
        if (!FNotifications->ProcessObject(object.get(), FChannels.get()))
            RaiseErrorText(4, std::string("Unsupported extended notification object. Type: ") + object->ClassName());
    } catch (const std::exception& e) {
        const std::string report = BuildBugReport("TKolapiQPThread", e);
        RaiseErrorText(4, std::string("Error processing extended notification (RifObj.ClassName=") +
                              object->ClassName() + "): " + e.what() + " BugReport: " + report);
    }
}

} // namespace kolapi
