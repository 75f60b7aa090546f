/*
 * Takes the 32-byte notification records apart by their first word and passes each to the quote
 * path, the fragment handler or the notification channel. The fragment handler joins extended
 * payloads and calls back into DecodeExtendedNotification, which turns the bytes into an object
 * for the notification channel. The start and stop methods change the channels under the worker's
 * lock and, where the worker thread has to know, post a message after releasing it.
 */
#include "broker/Kolapi/engine/QuoteProcessing.h"

#include <cstring>

#include "broker/Kolapi/rif/RifStream.h"
#include "broker/Kolapi/engine/TrafficRecording.h"

namespace kolapi {

// The high half of the byte comes first: 0xAF gives "AF" and 0x05 gives "05".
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

// Leaves FBuffer alone on purpose: ProcessPacket calls this just before it hands that buffer to
// the callback.
void TExtendedNotificationHandler::Reset()
{
    FExpected = 0;
    FCollecting = false;
}

// For a payload of 40 bytes, the first fragment gives 24 (bytes 8 to 31); the next one has 28 to
// offer, but only the missing 16 are taken and the payload is delivered. In a continuation only
// word 0 is skipped, since word 1 is already payload.
void TExtendedNotificationHandler::ProcessPacket(const std::int32_t record[8])
{
    std::uint8_t bytes[32];
    std::memcpy(bytes, record, 32);
    int from = 4;
    if (!FCollecting) {
        FBuffer.clear();
        FExpected = record[1];
        // A length below 1 leaves the handler idle, so the next fragment is read as a first one
        // again.
        if (FExpected < 1)
            return;
        from = 8;
    }
    // Each payload word back to the byte order the server wrote.
    for (int w = from; w < 32; w += 4) {
        // Reverses the four bytes of a word: 44 43 42 41 in memory becomes 41 42 43 44.
        std::swap(bytes[w], bytes[w + 3]);
        std::swap(bytes[w + 1], bytes[w + 2]);
    }
    FCollecting = true;
    const std::size_t missing = static_cast<std::size_t>(FExpected) - FBuffer.size();
    const std::size_t take = std::min<std::size_t>(missing, static_cast<std::size_t>(32 - from));
    FBuffer.insert(FBuffer.end(), bytes + from, bytes + from + take);
    if (FBuffer.size() >= static_cast<std::size_t>(FExpected)) {
        // The state is cleared before the callback runs, so the handler is ready for a new first
        // fragment even if the callback throws.
        Reset();
        if (FOnObject)
            FOnObject(FBuffer);
    }
}

TKolapiQPThread::TKolapiQPThread(TLogProc hostLog, std::int32_t formatVersion, const TDeliveryTarget& eventTarget,
                                 const std::string& applicationFolder, const TConnectivitySettings& settings)
    : TKolapiConnectivityThread(hostLog, formatVersion, eventTarget, applicationFolder, settings),
      FChannels(std::make_unique<TKolapiChannel>()),
      FHandler(std::make_unique<TExtendedNotificationHandler>(
          [this](const std::vector<std::uint8_t>& payload) { DecodeExtendedNotification(payload); })),
      FNotifications(std::make_unique<TKolapiNotificationChannel>(0)),
      FQuoteSink(std::make_unique<TQuoteSink>(*FChannels))
{
    // The base is given a plain pointer; this class keeps the ownership of the sink, and the
    // destructor takes the pointer back.
    SetQuoteSink(FQuoteSink.get());
}

// Members are destroyed before the base class, so the base must lose its pointer to the sink here,
// while the sink still exists.
TKolapiQPThread::~TKolapiQPThread() { SetQuoteSink(nullptr); }

// Answers -1 when there are no channels, otherwise what Start returns. The worker is told only
// when the start succeeded, that is, on 0.
std::int32_t TKolapiQPThread::StartQuotes(const TDeliveryTarget& target, std::int32_t delayMs)
{
    std::int32_t r = -1;
    {
        wyv::RecursiveLockGuard l(Mutex());
        if (FChannels)
            r = FChannels->Start(target, delayMs);
    }
    if (r == 0)
        winmsg::PostMessage(ThreadWindow(), KM_QUOTES_STARTED, 0, 0);
    return r;
}

void TKolapiQPThread::StopQuotes()
{
    {
        wyv::RecursiveLockGuard l(Mutex());
        if (!FChannels)
            return;
        FChannels->Stop();
    }
    winmsg::PostMessage(ThreadWindow(), KM_QUOTES_CHANGED, 0, 0);
}

void TKolapiQPThread::ChangeQuoteDelay(std::int32_t delayMs)
{
    {
        wyv::RecursiveLockGuard l(Mutex());
        if (!FChannels)
            return;
        FChannels->SetInterval(delayMs);
    }
    winmsg::PostMessage(ThreadWindow(), KM_QUOTES_CHANGED, 0, 0);
}

std::int32_t TKolapiQPThread::StartNotifications(const TDeliveryTarget& target)
{
    std::int32_t r = -1;
    {
        wyv::RecursiveLockGuard l(Mutex());
        if (FNotifications)
            r = FNotifications->Start(target);
    }
    winmsg::PostMessage(ThreadWindow(), KM_QUOTES_STARTED, 0, 0);
    return r;
}

void TKolapiQPThread::StopNotifications()
{
    wyv::RecursiveLockGuard l(Mutex());
    if (FNotifications)
        FNotifications->Stop();
}

// The lock covers only the channel and the handler; it is released before the base class closes
// the notifier.
void TKolapiQPThread::StopNotifier()
{
    {
        wyv::RecursiveLockGuard l(Mutex());
        if (FNotifications)
            FNotifications->Stop();
        if (FHandler)
            FHandler->Reset();
    }
    TKolapiConnectivityThread::StopNotifier();
}

void TKolapiQPThread::ProcessNotifyRecord(TNotifier&, const TNotifyRecord& record) { RouteNotifyRecord(record); }

// Word 0 picks the path and the kind number given to the recorder: 0 or 7 is a quote (1), -38 a
// fragment (2), -5 a plain notification (3). Recording comes after the handling, so a record whose
// handling throws is not recorded.
void TKolapiQPThread::RouteNotifyRecord(const TNotifyRecord& record)
{
    const std::int32_t* words = record.Words;
    std::int32_t kind;
    if (words[0] >= 0) {
        kind = 1;
        ProcessQuote(record);
    } else if (words[0] == -38) {
        kind = 2;
        if (FHandler)
            FHandler->ProcessPacket(words);
    } else {
        kind = 3;
        if (FNotifications)
            FNotifications->ProcessRecord(words);
    }
    if (FRecorder)
        FRecorder->RecordNotification(kind, words);
}

void TKolapiQPThread::AddNotificationObject(const TRifTypeWrapper* object)
{
    if (!FNotifications)
        return;
    // A null object that is refused raises no error, because the message needs its class name.
    if (!FNotifications->ProcessObject(object, FChannels.get()) && object)
        RaiseErrorText(4, std::string("Unsupported extended notification object. Type: ") + object->ClassName());
}

// Runs once per completed payload. Decoding comes before the check for started notifications, so
// an unreadable payload is logged in hexadecimal even while notifications are off.
void TKolapiQPThread::DecodeExtendedNotification(const std::vector<std::uint8_t>& payload)
{
    std::unique_ptr<TRifTypeWrapper> object;
    try {
        TRifMemoryStream s(payload.data(), payload.size());
        // A read error is treated like a missing object: both leave the pointer null and end in
        // the log line below.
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
        const std::string report = BuildErrorReport(e);
        RaiseErrorText(4, std::string("Error processing extended notification (RifObj.ClassName=") +
                              object->ClassName() + "): " + e.what() + " BugReport: " + report);
    }
}

} // namespace kolapi
