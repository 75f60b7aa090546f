/*
 * Owns the worker pool and the queues through which a method travels. PostMethod puts a method in
 * the request queue, or in the held-back queue while a correlated one is queued or in progress;
 * workers get pointers to the request, in-progress and finished queues and take it from there.
 * WM_HTTP_METHOD_DONE makes the adapter look at the held-back methods again. Each queue has its
 * own lock and owns the methods in it, and a method taken out belongs to whoever took it. Workers
 * sleep on events that the request queue sets and resets under its lock.
 */
#include "broker/Kolapi/http/HttpAdapter.h"

#include <cerrno>
#include <cstdio>

#include "broker/Kolapi/http/HttpWorker.h"
#include "broker/Kolapi/flat/RifBuilders.h"
#include "broker/logger/LoggerProxy.h"

namespace kolapi {

namespace {
// Not owned: a logger must be replaced or set to null here before it is destroyed.
std::atomic<TLoggerProxy*> gTransportLogger{nullptr};
}

void SetTransportLogger(TLoggerProxy* logger) { gTransportLogger.store(logger); }
TLoggerProxy* GetTransportLogger() { return gTransportLogger.load(); }

void TransportLog(const std::string& text)
{
    // Loaded once into a local, so a change by another thread between the test and the call cannot
    // turn it null.
    if (TLoggerProxy* logger = gTransportLogger.load()) {
        logger->Log(text);
        return;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
}

// Without a logger the data is dropped, while TransportLog falls back to stderr.
void TransportLogStream(const void* data, std::size_t size)
{
    if (TLoggerProxy* logger = gTransportLogger.load())
        logger->LogStream(data, size);
}

// --- queues ---

TMethodQueue::~TMethodQueue() { TMethodQueue::Clear(); }

std::int32_t TMethodQueue::AddMethod(TRifMethod* method)
{
    FItems.push_back(method);
    return static_cast<std::int32_t>(FItems.size() - 1);
}

// Returns the caller's `result` on success, not the position AddMethod reports. If adding throws,
// the method is marked stFailed and the answer is -2.
std::int32_t TMethodQueue::Push(TRifMethod* method, std::int32_t state, std::int32_t result)
{
    wyv::LockGuard g(FLock);
    try {
        AddMethod(method);
        // Set while the lock is still held, so a worker cannot extract the method first and have
        // its newer state overwritten. State 0 means leave it unchanged.
        if (state != 0)
            method->State = state;
        return result;
    } catch (...) {
        method->State = TRifMethod::stFailed;
        return -2;
    }
}

bool TMethodQueue::ContainsCorrelated(const TRifMethod* method) const
{
    wyv::LockGuard g(FLock);
    for (const TRifMethod* m : FItems)
        if (m != method && m->Correlates(method))
            return true;
    return false;
}

void TMethodQueue::RemoveMethod(TRifMethod* method)
{
    wyv::LockGuard g(FLock);
    FItems.erase(std::remove(FItems.begin(), FItems.end(), method), FItems.end());
}

// Hands ownership to the caller; null when the id is not in this queue, for instance because it
// was already taken.
TRifMethod* TMethodQueue::ExtractById(std::int32_t callId)
{
    wyv::LockGuard g(FLock);
    for (auto it = FItems.begin(); it != FItems.end(); ++it)
        if ((*it)->Id == callId) {
            TRifMethod* m = *it;
            FItems.erase(it);
            return m;
        }
    return nullptr;
}

void TMethodQueue::Clear()
{
    std::vector<TRifMethod*> items;
    {
        wyv::LockGuard g(FLock);
        // The list is emptied under the lock but the methods are deleted outside it, so their
        // destructors never run with the queue locked.
        items.swap(FItems);
    }
    for (TRifMethod* m : items)
        delete m;
}

std::size_t TMethodQueue::Count() const
{
    wyv::LockGuard g(FLock);
    return FItems.size();
}

// A snapshot: by the time an id is used its method may be gone, so callers must expect ExtractById
// to return null.
std::vector<std::int32_t> TMethodQueue::Ids() const
{
    wyv::LockGuard g(FLock);
    std::vector<std::int32_t> ids;
    for (const TRifMethod* m : FItems)
        ids.push_back(m->Id);
    return ids;
}

// Queue 0 is a wildcard on both sides: a worker on 0 takes everything, a method on 0 goes to any
// worker. Otherwise 1 serves 1 but not 2.
bool WorkerServes(std::int32_t workerQueue, std::int32_t methodQueue)
{
    return workerQueue == 0 || methodQueue == 0 || workerQueue == methodQueue;
}

// Called by Push with the lock held. Keeps the list in descending priority and first come, first
// served among equals: adding priority 1 to 2, 1, 1, 0 puts it at index 3, behind the other ones.
std::int32_t TRequestQueue::AddMethod(TRifMethod* method)
{
    auto it = FItems.begin();
    while (it != FItems.end() && (*it)->Priority >= method->Priority)
        ++it;
    it = FItems.insert(it, method);
    if (Workers)
        Workers->WakeWorkers(method->QueueId);
    return static_cast<std::int32_t>(it - FItems.begin());
}

TRifMethod* TRequestQueue::ExtractForQueue(std::int32_t queueId, TSyncEvent& wakeEvent)
{
    wyv::LockGuard g(FLock);
    TRifMethod* found = nullptr;
    // The list is ordered by priority, so the first method this worker may serve is also its most
    // urgent.
    for (auto it = FItems.begin(); it != FItems.end(); ++it)
        if (WorkerServes(queueId, (*it)->QueueId)) {
            found = *it;
            FItems.erase(it);
            break;
        }
    bool more = false;
    for (const TRifMethod* m : FItems)
        if (WorkerServes(queueId, m->QueueId)) {
            more = true;
            break;
        }
    // The event stays set while work for this worker remains. Resetting it under the lock matters:
    // AddMethod sets it under the same lock, so a method pushed at this moment cannot lose its
    // wake-up.
    if (!more)
        wakeEvent.Reset();
    return found;
}

// Needed after a start, since methods posted before the workers existed had nobody to wake.
void TRequestQueue::WakeAllIfPending()
{
    wyv::LockGuard g(FLock);
    if (!FItems.empty() && Workers)
        for (auto& w : Workers->Items)
            w->WakeEvent->Set();
}

// Wakes every worker that could serve the queue, though one method satisfies only one of them; the
// others get null from ExtractForQueue, which also resets their event.
void THttpWorkerThreadDataList::WakeWorkers(std::int32_t queueId)
{
    for (auto& w : Items)
        if (queueId == 0 || w->QueueId == 0 || w->QueueId == queueId)
            w->WakeEvent->Set();
}

// --- adapter ---

THttpAdapter::THttpAdapter()
{
    Window = winmsg::CreateWindow(
        [this](winmsg::HWND h, winmsg::UINT m, winmsg::WPARAM w, winmsg::LPARAM l) { return WndProc(h, m, w, l); });
    CheckTimer = std::make_unique<wyv::platform::CThreadTimer>([this] { OnCheckTimer(); }, HttpCheckIntervalMs);
}

THttpAdapter::~THttpAdapter()
{
    // Workers hold plain pointers to the stop event, the cookie manager and the queues, and post
    // to the window, so the threads must have ended before any of these goes.
    StopThreads();
    CheckTimer.reset();
    StopEvent.reset();
    RequestQueue.Clear();
    FinishedQueue.Clear();
    InProgressQueue.Clear();
    HeldBackQueue.Clear();
    winmsg::DestroyWindow(Window);
}

std::int32_t THttpAdapter::PostMethod(TRifMethod* method)
{
    if (!method)
        return -2;
    method->Id = ++MethodCounter;
    // A method correlated with one waiting or running must not overtake it or run beside it, so it
    // is held until WM_HTTP_METHOD_DONE prompts a new check.
    if (RequestQueue.ContainsCorrelated(method) || InProgressQueue.ContainsCorrelated(method))
        return HeldBackQueue.Push(method, TRifMethod::stHeld, method->Id);
    // Set before the push, because AddMethod wakes workers through this pointer.
    RequestQueue.Workers = &Workers;
    return RequestQueue.Push(method, TRifMethod::stQueued, method->Id);
}

void THttpAdapter::ReleaseHeldBack()
{
    // Only this thread changes the held-back queue. A released method counts
    // for those behind it (it is in the request queue by then).
    for (std::int32_t id : HeldBackQueue.Ids()) {
        // Each id is taken out and, if still blocked, appended again, which keeps the order. With
        // 4, 5, 6 held and only 5 free, the queue goes 5 6 4, then 6 4, then 4 6. State 0 in the
        // push leaves the method stHeld.
        TRifMethod* m = HeldBackQueue.ExtractById(id);
        if (!m)
            continue;
        if (RequestQueue.ContainsCorrelated(m) || InProgressQueue.ContainsCorrelated(m)) {
            // Back in its place: rebuild the order below.
            HeldBackQueue.Push(m, 0, 0);
            continue;
        }
        RequestQueue.Workers = &Workers;
        RequestQueue.Push(m, TRifMethod::stQueued, m->Id);
    }
}

winmsg::LRESULT THttpAdapter::WndProc(winmsg::HWND, winmsg::UINT msg, winmsg::WPARAM, winmsg::LPARAM)
{
    if (msg == WM_HTTP_METHOD_DONE)
        ReleaseHeldBack();
    return 0;
}

void THttpAdapter::OnCheckTimer()
{
    for (auto& w : Workers.Items)
        w->CheckEvent->Set();
}

bool THttpAdapter::CreateWorker(std::int32_t queueId)
{
    std::unique_ptr<THttpWorkerThread> thread;
    try {
        thread = std::make_unique<THttpWorkerThread>();
    } catch (...) {
        // A failed creation also ends the workers already running, so the pool is never left half
        // started.
        StopThreads();
        TransportLog("Can not create Http working thread");
        return false;
    }
    THttpClientSettings client;
    client.ProxyServer = ProxyServer;
    client.ProxyPort = ProxyPort;
    client.ProxyUser = ProxyUser;
    client.ProxyPassword = ProxyPassword;
    client.CaFile = Settings.CaFile;
    client.ConnectTimeoutMs = Settings.ConnectTimeoutMs;
    client.ReadTimeoutMs = Settings.ReadTimeoutMs;
    const bool replay = !Settings.ReplayUrl.empty();
    if (replay)
        client.Port = Settings.ReplayPort;
    // A replay address takes the place of the normal one for the whole worker; the port is
    // overridden only in that case.
    thread->SetParams(replay ? Settings.ReplayUrl : Url, client, &CookieManager, StopEvent.get(), &RequestQueue,
                      &FinishedQueue, &InProgressQueue, Window, queueId);
    auto data = std::make_unique<THttpWorkerThreadData>();
    // The events are members of the heap-allocated thread, so these pointers stay valid when its
    // unique_ptr is moved.
    data->WakeEvent = &thread->WakeEvent;
    data->CheckEvent = &thread->CheckEvent;
    data->QueueId = queueId;
    data->Thread = std::move(thread);
    THttpWorkerThread* t = data->Thread.get();
    {
        // Workers are added under the request queue's lock's reach: wake-ups
        // walk this list only from this thread or inside Push on it.
        Workers.Items.push_back(std::move(data));
    }
    // Resumed only once it is in the list, so wake-ups and StopThreads can already reach it when
    // it starts to run.
    t->Resume();
    return true;
}

bool THttpAdapter::StartThreads(int count, const std::vector<std::int32_t>& queueIds)
{
    try {
        // Replaces the event that earlier workers point to, so a restart requires StopThreads
        // first.
        StopEvent = std::make_unique<TSyncEvent>(GenerateUniqueName());
    } catch (...) {
        TransportLog("System error: " + std::to_string(errno));
        return false;
    }
    for (int i = 0; i < count; ++i)
        if (!CreateWorker(i < static_cast<int>(queueIds.size()) ? queueIds[i] : 0))
            return false;
    RequestQueue.Workers = &Workers;
    RequestQueue.WakeAllIfPending();
    CheckTimer->setInterval(HttpCheckIntervalMs);
    CheckTimer->setEnabled(true);
    return true;
}

std::vector<std::int32_t> THttpAdapter::CurrentMethodIds() const
{
    std::vector<std::int32_t> ids;
    for (const auto& w : Workers.Items)
        ids.push_back(w->Thread->CurrentMethodId.load());
    return ids;
}

// Escalates in three steps: the stop event, then closing sockets to release blocked reads, then
// Terminate. Queued, held-back and finished methods survive, so a later StartThreads resumes the
// pending ones.
bool THttpAdapter::StopThreads()
{
    TransportLog(" --- THttpAdapter.StopThreads - start --- ");
    for (std::size_t i = 0; i < Workers.Items.size(); ++i)
        TransportLog("Thread#" + std::to_string(i) +
                     " - MethodId=" + std::to_string(Workers.Items[i]->Thread->CurrentMethodId.load()));
    if (CheckTimer)
        CheckTimer->setEnabled(false);
    if (StopEvent)
        StopEvent->Set();
    auto allEnded = [this](std::chrono::milliseconds t) {
        // One deadline is shared by the whole pool: if the first worker takes 700 ms, the rest
        // have 300 ms between them. Once it has passed, each remaining worker is still polled with
        // a wait of zero.
        const auto deadline = std::chrono::steady_clock::now() + t;
        for (auto& w : Workers.Items) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (!w->Thread->WaitFor(std::max(left, std::chrono::milliseconds(0))))
                return false;
        }
        return true;
    };
    if (!allEnded(std::chrono::milliseconds(1000))) {
        TransportLog("Can not safely stop http threads. Shutting down sockets...");
        for (auto& w : Workers.Items)
            if (w->Thread->HasSocket())
                w->Thread->ShutdownSocket();
        if (!allEnded(std::chrono::milliseconds(1000))) {
            TransportLog("Can not safely stop http threads. Trying to terminate...");
            for (auto& w : Workers.Items)
                w->Thread->Terminate();
        }
    }
    // Destroying a worker joins its thread.
    Workers.Items.clear();
    // Only after the join, since until then a worker may still be using its method.
    InProgressQueue.Clear();
    TransportLog(" --- THttpAdapter.StopThreads - end --- ");
    return true;
}

// Deletes the methods at every stage, those in progress included, so no pointer to a posted method
// may be used afterwards.
void THttpAdapter::ClearQueues()
{
    HeldBackQueue.Clear();
    RequestQueue.Clear();
    FinishedQueue.Clear();
    InProgressQueue.Clear();
}

} // namespace kolapi
