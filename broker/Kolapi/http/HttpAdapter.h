// The HTTP adapter: numbers the server methods the communicator posts, keeps
// them in queues (held back, waiting, in progress, finished) and runs the
// pool of HTTP workers that send them.
//
// Queue ids: a worker of queue 0 serves every method; a worker of queue q
// serves methods of queue q and of queue 0. Within the waiting queue a
// method goes behind every method of equal or higher priority. A method that
// correlates with one waiting or in progress is held back until that one is
// finished (message 1244 from the worker).
//
// Threads: the adapter, its window and its check timer belong to the thread
// that creates it (it must dispatch window messages); PostMethod, StartThreads,
// StopThreads and ClearQueues run there. Workers run on their own threads and
// touch the queues only through their locks.
//
// Ownership: from PostMethod until ExtractFinishedMethod a method belongs to
// the adapter; queues free what they hold when cleared or destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "broker/Kolapi/http/HttpClient.h"
#include "broker/Kolapi/flat/RifBuilders.h"
#include "broker/Kolapi/rif/RifEnvelope.h"
#include "broker/Kolapi/http/SyncEvent.h"
#include "platform/sync/Lockable.h"
#include "platform/threadtimer/ThreadTimer.h"
#include "platform/winmsg/WinMsg.h"

class TLoggerProxy;

namespace kolapi {

// Message a worker posts to the adapter window when a method is finished.
constexpr winmsg::UINT WM_HTTP_METHOD_DONE = 1244;
// Message a worker posts to the callback's NotifyWindow (wParam call id,
// lParam state).
constexpr winmsg::UINT WM_HTTP_COMPLETION = 1144;
// Interval of the connection check while workers run.
constexpr std::uint32_t HttpCheckIntervalMs = 20000;

// GenerateUniqueName (26 characters naming events and client identifiers)
// lives with the request builders.

// The transport log: the logger the connectivity layer installs, else
// standard error. Any thread.
void SetTransportLogger(TLoggerProxy* logger);
TLoggerProxy* GetTransportLogger();
void TransportLog(const std::string& text);
// Raw bytes to the logger; nothing without one.
void TransportLogStream(const void* data, std::size_t size);

class THttpWorkerThread;
class THttpWorkerThreadDataList;

class TMethodQueue {
public:
    TMethodQueue() = default;
    virtual ~TMethodQueue();
    TMethodQueue(const TMethodQueue&) = delete;
    TMethodQueue& operator=(const TMethodQueue&) = delete;

    // Under the lock: AddMethod, then State := state when state is not 0.
    // When that raises: State 5 and -2 instead of result.
    std::int32_t Push(TRifMethod* method, std::int32_t state, std::int32_t result);
    bool ContainsCorrelated(const TRifMethod* method) const;
    void RemoveMethod(TRifMethod* method);
    // Removed from the queue; none when no method has that id.
    TRifMethod* ExtractById(std::int32_t callId);
    // Frees every method still held.
    virtual void Clear();
    std::size_t Count() const;
    // The methods' ids in queue order (for tests and logs).
    std::vector<std::int32_t> Ids() const;

protected:
    virtual std::int32_t AddMethod(TRifMethod* method) WYV_REQUIRES(FLock);
    mutable wyv::Mutex FLock;
    std::vector<TRifMethod*> FItems WYV_GUARDED_BY(FLock);
};

class TResponseMethodQueue : public TMethodQueue {};

class TRequestQueue : public TMethodQueue {
public:
    THttpWorkerThreadDataList* Workers = nullptr;
    // The first method (in queue order) a worker of that queue serves; resets
    // the wake event when no other such method remains.
    TRifMethod* ExtractForQueue(std::int32_t queueId, TSyncEvent& wakeEvent);
    void WakeAllIfPending();

protected:
    std::int32_t AddMethod(TRifMethod* method) override WYV_REQUIRES(FLock);
};

bool WorkerServes(std::int32_t workerQueue, std::int32_t methodQueue);

struct THttpWorkerThreadData {
    std::unique_ptr<THttpWorkerThread> Thread;
    TSyncEvent* WakeEvent = nullptr;
    TSyncEvent* CheckEvent = nullptr;
    std::int32_t QueueId = 0;
};

class THttpWorkerThreadDataList {
public:
    // Sets the wake event of every worker that serves that queue (all for 0).
    void WakeWorkers(std::int32_t queueId);
    std::vector<std::unique_ptr<THttpWorkerThreadData>> Items;
};

// Transport settings beyond URL and proxy: trusted roots, time-outs. Read
// when workers are created.
struct THttpTransportSettings {
    std::string CaFile;
    long ConnectTimeoutMs = 30000;
    long ReadTimeoutMs = 60000;
    // Replay: when not empty, every worker posts to this address (and port,
    // when not 0) instead of the front-end URL.
    std::string ReplayUrl;
    long ReplayPort = 0;
};

class THttpAdapter {
public:
    THttpAdapter();
    ~THttpAdapter();
    THttpAdapter(const THttpAdapter&) = delete;
    THttpAdapter& operator=(const THttpAdapter&) = delete;

    void SetUrl(const std::string& url) { Url = url; }
    // Creates count workers, worker i serving queueIds[i]. False when one could
    // not be made (the pool is stopped then). A client that cannot be built
    // raises to the caller.
    bool StartThreads(int count, const std::vector<std::int32_t>& queueIds);
    bool StopThreads();
    // Call id (1, 2, ...) or -2 (no method, or the push failed).
    std::int32_t PostMethod(TRifMethod* method);
    TRifMethod* ExtractFinishedMethod(std::int32_t callId) { return FinishedQueue.ExtractById(callId); }
    // Frees the methods of the held-back, waiting, finished and in-progress queues.
    void ClearQueues();
    int WorkerCount() const { return static_cast<int>(Workers.Items.size()); }
    // Server method id each worker is sending (0 when idle or after success).
    std::vector<std::int32_t> CurrentMethodIds() const;

    TMethodQueue HeldBackQueue;
    TRequestQueue RequestQueue;
    TMethodQueue InProgressQueue;
    TResponseMethodQueue FinishedQueue;
    std::int32_t MethodCounter = 0;
    std::unique_ptr<TSyncEvent> StopEvent;
    THttpWorkerThreadDataList Workers;
    std::string Url;
    THttpCookieStore CookieManager;
    std::string ProxyServer, ProxyPort, ProxyUser, ProxyPassword;
    THttpTransportSettings Settings;
    winmsg::HWND Window = 0;

private:
    winmsg::LRESULT WndProc(winmsg::HWND hwnd, winmsg::UINT msg, winmsg::WPARAM wParam, winmsg::LPARAM lParam);
    void ReleaseHeldBack();
    void OnCheckTimer();
    bool CreateWorker(std::int32_t queueId);

    std::unique_ptr<wyv::platform::CThreadTimer> CheckTimer;
};

} // namespace kolapi
