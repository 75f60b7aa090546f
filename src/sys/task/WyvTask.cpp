#include "sys/task/WyvTask.h"

#include "sys/runtime/CatchLadder.h"
#include "sys/runtime/SEHandler.h"
#include "sys/trace/TraceStream.h"

#include <atomic>

namespace wyv {

namespace {
std::atomic<TaskThreadHook> g_startHook{nullptr};
std::atomic<TaskThreadHook> g_endHook{nullptr};

void runHook(const std::atomic<TaskThreadHook>& hook)
{
    if (TaskThreadHook h = hook.load())
        h();
}
} // namespace

void setTaskThreadHooks(TaskThreadHook start, TaskThreadHook end)
{
    g_startHook.store(start);
    g_endHook.store(end);
}

// No thread manager and no queue: ACE takes its process-wide manager at
// activation and makes a queue that the task owns.
CWyvTask::CWyvTask() : ACE_Task<ACE_MT_SYNCH>(nullptr, nullptr) {}

CWyvTask::~CWyvTask() = default;

int CWyvTask::svc()
{
    runHook(g_startHook);
    CSEHandlerScope guard;
    int32_t result = -1;
    runGuarded("in task thread", LOG_ERROR, [&] { result = svcBody(); });
    runHook(g_endHook);
    return result;
}

} // namespace wyv
