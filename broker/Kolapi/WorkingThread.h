// The base of Kolapi's workers: a thread with a hidden window and a message
// loop, a lock, a start event (signalled when the worker is ready and again
// when it has finished), a logger, and the library events through which the
// host learns of log lines, errors and pings.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "broker/Kolapi/BusinessCall.h"
#include "tools/logger/LoggerProxy.h"

namespace kolapi {

#pragma pack(push, 1)
// The record of a library event (20 bytes with a 32-bit pointer).
struct TKolapiEventRecord {
    std::int32_t Kind; // 0 log text, 1 error, 2 error text, 3 ping
    std::int32_t Value1; // ping: the milliseconds
    std::int32_t Value2;
    std::int32_t Value3;
    void* Text; // log and error texts: NUL-terminated UTF-16
};
#pragma pack(pop)
static_assert(sizeof(TKolapiEventRecord) == 24 && offsetof(TKolapiEventRecord, Text) == 16);

class TKolapiBaseWorkingThread {
public:
    enum : std::int32_t { rsStarting = 0, rsRunning = 1, rsStopped = 2, rsLoopFailed = 3 };

    TKolapiBaseWorkingThread(const TKolapiDeliveryTarget& eventTarget, TLogProc hostLog);
    // Joins the thread; Stop must have ended it first.
    virtual ~TKolapiBaseWorkingThread();
    TKolapiBaseWorkingThread(const TKolapiBaseWorkingThread&) = delete;
    TKolapiBaseWorkingThread& operator=(const TKolapiBaseWorkingThread&) = delete;

    // Starts the thread and waits for its start event.
    bool Start(std::chrono::milliseconds wait);
    // Ends the message loop and waits for the thread's second signal.
    bool Stop(std::chrono::milliseconds wait);

    void Lock() { FLock.lock(); }
    void Unlock() { FLock.unlock(); }
    std::recursive_mutex& Mutex() { return FLock; }
    winmsg::HWND Window() const { return FWindow.load(); }
    std::int32_t RunState() const { return FRunState.load(); }
    TLoggerProxy* Logger() const { return FLogger.get(); }
    std::thread::id ThreadId() const { return FThread.get_id(); }

    void RaiseError(std::int32_t type, std::int32_t code, const char* extra = nullptr);
    void RaiseErrorText(std::int32_t type, const std::string& text, const char* extra = nullptr);
    void LogText(const std::string& text);
    void RaisePing(std::int32_t milliseconds);
    // A line to the logger only.
    void Log(const std::string& text);

protected:
    virtual winmsg::LRESULT WndProc(winmsg::UINT msg, winmsg::WPARAM wParam, winmsg::LPARAM lParam) = 0;
    virtual void CreateThreadObjects() = 0;
    virtual void FreeThreadObjects() = 0;

private:
    void Execute();
    void Signal();
    void PostEvent(std::int32_t headerKind, std::int32_t headerDetail, const TKolapiEventRecord& record,
                   const std::string* text);

    std::recursive_mutex FLock;
    TKolapiDeliveryTarget FEventTarget;
    TLogProc FHostLog;
    std::atomic<winmsg::HWND> FWindow{0};
    std::atomic<std::int32_t> FRunState{rsStarting};
    std::unique_ptr<TLoggerProxy> FLogger;
    std::mutex FEventMutex;
    std::condition_variable FEventChanged;
    int FSignals = 0; // start event: signals not yet taken by a wait
    std::thread FThread;
};

// The report every error handler builds: the header lines, the error's class
// and message, the stack trace.
std::string BuildBugReport(const char* senderClass, const std::exception& error);

} // namespace kolapi
