/*
 * Runs a thread with its own message window and brings each answer of the internal API to a
 * handler there, then on to the host. Start creates the thread and waits for the window, Dispatch
 * picks the handler, and HandleResult checks the answer and releases it. Results reach the host
 * through DoNotify, which posts a heap block and gives up ownership. FLock guards the window
 * handle and the start and end flags, which other threads read. PostQuit followed by WaitEnd ends
 * the thread in order.
 */
#include "broker/Ostrapi/Worker.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "broker/Ostrapi/KolapiCaller.h"
#include "broker/Ostrapi/OstrapiLog.h"
#include "broker/Ostrapi/SessionSupport.h"
#include "broker/Ostrapi/ZdApiProxy.h"

namespace ostrapi {

namespace {

// Gives zeroed memory from calloc, because blocks passed to DoNotify are freed with std::free. No
// constructor runs, so T must be a plain record. Failure throws, and callers need no null check.
template <class T>
T* HeapNew()
{
    void* p = std::calloc(1, sizeof(T));
    if (p == nullptr)
        throw std::bad_alloc();
    return static_cast<T*>(p);
}

} // namespace

// Only stores its arguments; there is no thread and no window until Start is called.
TOstrapiBaseWorkingThread::TOstrapiBaseWorkingThread(TOstrapiContext& context, winmsg::UINT hostMessage,
                                                     winmsg::HWND hostWindow, std::u16string ownVersion,
                                                     std::u16string password, std::u16string login)
    : FContext(context), FHostMessage(hostMessage), FHostWindow(hostWindow), FLogin(std::move(login)),
      FPassword(std::move(password)), FOwnVersion(std::move(ownVersion))
{
}

TOstrapiBaseWorkingThread::~TOstrapiBaseWorkingThread()
{
    // A thread that is still joinable would end the program when its std::thread is destroyed, so
    // it is told to quit and awaited here, with no time limit.
    if (FThread.joinable()) {
        PostQuit();
        FThread.join();
    }
    std::free(FUserIdCell);
    wyv::LockGuard g(FPortfolioLock);
    FPortfolioCalls.clear();
}

// Returns true only if the window exists and the loop has not already ended. On a timeout the
// thread is left running, so a false result still calls for PostQuit and WaitEnd or the
// destructor.
bool TOstrapiBaseWorkingThread::Start(std::chrono::milliseconds timeout)
{
    FThread = std::thread([this] { Execute(); });
    const auto until = std::chrono::steady_clock::now() + timeout;
    wyv::UniqueLock lock(FLock);
    // The flags are tested again after each wakeup, as a condition variable may wake without
    // cause. The deadline is a fixed point in time, so such wakeups do not lengthen the wait.
    while (!FStarted && !FEnded)
        if (FEvent.wait_until(lock.native(), until) == std::cv_status::timeout)
            break;
    return FStarted && !FEnded;
}

// Returns false when there is no window, either before it is created or after the thread has
// removed it.
bool TOstrapiBaseWorkingThread::PostQuit()
{
    const winmsg::HWND w = Window();
    return w != 0 && winmsg::PostMessage(w, winmsg::WM_QUIT, 0, 0);
}

bool TOstrapiBaseWorkingThread::WaitEnd(std::chrono::milliseconds timeout)
{
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        wyv::UniqueLock lock(FLock);
        while (!FEnded)
            if (FEvent.wait_until(lock.native(), until) == std::cv_status::timeout)
                break;
        if (!FEnded)
            return false;
    }
    // The flag is set shortly before the thread function returns, so the join waits for the rest,
    // including its last use of FEvent. After a timeout the thread stays joinable and the call can
    // be repeated.
    if (FThread.joinable())
        FThread.join();
    return true;
}

winmsg::HWND TOstrapiBaseWorkingThread::Window() const
{
    wyv::LockGuard g(FLock);
    return FWindow;
}

void TOstrapiBaseWorkingThread::Execute()
{
    FExecutionState = 0;
    {
        // The window is created on this thread, whose loop serves it. Handle and flag change under
        // one lock, so whoever sees FStarted also finds a valid window.
        wyv::LockGuard g(FLock);
        FWindow = winmsg::CreateWindow(
            [this](winmsg::HWND h, winmsg::UINT m, winmsg::WPARAM w, winmsg::LPARAM l) { return WndProc(h, m, w, l); });
        FStarted = true;
    }
    FEvent.notify_all();
    FExecutionState = 1;
    bool terminated = false;
    while (!terminated) {
        winmsg::MSG msg;
        // The quit message is taken from the loop itself and does not reach WndProc. Messages
        // posted before it are handled first.
        if (!winmsg::GetMessage(msg) || msg.message == winmsg::WM_QUIT) {
            terminated = true;
            continue;
        }
        winmsg::DispatchMessage(msg);
    }
    FExecutionState = 2;
    // The data layer's views say their end to this window: they go while it
    // is there, on this thread, so that no handler of the worker is inside
    // the data layer meanwhile, and their last notification finds its window.
    DestroyResultSets();
    {
        // Destroying the window, clearing the handle and setting FEnded form one step under the
        // lock, so Window() does not return a handle that is already destroyed.
        wyv::LockGuard g(FLock);
        winmsg::DestroyWindow(FWindow);
        FWindow = 0;
        FEnded = true;
    }
    FEvent.notify_all();
}

winmsg::LRESULT TOstrapiBaseWorkingThread::WndProc(winmsg::HWND, winmsg::UINT msg, winmsg::WPARAM wParam,
                                                   winmsg::LPARAM lParam)
{
    // A handler that fails is reported and the worker goes on with the next
    // message (it would otherwise stop answering the session).
    try {
        Dispatch(msg, wParam, lParam);
    } catch (const std::exception& e) {
        const std::string text = std::string("OstrapiMessageLoop handler failed: ") + e.what();
        Log(FormatText("Ostrapi error message. Type: 1; Text: %s", text));
        DoError(1, 0, &text);
    } catch (...) {
        const std::string text = "OstrapiMessageLoop handler failed: unknown exception";
        Log(FormatText("Ostrapi error message. Type: 1; Text: %s", text));
        DoError(1, 0, &text);
    }
    return 0;
}

void TOstrapiBaseWorkingThread::Dispatch(winmsg::UINT msg, winmsg::WPARAM wParam, winmsg::LPARAM lParam)
{
    Log("WndProc: Msg.Msg=" + std::to_string(msg));
    // The cast applies to answers of the internal API. For wmRunOnWorker the same lParam is a
    // pointer to a function object, and h must not be used.
    auto* h = reinterpret_cast<kolapi::TKolapiResultHeader*>(lParam);
    switch (msg) {
#include "WorkerDispatch.inc"
        case wmRunOnWorker: (*reinterpret_cast<const std::function<void()>*>(lParam))(); break;
        default: break;
    }
}

// Runs work on the worker thread and waits for it. The result is false only if it did not run,
// because the window was absent or went away first. An exception from work is thrown again in the
// calling thread.
bool TOstrapiBaseWorkingThread::RunOnWorker(const std::function<void()>& work)
{
    // On the worker itself the work is called directly, without a detour through the window, and
    // its exceptions pass straight up.
    if (std::this_thread::get_id() == FThread.get_id()) {
        work();
        return true;
    }
    bool ran = false;
    std::exception_ptr error;
    // The function object lives on this stack and only its address is sent. That holds because
    // SendMessage returns after the handler is done; a posted message would find it gone.
    const std::function<void()> call = [&] {
        ran = true;
        try {
            work();
        } catch (...) {
            // Kept for the caller; otherwise WndProc would catch it and report it to the host as a
            // failed handler.
            error = std::current_exception();
        }
    };
    if (const winmsg::HWND window = Window(); window != 0)
        winmsg::SendMessage(window, wmRunOnWorker, 0, reinterpret_cast<winmsg::LPARAM>(&call));
    if (error)
        std::rethrow_exception(error);
    return ran;
}

void TOstrapiBaseWorkingThread::ReleaseHeader(kolapi::TKolapiResultHeader* h)
{
    if (h != nullptr && FContext.Kolapi != nullptr && FContext.Kolapi->ReleaseData != nullptr)
        FContext.Kolapi->ReleaseData(h);
}

// The common path for an answer: null, error, wrong record type, empty data, then work. Work runs
// only with data of the expected type, so it may cast Data without further checks. The header is
// released on return, so work must copy whatever it wants to keep.
void TOstrapiBaseWorkingThread::HandleResult(kolapi::TKolapiResultHeader* h, const char* logName, const char* typeName,
                                             std::int32_t expected,
                                             const std::function<void(const kolapi::TKolapiResultHeader&)>& work,
                                             const std::function<void(bool answered)>& always)
{
    DebugOutput(logName);
    std::string text;
    struct TFinal {
        TOstrapiBaseWorkingThread* Self = nullptr;
        kolapi::TKolapiResultHeader* Header = nullptr;
        std::string& Text;
        const std::function<void(bool)>& Always;
        bool Answered = false;
        // Runs on each exit, also when work throws. The always callback comes after the release
        // and must not use the header's data.
        ~TFinal()
        {
            Log(Text);
            Self->ReleaseHeader(Header);
            if (Always)
                Always(Answered);
        }
    } final{this, h, text, always};
    if (h == nullptr) {
        text = std::string(logName) + " returned NULL";
        return;
    }
    if (h->Kind != 0) {
        text =
            FormatText((std::string(logName) + " error. %s").c_str(), TKolapiCaller::DescribeError(h->Kind, h->Detail));
        DoError(h->Kind, h->Detail);
    } else if (h->RecordType != expected) {
        text = Format((std::string(typeName) + " FATAL error. Invalid DataType: %d").c_str(), h->RecordType);
    } else if (h->Data == nullptr) {
        // An answer without data still counts as answered, though work is not run. Null headers,
        // errors and wrong types leave the flag false.
        final.Answered = true;
        Log(std::string(typeName) + " returned NULL");
    } else {
        final.Answered = true;
        work(*h);
    }
}

void TOstrapiBaseWorkingThread::IdResult(kolapi::TKolapiResultHeader* h, const char* name, const char* label,
                                         std::int32_t kind)
{
    HandleResult(h, name, name, 8, [&](const kolapi::TKolapiResultHeader& r) {
        const std::int32_t id = *static_cast<const std::int32_t*>(r.Data);
        Log(label + std::to_string(id));
        DoIdResult(kind, id);
    });
}

void TOstrapiBaseWorkingThread::WmObtainServerTimeFinished(kolapi::TKolapiResultHeader* h)
{
    HandleResult(h, "WmObtainServerTimeFinished", "WmObtainServerTimeFinished", 12,
                 [&](const kolapi::TKolapiResultHeader& r) {
                     std::int64_t ms;
                     // The eight bytes are copied out, so Data need not be aligned for a 64-bit
                     // read.
                     std::memcpy(&ms, r.Data, sizeof ms);
                     const double t = UnixMsToDateTime(ms);
                     Log("Obtain server time: " + std::to_string(t));
                     DoObtainServerTime(t);
                 });
}

// Handles the library's own events, which differ from answers in carrying a type and text inside
// the record. Type 0 is only logged, type 1 goes to the host as an error by its codes, and type 2
// adds the event's text.
void TOstrapiBaseWorkingThread::WmKolapiNotify(kolapi::TKolapiResultHeader* h)
{
    DebugOutput("WmKolapiNotify");
    std::string text;
    if (h == nullptr) {
        Log("WmKolapiNotify: Unassigned Kolapi system notification");
        return;
    }
    try {
        if (h->RecordType != 1) {
            text = Format("WmKolapiNotify FATAL error. Invalid DataType: %d", h->RecordType);
        } else if (h->Data != nullptr) {
            // The event record: int32 type at 0, a UTF-16 text pointer at 16
            // (8 bytes wide here).
            const auto* event = static_cast<const std::uint8_t*>(h->Data);
            std::int32_t type;
            std::memcpy(&type, event, sizeof type);
            const char16_t* wide = nullptr;
            std::memcpy(&wide, event + 16, sizeof wide);
            const std::string message = session::Narrow(WideText(wide, 4096));
            if (type == 0) {
                text = "WmKolapiNotify LOGMESSAGE: " + message;
            } else if (type == 1) {
                text = "WmKolapiNotify ERROR.";
                DoError(h->Kind, h->Detail);
            } else if (type == 2) {
                text = "WmKolapiNotify ERRORMESSAGE.";
                DoError(h->Kind, h->Detail, &message);
            } else {
                text = Format("TOstrapiBaseWorkingThread.WmKolapiNotify: Unknown Kolapi EventType %d", type);
            }
        }
    } catch (...) {
        // The header is released here because the exception skips the release at the end. Throwing
        // on lets WndProc report the failure.
        Log(text);
        ReleaseHeader(h);
        throw;
    }
    Log(text);
    ReleaseHeader(h);
}

// Takes ownership of data on every path: once posted, the block and its envelope belong to the
// host, otherwise both are freed below. Data must come from the calloc family or be null. It
// acquires FLock, so the callers here do not hold it.
void TOstrapiBaseWorkingThread::DoNotify(std::int32_t kind, std::int32_t value, void* data)
{
    wyv::LockGuard g(FLock);
    OstrapiNotification* n = nullptr;
    try {
        n = HeapNew<OstrapiNotification>();
        n->Kind = kind;
        n->Data = data;
        n->Value = value;
        if (winmsg::PostMessage(FHostWindow, FHostMessage, 0, reinterpret_cast<winmsg::LPARAM>(n)))
            return;
        DebugOutput("TOstrapiBaseWorkingThread.DoNotify: the host window is gone");
    } catch (...) {
        DebugOutput("TOstrapiBaseWorkingThread.DoNotify exception");
    }
    // Nobody will give it back.
    std::free(data);
    // If the envelope could not be allocated, n is still null, which std::free accepts.
    std::free(n);
}

void TOstrapiBaseWorkingThread::DoIdResult(std::int32_t kind, std::int32_t id)
{
    try {
        auto* data = HeapNew<std::int32_t>();
        *data = id;
        DoNotify(kind, 1, data);
    } catch (...) {
        DebugOutput("TOstrapiBaseWorkingThread.DoIdResult exception");
    }
}

void TOstrapiBaseWorkingThread::DoObtainServerTime(double dateTime)
{
    try {
        auto* data = HeapNew<double>();
        *data = dateTime;
        DoNotify(17, 1, data);
    } catch (...) {
        DebugOutput("TOstrapiBaseWorkingThread.DoObtainServerTime exception");
    }
}

void TOstrapiBaseWorkingThread::DoSystemData(std::int32_t state)
{
    try {
        // The record has five int32 values, of which only the first is set; calloc leaves the
        // other four at 0.
        auto* data = static_cast<std::int32_t*>(std::calloc(5, sizeof(std::int32_t)));
        if (data == nullptr)
            throw std::bad_alloc();
        data[0] = state;
        DoNotify(2, 1, data);
    } catch (...) {
        DebugOutput("TOstrapiBaseWorkingThread.DoSystemData exception");
    }
}

// Builds the host's error record from the library's description of the codes, with the message
// added. A description "Refused" and a message "limit" give "Refused: limit".
OstrapiError* TOstrapiBaseWorkingThread::CreateOstrapiError(std::int32_t type, std::int32_t code,
                                                            const std::string* message)
{
    auto* e = HeapNew<OstrapiError>();
    e->ErrorType = type;
    e->ErrorCode = code;
    kolapi::TKolapiResultHeader* d = nullptr;
    // The description arrives as a header of its own, which has to be released at the end like an
    // answer.
    if (FContext.Kolapi != nullptr && FContext.Kolapi->GetErrorDescription != nullptr)
        d = FContext.Kolapi->GetErrorDescription(type, code);
    if (type == 0 && message != nullptr) {
        // An error text the library sent without a kind: the text says it
        // all, and the description of kind 0 would call it "No error".
        ToHostText(e->Text, sizeof e->Text, std::u16string(message->begin(), message->end()));
    } else if (d != nullptr && d->RecordType == 18 && d->Data != nullptr) {
        std::u16string text = WideText(static_cast<const char16_t*>(d->Data), 4096);
        if (message != nullptr)
            text += u": " + std::u16string(message->begin(), message->end());
        ToHostText(e->Text, sizeof e->Text, text);
    } else {
        // Without a description the text stays empty from the zeroed allocation, but type and code
        // still reach the host.
        Log("CreateOstrapiError: description error.");
    }
    ReleaseHeader(d);
    return e;
}

// May be called from exception handlers, so its own failures are caught and only written to the
// debug output.
void TOstrapiBaseWorkingThread::DoError(std::int32_t type, std::int32_t code, const std::string* message)
{
    try {
        if (message != nullptr)
            Log("Ostrapi error. Type: " + std::to_string(type) + "; Code: " + std::to_string(code) +
                "; Message: " + *message);
        else
            Log("Ostrapi error. Type: " + std::to_string(type) + "; Code: " + std::to_string(code));
        DoNotify(18, 1, CreateOstrapiError(type, code, message));
    } catch (...) {
        DebugOutput("TOstrapiBaseWorkingThread.DoError exception");
    }
}

void TOstrapiBaseWorkingThread::LogCall(const char* logName, std::int32_t code)
{
    TKolapiCaller::LogCallResult(logName, code);
}

// The four getters differ only in the field whose member pointer they pass to SetUnderLock, so the
// way of reading is kept in one place.
std::int32_t TOstrapiBaseWorkingThread::UserSet() const { return SetUnderLock(&TOstrapiBaseWorkingThread::FUserSet); }
std::int32_t TOstrapiBaseWorkingThread::OrderSet() const { return SetUnderLock(&TOstrapiBaseWorkingThread::FOrderSet); }
std::int32_t TOstrapiBaseWorkingThread::PositionSet() const
{
    return SetUnderLock(&TOstrapiBaseWorkingThread::FPositionSet);
}
std::int32_t TOstrapiBaseWorkingThread::InstrumentSet() const
{
    return SetUnderLock(&TOstrapiBaseWorkingThread::FInstrumentSet);
}

} // namespace ostrapi
