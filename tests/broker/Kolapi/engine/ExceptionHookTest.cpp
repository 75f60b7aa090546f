// The exception hook: a processor fault inside a guarded worker's handler is
// logged through the library's logging worker ("KOLAPI EXCEPTION: GNE : "
// and the trace), the faulting worker's loop ends as a failed loop, and the
// process and the other workers go on.
#include "tests/support/FaultUnwinding.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <thread>
#include <cstring>
#include <mutex>

#include "broker/Kolapi/library/KolapiApi.h"
#include "broker/Kolapi/engine/ExceptionHook.h"
#include "broker/Kolapi/flat/FlatRecords.h"
#include "broker/Kolapi/engine/KolapiBaseWorker.h"
#include "broker/Kolapi/flat/KolapiMemory.h"
#include "platform/widetext/Utf16.h"
#include "tests/broker/Kolapi/KolapiEngineSupport.h"
#include "tests/broker/Kolapi/support/KolSim.h"

using namespace kolapi;
using namespace kolapi::test;

namespace {

#define KOL_DELIBERATE_FAULT __attribute__((noinline, no_sanitize("address", "undefined")))
int* volatile gNull = nullptr;
volatile int gZero = 0;
volatile int gSink = 0;
KOL_DELIBERATE_FAULT void ReadNull() { gSink = *static_cast<volatile int*>(gNull); }
KOL_DELIBERATE_FAULT void DivideByZero() { gSink = 1 / gZero; }

constexpr winmsg::UINT EventMsg = 0x8301, FaultMsg = 0x9001, LogMsg = 0x9002;

std::mutex gLogLock;
std::vector<std::string> gLogLines;
std::int32_t HostLog(const char* line)
{
    std::lock_guard<std::mutex> l(gLogLock);
    gLogLines.emplace_back(line);
    return 0;
}
bool Logged(const std::string& part)
{
    std::lock_guard<std::mutex> l(gLogLock);
    for (auto& line : gLogLines)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

// The first logged line that holds part (empty when none does).
std::string LoggedLine(const std::string& part)
{
    std::lock_guard<std::mutex> l(gLogLock);
    for (auto& line : gLogLines)
        if (line.find(part) != std::string::npos)
            return line;
    return {};
}

class TFaultingWorker final : public TKolapiBaseWorkingThread {
public:
    using TKolapiBaseWorkingThread::TKolapiBaseWorkingThread;

protected:
    winmsg::LRESULT WndProc(winmsg::UINT msg, winmsg::WPARAM w, winmsg::LPARAM) override
    {
        if (msg == FaultMsg) {
            if (w == 0)
                ReadNull();
            else
                DivideByZero();
        } else if (msg == LogMsg) {
            LogText("still running");
        }
        return 0;
    }
    void CreateThreadObjects() override {}
    void FreeThreadObjects() override {}
};

std::string EventText(TKolapiResultHeader* h)
{
    const auto* e = static_cast<const TKolapiLibraryEvent*>(h->Data);
    return e->Data ? Utf16Text(e->Data) : std::string();
}
std::int32_t EventKind(TKolapiResultHeader* h) { return static_cast<const TKolapiLibraryEvent*>(h->Data)->Kind; }

TEST(ExceptionHook, FaultInAGuardedWorkerIsLoggedAndTheProcessGoesOn)
{
    WYV_SKIP_WITHOUT_FAULT_UNWINDING();
    struct Case {
        const char* name;
        winmsg::WPARAM kind;
        const char* function;
    } cases[] = {{"ACCESS_VIOLATION", 0, "ReadNull"}, {"INTEGER_DIVIDE_BY_ZERO", 1, "DivideByZero"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> l(gLogLock);
            gLogLines.clear();
        }
        THostWindow logHost, faultHost;
        TFaultingWorker logger({EventMsg, logHost.Handle(), 1}, &HostLog);
        TFaultingWorker faulting({EventMsg, faultHost.Handle(), 2}, &HostLog);
        logger.Start();
        faulting.Start();
        SetExceptionLogWorker(&logger);

        winmsg::PostMessage(faulting.ThreadWindow(), FaultMsg, c.kind, 0);
        // The hook's two log-text events, through the logging worker.
        ASSERT_TRUE(logHost.WaitFor(2));
        EXPECT_EQ(EventKind(logHost.Headers()[0]), 0);
        EXPECT_EQ(EventText(logHost.Headers()[0]), std::string("KOLAPI EXCEPTION: GNE : ") + c.name);
        EXPECT_EQ(EventKind(logHost.Headers()[1]), 0);
        EXPECT_EQ(EventText(logHost.Headers()[1]).rfind("KOLAPI EXCEPTION: Stackframe-based trace\r\n", 0), 0u);
        EXPECT_TRUE(Logged(std::string("Kolapi log message: KOLAPI EXCEPTION: GNE : ") + c.name));

        // The faulting worker's loop failed and says so; it stops.
        ASSERT_TRUE(faultHost.WaitFor(1));
        EXPECT_EQ(EventKind(faultHost.Headers()[0]), 2);
        const std::string failed = EventText(faultHost.Headers()[0]);
        EXPECT_EQ(failed.rfind("KolapiMessageLoop failed. Exception ClassName: ", 0), 0u) << failed;
        EXPECT_NE(failed.find(std::string("Message: ") + c.name), std::string::npos) << failed;
        faulting.Stop();
        EXPECT_EQ(faulting.GetRunState(), TKolapiBaseWorkingThread::rsLoopFailed);
        EXPECT_NE(failed.find("ClassName: kolapi::EKolapiFault;"), std::string::npos) << failed;

        // The bug report logged with it: who caught what where, the
        // library's memory, the message, and the trace from the fault on.
        const std::string report = LoggedLine("Internal API\r\n");
        ASSERT_FALSE(report.empty());
        EXPECT_NE(report.find("Internal API\r\nKOLAPI version: Version not available\r\n\r\nClass: "),
                  std::string::npos)
            << report;
        for (const std::string& line :
             {std::string("Class: (anonymous namespace)::TFaultingWorker\r\nObject name: \r\n"),
              std::string("Type: kolapi::EKolapiFault\r\nParent Form Class: \r\nParent Form Name: \r\n"),
              std::string("\r\nAllocMemCount: "), std::string("\r\nAllocMemSize: "),
              std::string("\r\nMessage: ") + c.name + "\r\n\r\n\r\nStackframe-based trace\r\n"})
            EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
        const std::size_t global = report.find("Global address: ");
        ASSERT_NE(global, std::string::npos) << report;
        EXPECT_NE(report.substr(global, 26), "Global address: 00000000\r") << report;
        EXPECT_NE(report.find("Local address: "), std::string::npos) << report;
        // The first frame is the faulting function's, then its callers.
        const std::size_t trace = report.find("Stackframe-based trace\r\n");
        const std::size_t firstFrame = report.find("\r\n", trace + 24);
        EXPECT_NE(report.substr(trace + 24, firstFrame - trace - 24).find(c.function), std::string::npos) << report;
        EXPECT_NE(report.find("TFaultingWorker::WndProc", firstFrame), std::string::npos) << report;

        // The other worker goes on.
        winmsg::PostMessage(logger.ThreadWindow(), LogMsg, 0, 0);
        ASSERT_TRUE(logHost.WaitFor(3));
        EXPECT_EQ(EventText(logHost.Headers()[2]), "still running");
        EXPECT_EQ(logger.GetRunState(), TKolapiBaseWorkingThread::rsRunning);

        // Without a logging worker (the library stopped) the hook logs nothing.
        SetExceptionLogWorker(nullptr);
        logger.Stop();
        EXPECT_EQ(logHost.ReleaseAll(), 0);
        EXPECT_EQ(faultHost.ReleaseAll(), 0);
    }
}

// An error that is no fault has no address; its trace is the handler's own,
// and the memory lines count the library's blocks not given back.
TEST(ExceptionHook, TheReportOfAnErrorWithoutAddress)
{
    auto count = [](const std::string& report, const char* key) {
        const std::size_t at = report.find(key);
        return at == std::string::npos ? -1L : std::stol(report.substr(at + std::strlen(key)));
    };
    const std::runtime_error error("db down");
    const std::string before = BuildBugReport("kolapi::TKolapiConnectivityThread", error);
    void* blocks[3] = {KolapiAlloc(100), KolapiAlloc(1), KolapiAlloc(0)};
    const std::string report = BuildBugReport("kolapi::TKolapiConnectivityThread", error);
    for (void* b : blocks)
        KolapiFree(b);
    EXPECT_EQ(count(report, "AllocMemCount: "), count(before, "AllocMemCount: ") + 3) << report;
    EXPECT_GE(count(report, "AllocMemSize: "), count(before, "AllocMemSize: ") + 101) << report;
    for (const char* line :
         {"Class: kolapi::TKolapiConnectivityThread\r\n", "Type: std::runtime_error\r\n",
          "Global address: 00000000\r\nLocal address: 00000000\r\n",
          "Message: db down\r\n\r\n\r\nStackframe-based trace\r\n", "TheReportOfAnErrorWithoutAddress"})
        EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
}

void* gChainedRecord = nullptr;
void* HostHook(TKolapiExceptionRecord* record)
{
    gChainedRecord = record;
    return reinterpret_cast<void*>(0x1234);
}
size_t LoggedCount(const std::string& part)
{
    std::lock_guard<std::mutex> l(gLogLock);
    size_t n = 0;
    for (auto& line : gLogLines)
        n += line.find(part) != std::string::npos;
    return n;
}
bool WaitLogged(const std::string& part, size_t n)
{
    for (int i = 0; i < 1000 && LoggedCount(part) < n; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return LoggedCount(part) >= n;
}

// Initialize puts the library's hook in the host's variable: a fault at an
// address of the library is logged with a trace of several frames, every
// fault goes on to the host's own hook, and Finalize puts the host's back.
TEST(ExceptionHook, TheHostsHookVariableGetsOneThatLogsTheLibrarysFaultsAndChains)
{
    {
        std::lock_guard<std::mutex> l(gLogLock);
        gLogLines.clear();
    }
    void* variable = reinterpret_cast<void*>(&HostHook);
    THostWindow events;
    ASSERT_EQ(Initialize(0, u"/tmp", &HostLog, 11, EventMsg, events.Handle(), 5, false, &variable, nullptr), 0);
    ASSERT_NE(variable, reinterpret_cast<void*>(&HostHook));
    const auto hook = reinterpret_cast<TKolapiExceptObjHook>(variable);
    const std::string gne = "KOLAPI EXCEPTION: GNE : ACCESS_VIOLATION";

    TKolapiExceptionRecord inside{0xC0000005, 0, nullptr, reinterpret_cast<void*>(&ReformatTrace)};
    EXPECT_EQ(hook(&inside), reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(gChainedRecord, &inside);
    ASSERT_TRUE(WaitLogged(gne, 1));
    ASSERT_TRUE(WaitLogged("KOLAPI EXCEPTION: Stackframe-based trace", 1));
    {
        std::lock_guard<std::mutex> l(gLogLock);
        for (auto& line : gLogLines)
            if (line.find("Stackframe-based trace") != std::string::npos) {
                size_t frames = 0;
                for (size_t at = line.find("\r\n"); at != std::string::npos; at = line.find("\r\n", at + 2))
                    ++frames;
                EXPECT_GT(frames, 3u) << line;
            }
    }

    // Another module's fault is only chained: the next fault of the library
    // is the second line logged, not the third.
    TKolapiExceptionRecord outside{0xC0000005, 0, nullptr, reinterpret_cast<void*>(&std::terminate)};
    gChainedRecord = nullptr;
    EXPECT_EQ(hook(&outside), reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(gChainedRecord, &outside);
    EXPECT_EQ(hook(&inside), reinterpret_cast<void*>(0x1234));
    ASSERT_TRUE(WaitLogged(gne, 2));
    EXPECT_EQ(Finalize(), 0);
    EXPECT_EQ(LoggedCount(gne), 2u);
    EXPECT_EQ(variable, reinterpret_cast<void*>(&HostHook));
    // The logged lines were posted to this thread as events: take them in
    // before releasing, so none is left behind.
    events.Settle(std::chrono::milliseconds(200));
    events.ReleaseAll();
}

} // namespace
