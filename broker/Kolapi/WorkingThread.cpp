#include "broker/Kolapi/WorkingThread.h"

#include <cstdio>
#include <cstring>
#include <cxxabi.h>
#include <typeinfo>

#include "broker/Kolapi/KolapiErrors.h"
#include "broker/Kolapi/KolapiMemory.h"
#include "broker/Kolapi/RifLog.h"
#include "platform/widetext/Utf16.h"

namespace kolapi {

namespace {

void DebugOutput(const char* text) { std::fprintf(stderr, "%s\n", text); }

std::string TypeName(const std::type_info& t)
{
    int status = 0;
    char* d = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
    std::string n = status == 0 && d ? d : t.name();
    std::free(d);
    return n;
}

} // namespace

std::string BuildBugReport(const char* senderClass, const std::exception& error)
{
    std::string r = "Internal API\r\nKOLAPI version: Version not available\r\n\r\n";
    r += std::string("Class: ") + (senderClass ? senderClass : "") + "\r\n";
    r += "Object name: \r\n";
    r += "Type: " + TypeName(typeid(error)) + "\r\n";
    r += "Parent Form Class: \r\nParent Form Name: \r\n";
    r += "Global address: 00000000\r\nLocal address: 00000000\r\n\r\n";
    r += "AllocMemCount: " + std::to_string(KolapiNotedBlocks()) + "\r\nAllocMemSize: 0\r\n\r\n";
    r += std::string("Message: ") + error.what() + "\r\n\r\n";
    return r;
}

TKolapiBaseWorkingThread::TKolapiBaseWorkingThread(const TKolapiDeliveryTarget& eventTarget, TLogProc hostLog)
    : FEventTarget(eventTarget), FHostLog(hostLog)
{
}

TKolapiBaseWorkingThread::~TKolapiBaseWorkingThread()
{
    if (FThread.joinable())
        FThread.join();
}

bool TKolapiBaseWorkingThread::Start(std::chrono::milliseconds wait)
{
    FThread = std::thread([this] { Execute(); });
    std::unique_lock<std::mutex> l(FEventMutex);
    if (!FEventChanged.wait_for(l, wait, [&] { return FSignals > 0; }))
        return false;
    --FSignals;
    return true;
}

bool TKolapiBaseWorkingThread::Stop(std::chrono::milliseconds wait)
{
    if (!FThread.joinable())
        return false;
    if (!winmsg::PostMessage(Window(), winmsg::WM_QUIT, 0, 0))
        return false;
    std::unique_lock<std::mutex> l(FEventMutex);
    if (!FEventChanged.wait_for(l, wait, [&] { return FSignals > 0; }))
        return false;
    --FSignals;
    l.unlock();
    FThread.join();
    return true;
}

void TKolapiBaseWorkingThread::Signal()
{
    {
        std::lock_guard<std::mutex> l(FEventMutex);
        ++FSignals;
    }
    FEventChanged.notify_all();
}

void TKolapiBaseWorkingThread::Execute()
{
    FRunState = rsStarting;
    try {
        std::lock_guard<std::recursive_mutex> l(FLock);
        std::string error;
        FLogger = std::make_unique<TLoggerProxy>(error, FHostLog);
        if (!FHostLog)
            FLogger->StartLogger("Kolapi_");
    } catch (...) {
        DebugOutput("Kolapi base: Failed to create logger !!!");
    }
    try {
        std::lock_guard<std::recursive_mutex> l(FLock);
        // The quit request arrives as a message of this window (another
        // thread cannot post to this thread's queue itself).
        FWindow = winmsg::CreateWindow([this](winmsg::HWND, winmsg::UINT m, winmsg::WPARAM w, winmsg::LPARAM lp) {
            if (m == winmsg::WM_QUIT) {
                winmsg::PostQuitMessage(0);
                return winmsg::LRESULT(0);
            }
            return WndProc(m, w, lp);
        });
        CreateThreadObjects();
    } catch (...) {
        DebugOutput("KolapiBaseWorkingThread InitializeExecution failed");
    }
    // Running before the signal, so that no export sees "starting" after
    // the start has returned.
    FRunState = rsRunning;
    Signal();
    try {
        winmsg::MSG msg;
        while (winmsg::GetMessage(msg))
            winmsg::DispatchMessage(msg);
    } catch (const std::exception& e) {
        FRunState = rsLoopFailed;
        const std::string report = BuildBugReport("TKolapiBusinessThread", e);
        RaiseErrorText(1,
                       "KolapiMessageLoop failed. Exception ClassName: " + TypeName(typeid(e)) +
                           "; Message: " + e.what(),
                       report.c_str());
    }
    if (FRunState == rsRunning)
        FRunState = rsStopped;
    try {
        std::lock_guard<std::recursive_mutex> l(FLock);
        FreeThreadObjects();
        winmsg::DestroyWindow(FWindow);
    } catch (...) {
        DebugOutput("KolapiBaseWorkingThread FinalizeExecution failed");
    }
    try {
        std::lock_guard<std::recursive_mutex> l(FLock);
        FLogger.reset();
    } catch (...) {
        DebugOutput("Kolapi base: Failed to free logger !!!");
    }
    Signal();
}

void TKolapiBaseWorkingThread::Log(const std::string& text)
{
    std::lock_guard<std::recursive_mutex> l(FLock);
    if (FLogger)
        FLogger->Log(text);
}

void TKolapiBaseWorkingThread::PostEvent(std::int32_t kind, std::int32_t detail, const TKolapiEventRecord& record,
                                         const std::string* text)
{
    std::lock_guard<std::recursive_mutex> l(FLock);
    try {
        auto* r = static_cast<TKolapiEventRecord*>(KolapiAlloc(sizeof(TKolapiEventRecord)));
        *r = record;
        if (text)
            r->Text = NewTextBlock(widetext::fromUtf8(*text));
        TKolapiResultHeader* h = NewResultHeader();
        h->CallerTag = FEventTarget.Tag;
        h->Kind = kind;
        h->Detail = detail;
        h->RecordType = 1;
        h->Data = r;
        if (!winmsg::PostMessage(FEventTarget.Window, FEventTarget.Message, 0, reinterpret_cast<winmsg::LPARAM>(h)))
            ReleaseResult(h);
    } catch (...) {
        DebugOutput("TKolapiBaseWorkingThread.DoSystemNotify exception");
    }
}

void TKolapiBaseWorkingThread::RaiseError(std::int32_t type, std::int32_t code, const char* extra)
{
    Log("Kolapi error. Type: " + std::to_string(type) + "; Code: " + std::to_string(code));
    if (extra)
        Log(extra);
    PostEvent(type, code, TKolapiEventRecord{1, 0, 0, 0, nullptr}, nullptr);
}

void TKolapiBaseWorkingThread::RaiseErrorText(std::int32_t type, const std::string& text, const char* extra)
{
    Log("Kolapi error message. Type: " + std::to_string(type) + "; Text: " + text);
    if (extra)
        Log(extra);
    PostEvent(0, 0, TKolapiEventRecord{2, 0, 0, 0, nullptr}, &text);
}

void TKolapiBaseWorkingThread::LogText(const std::string& text)
{
    Log("Kolapi log message: " + text);
    PostEvent(0, 0, TKolapiEventRecord{0, 0, 0, 0, nullptr}, &text);
}

void TKolapiBaseWorkingThread::RaisePing(std::int32_t milliseconds)
{
    Log("Kolapi ping event: " + std::to_string(milliseconds));
    PostEvent(0, 0, TKolapiEventRecord{3, milliseconds, 0, 0, nullptr}, nullptr);
}

} // namespace kolapi
