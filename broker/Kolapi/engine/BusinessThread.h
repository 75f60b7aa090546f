// The business thread: the single worker of the library. Exports queue
// business calls here from the host's threads; the thread sends them through
// the communicator and posts each result to the caller's window.
//
// The connection (communicator, session values, connection state) belongs
// to the connectivity layer below.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "broker/Kolapi/engine/BusinessCall.h"
#include "broker/Kolapi/engine/QuoteProcessing.h"
#include "broker/Kolapi/engine/TableCall.h"

namespace kolapi {

class TKolapiBusinessThread : public TKolapiQPThread {
public:
    using TKolapiQPThread::TKolapiQPThread;
    ~TKolapiBusinessThread() override;

    // Queues one call of the catalogue and posts 35777; the low 32 bits of
    // its call id. Raises when the host's arguments cannot be copied.
    std::int32_t Queue(const KolapiCallDesc& desc, const TDeliveryTarget& target, const KolapiRawArg* args);

    // Where the calls go instead of the communicator (tests script answers
    // with it); none: the connectivity layer's communicator.
    void SetCallPort(TKolapiCallPort* port);
    std::size_t QueuedCalls();
    // Every call the communicator had taken is answered with kind 2, detail
    // 2 (its queues were cleared, those methods never finish).
    void CompleteDroppedCalls();

    // The objects of a PollEvents2 answer, in order, into quote and
    // notification processing.
    void DispatchPolledEvents(const TRifObjectArray& events);
    // A byte-array event as a 32-byte notification record.
    static void ByteArrayEventToRecord(const TRifTypeWrapper& event, TNotifyRecord& record);

protected:
    winmsg::LRESULT WndProc(winmsg::UINT msg, winmsg::WPARAM wParam, winmsg::LPARAM lParam) override;
    void CreateThreadObjects() override;
    void FreeThreadObjects() override;
    void OnQueuesCleared() override { CompleteDroppedCalls(); }

private:
    // The communicator as the calls see it.
    class TCommunicatorPort final : public TKolapiCallPort {
    public:
        explicit TCommunicatorPort(TKolapiBusinessThread& owner) : FOwner(owner) {}
        std::int32_t PostRequest(std::unique_ptr<TRifRequest> request, winmsg::HWND window,
                                 winmsg::UINT message) override;

    private:
        TKolapiBusinessThread& FOwner;
    };

    void RunPendingCalls();
    void CompleteCall(const TRifMethod* method);
    void CompleteCallById(std::int64_t callId);

    std::unique_ptr<TKolapiBusinessCallQueue> FQueue;
    TCommunicatorPort FPort{*this};
    TKolapiCallPort* FCallPort = nullptr;
};

} // namespace kolapi
