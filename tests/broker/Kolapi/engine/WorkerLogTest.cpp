// A worker's log lines reach the host's log procedure without the worker's
// lock held: the procedure may call an export, which takes the export lock
// and then the worker's, while an export on another thread holds the export
// lock and waits for the worker's.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "broker/Kolapi/engine/KolapiBaseWorker.h"
#include "broker/Kolapi/flat/FlatRecords.h"
#include "tests/support/TestEnv.h"

using namespace kolapi;

// Of its own: compiled in one unit with the other engine tests.
namespace worker_log {
namespace {

constexpr winmsg::UINT LogMsg = 0x9003;

class TLoggingWorker final : public TKolapiBaseWorkingThread {
public:
    using TKolapiBaseWorkingThread::TKolapiBaseWorkingThread;

protected:
    winmsg::LRESULT WndProc(winmsg::UINT msg, winmsg::WPARAM, winmsg::LPARAM) override
    {
        if (msg == LogMsg) {
            LogText("probe");
            LogText("after");
        }
        return 0;
    }
    void CreateThreadObjects() override {}
    void FreeThreadObjects() override {}
};

std::mutex gLinesLock;
std::vector<std::string> gLines;
TLoggingWorker* gWorker = nullptr;
std::atomic<bool> gLockFree{false};

std::vector<std::string> Lines()
{
    std::lock_guard<std::mutex> l(gLinesLock);
    return gLines;
}

// Plays a host whose log procedure calls back: another thread takes the
// worker's lock (as an export does) and this one logs again.
std::int32_t HostLog(const char* text)
{
    std::string line(text);
    {
        std::lock_guard<std::mutex> l(gLinesLock);
        gLines.push_back(line);
    }
    if (line.find("Kolapi log message: probe") != std::string::npos) {
        auto taken = std::async(std::launch::async, [] { wyv::RecursiveLockGuard hold(gWorker->Mutex()); });
        gLockFree = taken.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        gWorker->LogText("from the log procedure");
    }
    return 0;
}

TEST(WorkerLog, TheHostLogProcedureRunsWithoutTheWorkerLockAndTheLinesKeepTheirOrder)
{
    TLoggingWorker worker(TDeliveryTarget{}, &HostLog);
    gWorker = &worker;
    worker.Start();
    ASSERT_TRUE(winmsg::PostMessage(worker.ThreadWindow(), LogMsg, 0, 0));
    ASSERT_TRUE(wyv::test::waitUntil([] { return Lines().size() >= 3; }));
    EXPECT_TRUE(gLockFree.load());
    worker.Stop();
    gWorker = nullptr;

    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    const char* order[] = {"Kolapi log message: probe\r\n", "Kolapi log message: from the log procedure\r\n",
                           "Kolapi log message: after\r\n"};
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_NE(lines[i].find(order[i]), std::string::npos) << lines[i];
}

} // namespace
} // namespace worker_log
