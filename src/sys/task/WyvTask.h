#pragma once
// Base of every long-lived thread of the program except the timer thread: an
// ACE task (a thread started by activate(), ACE's process-wide thread manager,
// and a message queue of its own) whose thread entry is fixed here and whose
// work is svcBody().
//
// The entry runs, on the task's thread: the start hook, then svcBody() with
// processor faults translated and inside the catch ladder ("in task thread",
// level 7), then the end hook. The body's result is the thread's exit code;
// a body that lets an exception out ends the thread with -1 after the ladder's
// line. Bodies keep their own ladder around each pass of their loop.
//
// The queue: any thread may put messages, only the task's thread takes them.
// msg_queue(q) deletes the queue the task owns and installs q without taking
// it over (a CPriorityQueue, for instance).

#include <ace/Synch_Traits.h>
#include <ace/Task_T.h>

#include <cstdint>

namespace wyv {

class CWyvTask : public ACE_Task<ACE_MT_SYNCH> {
public:
    CWyvTask();
    ~CWyvTask() override;
    CWyvTask(const CWyvTask&) = delete;
    CWyvTask& operator=(const CWyvTask&) = delete;

    int svc() final;
    virtual int32_t svcBody() = 0;
};

// Per-thread set-up and tear-down around every task body; the gateway has
// none, a library that runs the same tasks may add its own. Set them before
// any task starts; null clears one.
using TaskThreadHook = void (*)();
void setTaskThreadHooks(TaskThreadHook start, TaskThreadHook end);

} // namespace wyv
