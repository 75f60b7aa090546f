// One HTTP worker of the adapter's pool: takes one method at a time from the
// waiting queue, POSTs its request body over its own kept-alive connection,
// reads the answer into the method's response and reports completion
// (1244 to the adapter window, 1144 to the callback's NotifyWindow).
//
// Attempts: up to five for an ordinary call, one for an issuing call; the
// answer buffer is emptied before each. A server that sends nothing for the
// read time-out fails the attempt. Outcome in the method: State 6 answered;
// State 5 with SendFailed 1 (transport), 2 (request not serialisable) or
// 3 (answer unreadable).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "broker/Kolapi/http/HttpAdapter.h"
#include "broker/Kolapi/http/HttpClient.h"
#include "broker/Kolapi/http/SyncEvent.h"
#include "platform/sync/Lockable.h"

namespace kolapi {

// Hook for the traffic recorder: called with the server method id, the
// answer bytes and the call's elapsed milliseconds after a successful read.
// Raising from it fails the method with SendFailed 3.
using TAnswerRecorder = void (*)(std::int32_t methodId, const std::uint8_t* data, std::size_t size,
                                 std::int64_t elapsedMs);
void SetAnswerRecorder(TAnswerRecorder recorder);

class THttpWorkerThread {
public:
    THttpWorkerThread();
    ~THttpWorkerThread();
    THttpWorkerThread(const THttpWorkerThread&) = delete;
    THttpWorkerThread& operator=(const THttpWorkerThread&) = delete;

    // Stores the values and builds the HTTP client (raises on failure).
    void SetParams(const std::string& url, const THttpClientSettings& client, THttpCookieStore* cookies,
                   TSyncEvent* stopEvent, TRequestQueue* requestQueue, TMethodQueue* finishedQueue,
                   TMethodQueue* inProgressQueue, winmsg::HWND adapterWindow, std::int32_t queueId);
    // Starts the thread (the loop); once.
    void Resume();
    // Waits for the thread to end; false when it has not ended in time.
    bool WaitFor(std::chrono::milliseconds timeout);
    // From another thread: ends the transfer in progress.
    void ShutdownSocket();
    bool HasSocket() const { return Http && Http->HasSocket(); }
    // From another thread: makes the transfer in progress, and any later
    // one, fail at once (the stand-in for forced termination).
    void Terminate();

    TSyncEvent WakeEvent;
    TSyncEvent CheckEvent;
    std::atomic<std::int32_t> CurrentMethodId{0};
    std::int32_t QueueId = 0;

private:
    void Execute();
    void ProcessNext();
    void ProcessHttpRequest(TRifMethod* method);
    double CallServer(TRifMethod* method, const std::string& body, std::vector<std::uint8_t>& answer);
    void CheckConnection();

    std::string Url;
    std::unique_ptr<THttpClient> Http;
    TSyncEvent* StopEvent = nullptr;
    TRequestQueue* RequestQueue = nullptr;
    TMethodQueue* FinishedQueue = nullptr;
    TMethodQueue* InProgressQueue = nullptr;
    winmsg::HWND AdapterWindow = 0;
    std::thread FThread;
    wyv::Mutex FEndLock;
    bool FEnded WYV_GUARDED_BY(FEndLock) = false;
    std::condition_variable FEndCv;
};

} // namespace kolapi
