// Business calls: one server operation started by an export, queued on the
// business thread, sent once through the communicator and answered by one
// result header posted to the caller's window.
//
// Messages of the business thread's window:
//   35777 run pending calls; 35778 a method finished (lParam the method, sent
//   by the communicator on the business thread); 35779 a call failed to start
//   (lParam its call id).
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "broker/Kolapi/flat/FlatRecords.h"
#include "broker/Kolapi/engine/KolapiBaseWorker.h"
#include "broker/Kolapi/rif/RifEnvelope.h"
#include "platform/winmsg/WinMsg.h"

namespace kolapi {

constexpr winmsg::UINT KM_RUN_PENDING = 35777;
constexpr winmsg::UINT KM_METHOD_DONE = 35778;
constexpr winmsg::UINT KM_CALL_FAILED = 35779;

// What the business calls need of the client communicator.
class TKolapiCallPort {
public:
    virtual ~TKolapiCallPort() = default;
    // Takes the request (queue and priority by its method) and, when the
    // method ends, sends `completionMessage` to `completionWindow` with
    // lParam = the method, on the thread that owns that window. Answers the
    // call id (>= 0), -1 without a transport, -2 when it cannot take it.
    virtual std::int32_t PostRequest(std::unique_ptr<TRifRequest> request, winmsg::HWND completionWindow,
                                     winmsg::UINT completionMessage) = 0;
};

class TKolapiBusinessCall {
public:
    enum : std::int32_t { csQueued = 0, csSent = 1, csCompleting = 2 };

    explicit TKolapiBusinessCall(const TDeliveryTarget& target);
    virtual ~TKolapiBusinessCall() = default;
    TKolapiBusinessCall(const TKolapiBusinessCall&) = delete;
    TKolapiBusinessCall& operator=(const TKolapiBusinessCall&) = delete;

    void SetState(std::int32_t state) { State = state; }
    // A new header for the finished method (nil: never sent). The base sets
    // kind and detail; a call adds its record when the method has no error.
    // Raises when a record cannot be built (the caller posts kind 2, detail 3).
    virtual TKolapiResultHeader* MakeResult(const TRifMethod* method);
    // Sends the call; false when it could not be handed over.
    virtual bool Invoke(TKolapiCallPort* communicator) = 0;

    std::int64_t CallId = 0;
    winmsg::UINT ResultMessage;
    winmsg::HWND ResultWindow;
    std::uint32_t CallerTag;
    std::int32_t State = csQueued;
    std::int64_t MethodId = -1;
    winmsg::HWND CompletionWindow = 0;
    winmsg::UINT CompletionMessage = KM_METHOD_DONE;
};

// The base result of a method: kind and detail by its outcome.
void FillResultKind(const TRifMethod* method, TKolapiResultHeader& header);
// Whether the method ended without transport, runtime or business error.
bool MethodSucceeded(const TRifMethod* method);

// The calls in order of queuing; the owner's lock guards every operation.
class TKolapiBusinessCallQueue {
public:
    explicit TKolapiBusinessCallQueue(winmsg::HWND threadWindow) : FThreadWindow(threadWindow) {}
    // Frees the calls still queued; nothing is posted for them.
    ~TKolapiBusinessCallQueue() { Clear(); }

    std::int64_t Add(std::unique_ptr<TKolapiBusinessCall> call);
    // Sends every call in state 0 once; a failed send posts 35779.
    void RunPending(TKolapiCallPort* communicator);
    std::unique_ptr<TKolapiBusinessCall> TakeByMethodId(std::int64_t methodId);
    std::unique_ptr<TKolapiBusinessCall> TakeByCallId(std::int64_t callId);
    // Calls sent whose methods the communicator will never finish (its queues
    // were cleared): taken out so that each still gets its answer.
    std::list<std::unique_ptr<TKolapiBusinessCall>> TakeSent();
    void Clear() { FCalls.clear(); }
    std::size_t Size() const { return FCalls.size(); }

private:
    std::list<std::unique_ptr<TKolapiBusinessCall>> FCalls;
    std::uint64_t FCounter = 0;
    winmsg::HWND FThreadWindow;
};

// Builds the call's header and posts it to the call's window. When the
// record cannot be built the header says kind 2, detail 3; when the post
// fails the header is freed. Never raises.
void DeliverResult(TKolapiBusinessCall& call, const TRifMethod* method);
// Posts kind 2 with the given detail and no record.
void DeliverFailure(TKolapiBusinessCall& call, std::int32_t detail);

} // namespace kolapi
