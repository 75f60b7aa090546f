#include "broker/Kolapi/engine/UpdateRunner.h"
#include "platform/sync/Lockable.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/events/NamedEvent.h"
#include "platform/spawn/Spawn.h"
#include "broker/logger/LoggerProxy.h"

namespace kolapi {

namespace {

wyv::Mutex gLock;
std::string gFolder WYV_GUARDED_BY(gLock);
std::atomic<bool> gBusy{false};
std::atomic<bool> gStop{false};
std::thread gRunner WYV_GUARDED_BY(gLock);
UpdateRunnerTestHooks gHooks WYV_GUARDED_BY(gLock);

void Log(TLoggerProxy* logger, const std::string& text)
{
    if (logger)
        logger->Log(text);
}

bool Start(wyv::platform::CChildProcess& child, std::int32_t mode, const std::string& component, TLoggerProxy* logger)
{
    const std::string folder = UpdateFolder();
    wyv::platform::SpawnRequest req;
    req.program = folder + "/Update.exe";
    req.workingFolder = folder;
    switch (mode) {
        case 0: req.args = {"/s"}; break;
        case 1: req.args = {"/m"}; break;
        case 2: req.args = {"/c"}; break;
        case 3:
            // The component is one argument, whatever it holds.
            req.args = {"/x", component};
            break;
        default: break;
    }
    std::string error;
    int code = 0;
    if (!child.start(req, error, &code)) {
        Log(logger, "Error create autoupdate process. GetLastError = " + std::to_string(code));
        return false;
    }
    return true;
}

void RunnerBody(TDeliveryTarget target, const std::string& component, TLoggerProxy* logger,
                const std::function<void()>& starting)
{
    std::int32_t result = -1;
    auto post = [&](std::int32_t value) {
        winmsg::PostMessage(target.Window, target.Message, static_cast<winmsg::WPARAM>(value), 0);
    };
    try {
        wyv::platform::CNamedEvent done, failed;
        std::string error;
        if (wyv::platform::CNamedEvent::create(VcsWorkDoneEventName, done, &error) != wyv::platform::EventStatus::Ok) {
            Log(logger, "Error create VCS_WORK_DONE_EVENT. GetLastError = " + error);
            post(result);
            gBusy = false;
            return;
        }
        if (wyv::platform::CNamedEvent::create(VcsWorkFailedEventName, failed, &error) !=
            wyv::platform::EventStatus::Ok) {
            Log(logger, "Error create VCS_WORK_FAILED_EVENT. GetLastError = " + error);
            post(result);
            gBusy = false;
            return;
        }
        // A signal left over from an earlier update says nothing about this one.
        done.reset();
        failed.reset();
        wyv::platform::CChildProcess child;
        if (starting)
            starting();
        if (!Start(child, 3, component, logger) || child.pid() < 0) {
            post(result);
            gBusy = false;
            return;
        }
        for (;;) {
            const int which = wyv::platform::waitAny({&done, &failed}, std::chrono::milliseconds(100));
            if (which == 0) {
                result = 0;
                post(result);
                // The busy flag stays set: one update per library instance.
                return;
            }
            wyv::platform::ExitStatus st;
            if (which == 1 || child.wait(std::chrono::milliseconds(0), st)) {
                post(-1);
                gBusy = false;
                return;
            }
            if (which == -2) {
                Log(logger, "Error waiting on autoupdate events. GetLastError = 0");
                post(-1);
                gBusy = false;
                return;
            }
            if (gStop.load())
                return;
        }
    } catch (const std::exception& e) {
        Log(logger, std::string("Exception in TRunningUpdateThread.Execute. ") + e.what());
    }
}

} // namespace

std::string UpdateFolder()
{
    {
        wyv::LockGuard g(gLock);
        if (!gFolder.empty())
            return gFolder;
    }
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (exe.parent_path() / "Update").string();
}

void SetUpdateFolder(const std::string& folder)
{
    wyv::LockGuard g(gLock);
    gFolder = folder;
}

bool IsAutoUpdateExeAvailable()
{
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::path(UpdateFolder()) / "Update.exe", ec);
}

bool StartUpdateProgram(int& processId, std::int32_t mode, const std::string& component, TLoggerProxy* logger)
{
    processId = -1;
    wyv::platform::CChildProcess child;
    if (!Start(child, mode, component, logger))
        return false;
    processId = child.pid();
    return true;
}

bool RunAutoUpdate(std::int32_t mode, const std::string& component, TLoggerProxy* logger)
{
    if (gBusy.load())
        return false;
    int pid = -1;
    return StartUpdateProgram(pid, mode, component, logger);
}

bool RunComponentUpdate(const TDeliveryTarget& target, const std::string& component, TLoggerProxy* logger)
{
    bool expected = false;
    if (!gBusy.compare_exchange_strong(expected, true))
        return false;
    wyv::LockGuard g(gLock);
    if (gRunner.joinable())
        gRunner.join();
    gStop = false;
    gRunner = std::thread(RunnerBody, target, component, logger, gHooks.runnerStarting);
    return true;
}

bool IsUpdateBusy() { return gBusy.load(); }

void StopUpdateRunner()
{
    gStop = true;
    std::thread runner;
    std::function<void()> waiting;
    {
        wyv::LockGuard g(gLock);
        runner = std::move(gRunner);
        waiting = gHooks.stopWaiting;
    }
    if (waiting)
        waiting();
    // Outside the lock: the runner takes it to read the folder.
    if (runner.joinable())
        runner.join();
}

void SetUpdateRunnerTestHooks(UpdateRunnerTestHooks hooks)
{
    wyv::LockGuard g(gLock);
    gHooks = std::move(hooks);
}

} // namespace kolapi
