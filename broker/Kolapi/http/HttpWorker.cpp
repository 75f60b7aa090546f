/*
 * Runs one worker thread that takes methods from the waiting queue, posts them to the server and
 * hands them over finished. Execute waits on the wake, stop and check events; a wake leads to
 * ProcessNext, which keeps a method in the in-progress queue while ProcessHttpRequest serializes
 * it, calls the server and reads the answer. SetParams must come before Resume, and the queues and
 * stop event it is given must outlive the thread. A failed call shows in the method's State and
 * SendFailed.
 */
#include "broker/Kolapi/http/HttpWorker.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>

#include "broker/Kolapi/rif/RifLog.h"
#include "broker/Kolapi/rif/RifStream.h"

namespace kolapi {

namespace {

std::atomic<TAnswerRecorder> gRecorder{nullptr};

std::string ThreadId() { return std::to_string(static_cast<long>(::syscall(SYS_gettid))); }

std::int32_t ServerMethodId(const TRifMethod* m) { return m->Request ? m->Request->GetMethodId() : 0; }

void MethodLine(const TRifMethod* m, const std::string& text)
{
    if (m->Request)
        TransportLog("********** Tread " + ThreadId() + "; MethodId = " + std::to_string(ServerMethodId(m)) + "; " +
                     text);
}

std::string ClassOf(const std::exception& e)
{
    if (auto* h = dynamic_cast<const EHttpException*>(&e))
        return h->ClassName();
    if (dynamic_cast<const ERifException*>(&e))
        return "ERifException";
    return "Exception";
}

} // namespace

void SetAnswerRecorder(TAnswerRecorder recorder) { gRecorder.store(recorder); }

THttpWorkerThread::THttpWorkerThread() : WakeEvent(GenerateUniqueName()), CheckEvent(GenerateUniqueName()) {}

// Destroying a joinable std::thread ends the process, so the thread is stopped and joined first.
// The stop event is the one SetParams was given: any other worker sharing it leaves as well. The
// join waits for a call in progress; Terminate can shorten that.
THttpWorkerThread::~THttpWorkerThread()
{
    if (FThread.joinable()) {
        if (StopEvent)
            StopEvent->Set();
        FThread.join();
    }
}

void THttpWorkerThread::SetParams(const std::string& url, const THttpClientSettings& client, THttpCookieStore* cookies,
                                  TSyncEvent* stopEvent, TRequestQueue* requestQueue, TMethodQueue* finishedQueue,
                                  TMethodQueue* inProgressQueue, winmsg::HWND adapterWindow, std::int32_t queueId)
{
    Url = url;
    StopEvent = stopEvent;
    RequestQueue = requestQueue;
    FinishedQueue = finishedQueue;
    InProgressQueue = inProgressQueue;
    AdapterWindow = adapterWindow;
    QueueId = queueId;
    Http = std::make_unique<THttpClient>(client, cookies);
}

void THttpWorkerThread::Resume()
{
    FThread = std::thread([this] {
        Execute();
        wyv::LockGuard g(FEndLock);
        FEnded = true;
        FEndCv.notify_all();
    });
}

bool THttpWorkerThread::WaitFor(std::chrono::milliseconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    wyv::UniqueLock l(FEndLock);
    while (!FEnded)
        if (FEndCv.wait_until(l.native(), until) == std::cv_status::timeout)
            break;
    return FEnded || !FThread.joinable();
}

void THttpWorkerThread::ShutdownSocket()
{
    if (Http)
        Http->ShutdownSocket();
}

void THttpWorkerThread::Terminate()
{
    if (Http) {
        // Abort comes first: its flag stays set, so a retry that starts after the shutdown fails
        // too. The shutdown wakes a transfer blocked on the socket. The thread itself does not end
        // until the stop event is set.
        Http->Abort();
        Http->ShutdownSocket();
    }
}

void THttpWorkerThread::Execute()
{
    // Below the host's threads: one step under normal.
    [[maybe_unused]] const int niceness = ::nice(1);
    std::int32_t lastExitResult = -2;
    auto exitLine = [&](const std::string& text) {
        TransportLog(ThreadId() + text);
        lastExitResult = 0;
    };
    try {
        for (;;) {
            const int r = WaitAnyEvent({&WakeEvent, StopEvent, &CheckEvent}, std::chrono::milliseconds(-1));
            CheckEvent.Reset();
            if (r == 0) {
                // A wake can be reported while stop is set too; without this test another method
                // would be started during shutdown.
                if (StopEvent->IsSet()) {
                    exitLine(" exit event, will exit");
                    return;
                }
                // Handles at most one method per turn. ExtractForQueue leaves the wake event set
                // while more methods wait for this worker, so the next wait returns at once.
                ProcessNext();
            } else if (r == 1) {
                exitLine(" exit event, will exit");
                return;
            } else if (r == 2) {
                if (StopEvent->IsSet()) {
                    exitLine(" exit event, will exit");
                    return;
                }
                CheckConnection();
            } else {
                exitLine(" timeout exit");
                return;
            }
        }
    } catch (const std::exception& e) {
        // The handler is outside the loop, so an exception that gets here ends this worker.
        TransportLog(ThreadId() + " THttpWorkerThread.Execute exception: " + e.what() +
                     ". WriteLogMessageResult=" + std::to_string(lastExitResult));
    }
}

void THttpWorkerThread::ProcessNext()
{
    TRifMethod* method = RequestQueue->ExtractForQueue(QueueId, WakeEvent);
    if (!method)
        return;
    InProgressQueue->Push(method, TRifMethod::stSending, 0);
    ProcessHttpRequest(method);
    InProgressQueue->RemoveMethod(method);
    // Copied before the push into the finished queue: after it the adapter's thread may extract
    // and free the method.
    const std::int32_t id = method->Id;
    const std::int32_t state = method->State;
    const winmsg::HWND notify = method->CallBack ? method->CallBack->NotifyWindow : 0;
    FinishedQueue->Push(method, 0, 0);
    // From here on the method is the communicator's.
    winmsg::PostMessage(AdapterWindow, WM_HTTP_METHOD_DONE, static_cast<winmsg::WPARAM>(QueueId), 0);
    if (notify)
        winmsg::PostMessage(notify, WM_HTTP_COMPLETION, static_cast<winmsg::WPARAM>(id), state);
}

// SendFailed tells where a call failed: 2 in serializing, 1 in CallServer, 3 in reading the
// answer; 0 is success. A method without Request passes through with both State and SendFailed
// unchanged.
void THttpWorkerThread::ProcessHttpRequest(TRifMethod* method)
{
    const std::string idText = std::to_string(ServerMethodId(method));
    MethodLine(method, "ProcessHttpRequest start");
    TRifMemoryStream request;
    if (method->Request) {
        try {
            method->Request->Serialize(request);
            TransportLog(ThreadId() + " Request serialized; MethodId = " + idText);
        } catch (...) {
            TransportLog(ThreadId() + " Request.Serialize EXCEPTION ; MethodId = " + idText);
            method->SendFailed = 2;
            method->State = TRifMethod::stFailed;
            return;
        }
    }
    MethodLine(method, "ProcessHttpRequest serialized - now make call to server");
    std::vector<std::uint8_t> answer;
    const std::string body(reinterpret_cast<const char*>(request.Memory()), request.Size());
    const double elapsed = CallServer(method, body, answer);
    if (elapsed < 0)
        return;
    TRifMemoryStream stream(answer.data(), answer.size());
    try {
        stream.SetPosition(0);
        method->Response = std::make_unique<TRifResponse>();
        method->Response->Deserialize(stream);
        // The recorder gets only answers that could be read, on the worker's thread. A standard
        // exception it raises is caught below and marks the method failed like an unreadable
        // answer.
        if (TAnswerRecorder recorder = gRecorder.load())
            recorder(ServerMethodId(method), answer.data(), answer.size(),
                     static_cast<std::int64_t>(elapsed * 86400000.0));
    } catch (const std::exception& e) {
        TransportLog(ThreadId() + "Response.DeSerialize EXCEPTION; MethodId = " + idText);
        TransportLog("EXCEPTION: Class = " + ClassOf(e) + "; Message = " + e.what());
        TransportLogStream(answer.data(), answer.size());
        method->SendFailed = 3;
        method->State = TRifMethod::stFailed;
        return;
    }
    MethodLine(method, "ProcessHttpRequest deserialized");
}

double THttpWorkerThread::CallServer(TRifMethod* method, const std::string& body, std::vector<std::uint8_t>& answer)
{
    if (!method->Request)
        return -1.0;
    const auto start = std::chrono::steady_clock::now();
    const std::int32_t methodId = ServerMethodId(method);
    CurrentMethodId = methodId;
    bool done = false;
    // Up to five attempts, with no pause between them. If 0, 1 and 2 fail and 3 succeeds, State
    // goes from stFailed to stAnswered and SendFailed from 1 to 0.
    for (int attempt = 0; attempt < 5 && !done; ++attempt) {
        TransportLog("ThreadId = " + ThreadId() + "; MethodId = " + std::to_string(methodId) +
                     "; Attempt = " + std::to_string(attempt));
        try {
            Http->Post(Url, body.data(), body.size(), "application/octet-stream", answer);
            method->State = TRifMethod::stAnswered;
            method->SendFailed = 0;
            done = true;
        } catch (const std::exception& e) {
            const auto* protocol = dynamic_cast<const EHttpProtocolException*>(&e);
            if (protocol) {
                TransportLog("SERVER EXCEPTION:");
                TransportLog(protocol->Body);
            }
            TransportLog("ThreadId = " + ThreadId() + "; " +
                         (protocol ? "DoRequest HTTP EXCEPTION" : "DoRequest EXCEPTION") +
                         "; MethodId = " + std::to_string(methodId));
            TransportLog("EXCEPTION: Class = " + ClassOf(e) + "; Message = " + e.what());
            method->SendFailed = 1;
            method->State = TRifMethod::stFailed;
            // A transport failure already makes the client reconnect; an error status does not, so
            // this finds a server that closed the connection after such an answer.
            CheckConnection();
            // An issuing call is sent once: the server may have acted on it although no answer
            // came, and a second send could repeat the effect. The client refuses libcurl's own
            // resend for the same reason.
            if (method->IsIssuingCall() || StopEvent->IsSet())
                break;
        }
    }
    // CurrentMethodId keeps the failed method's id here; success sets it back to 0.
    if (!done)
        return -1.0;
    CurrentMethodId = 0;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    MethodLine(method, "process Request [" + std::to_string(ms) + "msec] on server done");
    // The time is a fraction of a day: 43200000 ms gives 0.5, which ProcessHttpRequest multiplies
    // back into milliseconds. It is never negative, so -1.0 can mark failure.
    return static_cast<double>(ms) / 86400000.0;
}

void THttpWorkerThread::CheckConnection()
{
    try {
        Http->CheckConnection();
    } catch (const std::exception& e) {
        TransportLog(ThreadId() + " EXCEPTION while close disconnected socket");
        TransportLog(std::string("EXCEPTION: Class = ") + ClassOf(e) + "; Message = " + e.what());
        TransportLog(ThreadId() + " disconnecting socket...");
        Http->ShutdownSocket();
        TransportLog(ThreadId() + " disconnecting socket...done");
    }
}

} // namespace kolapi
