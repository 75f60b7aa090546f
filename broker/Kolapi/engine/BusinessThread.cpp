/*
 * Runs business calls on a thread with a window: Queue stores a call and posts KM_RUN_PENDING, and
 * WndProc sends and completes calls as messages arrive. Once created, the queue is used only under
 * the recursive mutex and after a null test, because it is gone after FreeThreadObjects. Polled
 * events take a path of their own and become stream records or notification objects.
 */
#include "broker/Kolapi/engine/BusinessThread.h"

#include <cstring>

#include "broker/Kolapi/rif/RifUserTypes.h"

namespace kolapi {

TKolapiBusinessThread::~TKolapiBusinessThread() = default;

std::int32_t TKolapiBusinessThread::TCommunicatorPort::PostRequest(std::unique_ptr<TRifRequest> request,
                                                                   winmsg::HWND window, winmsg::UINT message)
{
    TClientCommunicator* c = FOwner.Communicator();
    // The request is still owned by the parameter here, so it is freed on return.
    if (!c)
        return -1;
    try {
        return c->PostRequest(request.release(), window, message);
    } catch (...) {
        return -2;
    }
}

void TKolapiBusinessThread::CreateThreadObjects()
{
    TKolapiConnectivityThread::CreateThreadObjects();
    // The queue keeps this handle for its completion and failure messages, so the window must
    // exist by now.
    FQueue = std::make_unique<TKolapiBusinessCallQueue>(ThreadWindow());
}

void TKolapiBusinessThread::FreeThreadObjects()
{
    {
        // Calls still queued or in flight are freed without a result.
        wyv::RecursiveLockGuard l(Mutex());
        // Messages handled after this find FQueue null and do nothing. The block ends the lock
        // before the base class frees its own objects.
        FQueue.reset();
    }
    TKolapiConnectivityThread::FreeThreadObjects();
}

std::int32_t TKolapiBusinessThread::Queue(const KolapiCallDesc& desc, const TDeliveryTarget& target,
                                          const KolapiRawArg* args)
{
    wyv::RecursiveLockGuard l(Mutex());
    if (!FQueue)
        throw std::logic_error("the business thread has no call queue");
    auto call = std::make_unique<TKolapiTableCall>(desc, target, args, TKolapiSession{OnlineId(), UserId()});
    // The callback holds a bare pointer to this object, so the call must not outlive it; ownership
    // by the queue sees to that.
    if (desc.Result == KolapiResultKind::Poll)
        call->OnPolled = [this](const TRifObjectArray& events) { DispatchPolledEvents(events); };
    // Stored before the message is posted, so RunPendingCalls is sure to find it. One message may
    // send several calls, and the later messages then find nothing queued.
    const std::int64_t id = FQueue->Add(std::move(call));
    winmsg::PostMessage(ThreadWindow(), KM_RUN_PENDING, 0, 0);
    return static_cast<std::int32_t>(id);
}

void TKolapiBusinessThread::SetCallPort(TKolapiCallPort* port)
{
    wyv::RecursiveLockGuard l(Mutex());
    // Not owned, so the port must outlive its use here; null goes back to FPort.
    FCallPort = port;
}

std::size_t TKolapiBusinessThread::QueuedCalls()
{
    wyv::RecursiveLockGuard l(Mutex());
    return FQueue ? FQueue->Size() : 0;
}

winmsg::LRESULT TKolapiBusinessThread::WndProc(winmsg::UINT msg, winmsg::WPARAM wParam, winmsg::LPARAM lParam)
{
    switch (msg) {
        case KM_RUN_PENDING: RunPendingCalls(); return 0;
        case KM_METHOD_DONE: CompleteCall(reinterpret_cast<const TRifMethod*>(lParam)); return 0;
        case KM_CALL_FAILED: CompleteCallById(static_cast<std::int32_t>(lParam)); return 0;
        default: return TKolapiQPThread::WndProc(msg, wParam, lParam);
    }
}

void TKolapiBusinessThread::RunPendingCalls()
{
    wyv::RecursiveLockGuard l(Mutex());
    if (FQueue)
        FQueue->RunPending(FCallPort ? FCallPort : &FPort);
}

void TKolapiBusinessThread::CompleteCall(const TRifMethod* method)
{
    if (!method)
        return;
    wyv::RecursiveLockGuard l(Mutex());
    if (!FQueue)
        return;
    // No match means the call was already taken out, for instance by CompleteDroppedCalls, and the
    // method is ignored.
    std::unique_ptr<TKolapiBusinessCall> call = FQueue->TakeByMethodId(static_cast<std::int64_t>(method->Id));
    if (call)
        DeliverResult(*call, method);
}

void TKolapiBusinessThread::CompleteCallById(std::int64_t callId)
{
    if (callId < 0)
        return;
    wyv::RecursiveLockGuard l(Mutex());
    if (!FQueue)
        return;
    std::unique_ptr<TKolapiBusinessCall> call = FQueue->TakeByCallId(callId);
    if (call)
        DeliverResult(*call, nullptr);
}

void TKolapiBusinessThread::CompleteDroppedCalls()
{
    wyv::RecursiveLockGuard l(Mutex());
    if (!FQueue)
        return;
    // Detail 2 is also what FillResultKind gives for a transport error, so the caller sees both
    // alike.
    for (auto& call : FQueue->TakeSent())
        DeliverFailure(*call, 2);
}

// Rebuilds a 32-byte stream record from the event: field 1 gives word 0, the bytes of field 2 fill
// words 1 to 7 in big-endian order. Items 0, 0, 1, 2 make word 1 equal to 258; 255, 255, 255, 254
// make it -2. Items past the 28th are ignored, missing or null ones count as 0.
void TKolapiBusinessThread::ByteArrayEventToRecord(const TRifTypeWrapper& event, TNotifyRecord& out)
{
    std::int32_t* record = out.Words;
    std::memset(record, 0, 32);
    const auto& e = static_cast<const TRifUserTypeWrapper&>(event);
    std::uint8_t bytes[32] = {};
    if (const auto* a = dynamic_cast<const TRifByteArray*>(e.Field(2)))
        for (int i = 0; i < a->GetCount() && i < 28; ++i)
            bytes[4 + i] = a->Item(i) ? a->Item(i)->Value : 0;
    for (std::size_t w = 0; w < 8; ++w)
        record[w] =
            static_cast<std::int32_t>(std::uint32_t(bytes[4 * w]) << 24 | std::uint32_t(bytes[4 * w + 1]) << 16 |
                                      std::uint32_t(bytes[4 * w + 2]) << 8 | bytes[4 * w + 3]);
    const auto* kind = dynamic_cast<const TRifInteger*>(e.Field(1));
    // Written after the loop, which sets word 0 to 0 from the four unused leading bytes.
    record[0] = kind ? kind->Value : 0;
}

void TKolapiBusinessThread::DispatchPolledEvents(const TRifObjectArray& events)
{
    for (int i = 0; i < events.GetCount(); ++i) {
        const TRifTypeWrapper* e = events.GetItem(i);
        // This test is what makes the unchecked cast in ByteArrayEventToRecord valid.
        if (e && e->Is(RifClass_TRifByteArrayEvent)) {
            TNotifyRecord record{};
            ByteArrayEventToRecord(*e, record);
            MarkStreamAlive();
            RouteNotifyRecord(record);
        } else {
            AddNotificationObject(e);
        }
    }
}

} // namespace kolapi
