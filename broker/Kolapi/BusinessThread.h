// The business thread: the single worker of the library. Exports queue
// business calls here from the host's threads; the thread sends them through
// the communicator and posts each result to the caller's window.
//
// The connection (communicator, session values, connection state) belongs
// to the connectivity layer; this layer reads it under the thread lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "broker/Kolapi/BusinessCall.h"
#include "broker/Kolapi/QuoteProcessing.h"
#include "broker/Kolapi/TableCall.h"

namespace kolapi {

class TKolapiBusinessThread : public TKolapiQPThread {
public:
    enum : std::int32_t { csNew = 0, csDisconnected = 1, csConnecting = 2, csConnected = 3, csFailed = 4 };

    TKolapiBusinessThread(const TKolapiDeliveryTarget& eventTarget, TLogProc hostLog, std::int32_t notifyFormat);
    ~TKolapiBusinessThread() override;

    // Queues one call of the catalogue and posts 35777; the low 32 bits of
    // its call id. Raises when the host's arguments cannot be copied.
    std::int32_t Queue(const KolapiCallDesc& desc, const TKolapiDeliveryTarget& target, const KolapiRawArg* args);

    // The connectivity layer's values.
    void SetCommunicator(TKolapiCallPort* communicator);
    void SetSession(const TKolapiSession& session);
    TKolapiSession Session();
    std::int32_t ConnectionState();
    void SetConnectionState(std::int32_t state);
    // After the communicator dropped its queues (a restart): every call it
    // had taken is answered with kind 2, detail 2. Runs on the thread.
    void CompleteDroppedCalls();
    std::size_t QueuedCalls();

    // The objects of a PollEvents2 answer, in order, into quote and
    // notification processing.
    void DispatchPolledEvents(const TRifObjectArray& events);
    // A byte-array event as a 32-byte notification record.
    static void ByteArrayEventToRecord(const TRifTypeWrapper& event, std::int32_t record[8]);

protected:
    winmsg::LRESULT WndProc(winmsg::UINT msg, winmsg::WPARAM wParam, winmsg::LPARAM lParam) override;
    void CreateThreadObjects() override;
    void FreeThreadObjects() override;

private:
    void RunPendingCalls();
    void CompleteCall(const TRifMethod* method);
    void CompleteCallById(std::int64_t callId);

    std::unique_ptr<TKolapiBusinessCallQueue> FQueue;
    TKolapiCallPort* FCommunicator = nullptr;
    TKolapiSession FSession;
    std::int32_t FConnectionState = csNew;
};

} // namespace kolapi
