// The outside update program: its start (an argument vector, never a shell)
// and the runner thread that waits for its named events or its end.
//
// Program: <host program folder>/Update/Update.exe, working folder
// <host program folder>/Update; arguments by mode: 0 "/s", 1 "/m", 2 "/c",
// 3 "/x" <component>, any other none.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "broker/Kolapi/engine/KolapiBaseWorker.h"

class TLoggerProxy;

namespace kolapi {

constexpr const char* VcsWorkDoneEventName = "VCS_WorkDoneEvent_500E6402-56C9-4936-A2BD-0E21924309D4";
constexpr const char* VcsWorkFailedEventName = "VCS_WorkFailedEvent_500E6402-56C9-4936-A2BD-0E21924309D4";

// The folder holding the update program; the host program's folder + "/Update"
// unless set (tests).
std::string UpdateFolder();
void SetUpdateFolder(const std::string& folder);

bool IsAutoUpdateExeAvailable();
// Starts the program; processId -1 when it did not start.
bool StartUpdateProgram(int& processId, std::int32_t mode, const std::string& component, TLoggerProxy* logger);
// RunAutoUpdate: starts without waiting when no runner is busy.
bool RunAutoUpdate(std::int32_t mode, const std::string& component, TLoggerProxy* logger);
// RunComponentUpdate: sets the busy flag and starts a runner; false when busy.
// The runner posts (target.Message, result 0 or -1 in wParam, 0) to target.Window.
bool RunComponentUpdate(const TDeliveryTarget& target, const std::string& component, TLoggerProxy* logger);
bool IsUpdateBusy();
// Tells a running runner to stop waiting and waits for it (library end).
void StopUpdateRunner();

// Tests: calls that hold the runner before it starts the program, or the stop
// before it waits for the runner, to order the two.
struct UpdateRunnerTestHooks {
    std::function<void()> runnerStarting;
    std::function<void()> stopWaiting;
};
void SetUpdateRunnerTestHooks(UpdateRunnerTestHooks hooks);

} // namespace kolapi
