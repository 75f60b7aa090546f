/*
 * Runs one worker thread around a message window and reports back by posting result headers. Start
 * returns once Execute has finished its setup; after that, posted messages reach the derived
 * class's WndProc until Stop posts the quit request and joins the thread. The reporting methods
 * queue a log line and post an event under one hold of FLock, so both keep the same order, then
 * write the queued lines after letting go of it.
 */
#include "broker/Kolapi/engine/KolapiBaseWorker.h"

#include <cstdio>
#include <cstring>
#include <typeinfo>

#include "broker/Kolapi/engine/ExceptionHook.h"
#include "broker/Kolapi/flat/FlatRecords.h"
#include "broker/Kolapi/flat/KolapiErrors.h"
#include "broker/Kolapi/flat/KolapiMemory.h"
#include "platform/stacktrace/StackTrace.h"
#include "platform/widetext/Utf16.h"
#include "broker/logger/LoggerProxy.h"

namespace kolapi {

namespace {

// Asks the worker's loop to end (WM_QUIT can only be posted by the thread itself).
constexpr winmsg::UINT WM_KOLAPI_QUIT = winmsg::WM_USER + 0x7F0;

std::string Format2(const char* pattern, long a, long b)
{
    char line[256];
    std::snprintf(line, sizeof line, pattern, a, b);
    return line;
}

} // namespace

// Takes over data whether or not it succeeds: if no header can be made or the post fails, the
// record is released here, so the caller must not touch it after the call. Once posted, the header
// belongs to the receiver.
bool PostResultHeader(const TDeliveryTarget& target, std::int32_t kind, std::int32_t detail, std::int32_t recordType,
                      void* data, std::int32_t callId)
{
    TKolapiResultHeader* h = nullptr;
    try {
        h = NewResultHeader();
    } catch (...) {
        KolapiReleaseRecord(recordType, data);
        return false;
    }
    h->Kind = kind;
    h->Detail = detail;
    h->CallId = callId;
    h->RecordType = recordType;
    h->Data = data;
    h->CallerTag = static_cast<std::uint32_t>(target.Tag);
    if (!winmsg::PostMessage(target.Window, target.Message, 0, reinterpret_cast<winmsg::LPARAM>(h))) {
        // Nobody will give it back: free it here.
        ReleaseResult(h);
        return false;
    }
    return true;
}

TKolapiBaseWorkingThread::TKolapiBaseWorkingThread(const TDeliveryTarget& eventTarget, TLogProc hostLog)
    : FEventTarget(eventTarget), FHostLog(hostLog)
{
}

// The derived part is already gone when this runs, so a class overriding WndProc or
// FreeThreadObjects must call Stop in its own destructor; Stop then does nothing here.
TKolapiBaseWorkingThread::~TKolapiBaseWorkingThread() { Stop(); }

void TKolapiBaseWorkingThread::Start()
{
    if (FThread.joinable())
        return;
    // Execute sets the event again as it ends, so it is still set after a Stop; without this reset
    // a second Start would return before setup.
    FStartEvent.Reset();
    FThread = std::thread([this] { Execute(); });
    WaitAnyEvent({&FStartEvent}, std::chrono::milliseconds(-1));
    FStartEvent.Reset();
}

// Must not be called on the worker thread, which cannot join itself, nor with FLock held, since
// Execute needs that lock to finish.
void TKolapiBaseWorkingThread::Stop()
{
    if (!FThread.joinable())
        return;
    winmsg::PostMessage(FWindow.load(), WM_KOLAPI_QUIT, 0, 0);
    FThread.join();
}

void TKolapiBaseWorkingThread::Execute()
{
    // Processor faults in this thread's handlers become EKolapiFault.
    GuardKolapiThread();
    FRunState = rsStarting;
    {
        wyv::RecursiveLockGuard g(FLock);
        try {
            std::string error;
            FLogger = std::make_unique<TLoggerProxy>(error, FHostLog);
            if (!FHostLog)
                FLogger->StartLogger("Kolapi_");
        } catch (...) {
            std::fprintf(stderr, "Kolapi base: Failed to create logger !!!\n");
        }
        // With the logger's library, if it loaded one.
        RefreshKolapiModules();
        try {
            FWindow = winmsg::CreateWindow([this](winmsg::HWND, winmsg::UINT m, winmsg::WPARAM w, winmsg::LPARAM l) {
                if (m == WM_KOLAPI_QUIT) {
                    winmsg::PostQuitMessage(0);
                    return winmsg::LRESULT(0);
                }
                return WndProc(m, w, l);
            });
            CreateThreadObjects();
        } catch (...) {
            std::fprintf(stderr, "KolapiBaseWorkingThread InitializeExecution failed\n");
        }
    }
    FRunState = rsRunning;
    // Set even after a failed setup, as Start would otherwise keep waiting.
    FStartEvent.Set();
    winmsg::MSG msg;
    // The try surrounds the whole loop, so an exception escaping a handler ends message processing
    // for good; rsLoopFailed stays as the run state because the check below changes only
    // rsRunning.
    try {
        while (winmsg::GetMessage(msg))
            winmsg::DispatchMessage(msg);
    } catch (const std::exception& e) {
        if (const auto* fault = dynamic_cast<const EKolapiFault*>(&e))
            LogKolapiFault(*fault);
        FRunState = rsLoopFailed;
        const std::string report = BuildErrorReport(e);
        char text[512];
        std::snprintf(text, sizeof text, "KolapiMessageLoop failed. Exception ClassName: %s; Message: %s",
                      wyv::platform::demangle(typeid(e).name()).c_str(), e.what());
        RaiseErrorText(1, text, &report);
    }
    if (FRunState == rsRunning)
        FRunState = rsStopped;
    {
        wyv::RecursiveUniqueLock g(FLock);
        try {
            FreeThreadObjects();
            winmsg::DestroyWindow(FWindow.load());
        } catch (...) {
            std::fprintf(stderr, "KolapiBaseWorkingThread FinalizeExecution failed\n");
        }
        try {
            // A line another thread is writing still needs the logger.
            while (FWritingLines)
                FLinesWritten.wait(g.native());
            FPendingLines.clear();
            FLogger.reset();
        } catch (...) {
            std::fprintf(stderr, "Kolapi base: Failed to free logger !!!\n");
        }
    }
    FStartEvent.Set();
}

std::string TKolapiBaseWorkingThread::BuildErrorReport(const std::exception& error) const
{
    return BuildBugReport(wyv::platform::demangle(typeid(*this).name()), error);
}

// Failures are printed and swallowed, so reporting does not throw into the caller. The record is
// freed here only if its text block cannot be made; after that PostResultHeader takes it over.
void TKolapiBaseWorkingThread::PostEvent(std::int32_t kind, std::int32_t headerKind, std::int32_t headerDetail,
                                         std::int32_t value1, const std::string* text)
{
    wyv::RecursiveLockGuard g(FLock);
    try {
        auto* rec = static_cast<TKolapiLibraryEvent*>(KolapiAlloc(sizeof(TKolapiLibraryEvent)));
        rec->Kind = kind;
        rec->Value1 = value1;
        if (text) {
            try {
                rec->Data = NewTextBlock(widetext::fromUtf8(*text));
            } catch (...) {
                KolapiFree(rec);
                throw;
            }
        }
        PostResultHeader(FEventTarget, headerKind, headerDetail, LibraryEventRecordType, rec, 0);
    } catch (...) {
        std::fprintf(stderr, "TKolapiBaseWorkingThread.DoSystemNotify exception\n");
    }
}

// The caller holds FLock. Without a logger the line is dropped, while its event is still posted.
void TKolapiBaseWorkingThread::QueueLine(std::string line)
{
    if (FLogger)
        FPendingLines.push_back(std::move(line));
}

void TKolapiBaseWorkingThread::WriteLines()
{
    wyv::RecursiveUniqueLock g(FLock);
    // One thread writes at a time. If B queues a line while A is writing, B returns here and A's
    // loop finds that line, since A checks the queue again under the lock. A log callback that
    // logs something itself also returns here instead of recursing.
    if (FWritingLines)
        return;
    FWritingLines = true;
    while (!FPendingLines.empty()) {
        const std::string line = std::move(FPendingLines.front());
        FPendingLines.pop_front();
        // The logger goes only once no line is being written (Execute).
        TLoggerProxy* logger = FLogger.get();
        // The reporting methods close their own lock scope before calling, or this would release
        // just one level of the recursive lock.
        g.unlock();
        if (logger)
            logger->Log(line);
        g.lock();
    }
    FWritingLines = false;
    FLinesWritten.notify_all();
}

// Type and code travel in the result header as Kind and Detail; extra is logged but not posted.
void TKolapiBaseWorkingThread::RaiseError(std::int32_t type, std::int32_t code, const std::string* extra)
{
    {
        wyv::RecursiveLockGuard g(FLock);
        QueueLine(Format2("Kolapi error. Type: %ld; Code: %ld", type, code));
        if (extra)
            QueueLine(*extra);
        PostEvent(1, type, code, 0, nullptr);
    }
    WriteLines();
}

void TKolapiBaseWorkingThread::RaiseErrorText(std::int32_t type, const std::string& text, const std::string* extra)
{
    {
        wyv::RecursiveLockGuard g(FLock);
        QueueLine("Kolapi error message. Type: " + std::to_string(type) + "; Text: " + text);
        if (extra)
            QueueLine(*extra);
        // The type reaches only the log line; the event has kind 2 and the text.
        PostEvent(2, 0, 0, 0, &text);
    }
    WriteLines();
}

void TKolapiBaseWorkingThread::LogText(const std::string& text)
{
    {
        wyv::RecursiveLockGuard g(FLock);
        QueueLine("Kolapi log message: " + text);
        PostEvent(0, 0, 0, 0, &text);
    }
    WriteLines();
}

void TKolapiBaseWorkingThread::RaisePing(std::int32_t milliseconds)
{
    {
        wyv::RecursiveLockGuard g(FLock);
        QueueLine("Kolapi ping event: " + std::to_string(milliseconds));
        // The time travels in Value1, with no text block.
        PostEvent(3, 0, 0, milliseconds, nullptr);
    }
    WriteLines();
}

} // namespace kolapi
