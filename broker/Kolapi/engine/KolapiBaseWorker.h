// The base of Kolapi's worker objects: a thread with a hidden window and a
// message loop, a lock, a start event, a logger, and the library events
// (result headers of record type 1 posted to the host's library-event
// target) through which the host learns of log lines, errors and pings.
//
// Library event record (20 bytes): kind (0 log text, 1 error, 2 error text,
// 3 ping), three 32-bit values, then a pointer (a text block for kinds 0
// and 2). Error events carry type and code in the header's Kind and Detail.
//
// Derived layers implement WndProc, CreateThreadObjects and
// FreeThreadObjects; they run on the worker thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "broker/Kolapi/flat/FlatRecords.h"
#include "broker/Kolapi/http/SyncEvent.h"
#include "broker/logger/LoggerLib.h"
#include "platform/sync/Lockable.h"
#include "platform/winmsg/WinMsg.h"

class TLoggerProxy;

namespace kolapi {

#pragma pack(push, 1)
struct TKolapiLibraryEvent {
    std::int32_t Kind;
    std::int32_t Value1;
    std::int32_t Value2;
    std::int32_t Value3;
    void* Data;
};
#pragma pack(pop)
static_assert(sizeof(TKolapiLibraryEvent) == 24);
constexpr std::int32_t LibraryEventRecordType = 1;

// Posts a new result header (kind, detail, record type, data, call id) to the
// target; frees header and data when the post fails. False then.
bool PostResultHeader(const TDeliveryTarget& target, std::int32_t kind, std::int32_t detail, std::int32_t recordType,
                      void* data, std::int32_t callId);

class TKolapiBaseWorkingThread {
public:
    enum RunState : std::int32_t { rsStarting = 0, rsRunning = 1, rsStopped = 2, rsLoopFailed = 3 };

    TKolapiBaseWorkingThread(const TDeliveryTarget& eventTarget, TLogProc hostLog);
    virtual ~TKolapiBaseWorkingThread();
    TKolapiBaseWorkingThread(const TKolapiBaseWorkingThread&) = delete;
    TKolapiBaseWorkingThread& operator=(const TKolapiBaseWorkingThread&) = delete;

    // Starts the thread and waits until its objects are made (the start event).
    void Start();
    // Posts the quit message and waits for the thread to end.
    void Stop();

    void Lock() WYV_ACQUIRE(FLock) { FLock.lock(); }
    void Unlock() WYV_RELEASE(FLock) { FLock.unlock(); }
    wyv::RecursiveMutex& Mutex() WYV_RETURN_CAPABILITY(FLock) { return FLock; }

    // These write to the logger after they let the lock go: the host's log
    // procedure may call an export, which takes the export lock and then
    // this one, while an export on another thread holds the export lock and
    // waits for this one. The lines keep the order they were logged in.
    void RaiseError(std::int32_t type, std::int32_t code, const std::string* extra = nullptr) WYV_EXCLUDES(FLock);
    void RaiseErrorText(std::int32_t type, const std::string& text, const std::string* extra = nullptr)
        WYV_EXCLUDES(FLock);
    void LogText(const std::string& text) WYV_EXCLUDES(FLock);
    void RaisePing(std::int32_t milliseconds) WYV_EXCLUDES(FLock);
    // The error report of an error caught by one of this worker's handlers
    // (BuildBugReport with this worker's class).
    std::string BuildErrorReport(const std::exception& error) const;

    winmsg::HWND ThreadWindow() const { return FWindow.load(); }
    TLoggerProxy* Logger() const { return FLogger.get(); }
    std::int32_t GetRunState() const { return FRunState.load(); }
    const TDeliveryTarget& EventTarget() const { return FEventTarget; }

protected:
    virtual winmsg::LRESULT WndProc(winmsg::UINT msg, winmsg::WPARAM wParam, winmsg::LPARAM lParam) = 0;
    virtual void CreateThreadObjects() = 0;
    virtual void FreeThreadObjects() = 0;

private:
    void Execute();
    void PostEvent(std::int32_t kind, std::int32_t headerKind, std::int32_t headerDetail, std::int32_t value2,
                   const std::string* text);
    void QueueLine(std::string line) WYV_REQUIRES(FLock);
    // Writes the queued lines, unless another thread is writing them.
    void WriteLines() WYV_EXCLUDES(FLock);

    // recursive: Execute holds it while the derived layers' CreateThreadObjects
    // and FreeThreadObjects take it again (TKolapiBusinessThread), and a line
    // logged there reaches the host's log procedure under it, which may call
    // an export that reads this worker (GetConnectionState, GetSentBytes).
    wyv::RecursiveMutex FLock;
    TDeliveryTarget FEventTarget;
    TLogProc FHostLog;
    std::unique_ptr<TLoggerProxy> FLogger;
    std::deque<std::string> FPendingLines WYV_GUARDED_BY(FLock);
    bool FWritingLines WYV_GUARDED_BY(FLock) = false;
    std::condition_variable_any FLinesWritten;
    std::atomic<winmsg::HWND> FWindow{0};
    std::atomic<std::int32_t> FRunState{rsStarting};
    TSyncEvent FStartEvent;
    std::thread FThread;
    std::atomic<std::uint32_t> FThreadId{0};
};

} // namespace kolapi
