/*
 * Schedules and cancels the session's one-shot timers and passes expiries and broker messages on
 * to the session through the gate. Each pending timer owns one count of the bus, given back once:
 * after a failed schedule, by a successful cancel, or by the timeout itself.
 */
#include "app/WyvComApi/session/SessionBus.h"

#include "app/WyvComApi/module/ComModule.h"
#include "app/WyvComApi/session/WyvCom.h"
#include "sys/timer/TimerQueueAdapter.h"

#include <ace/OS_NS_sys_time.h>

namespace wyv::comapi {

namespace {
// Only the addresses of these constants matter: a timer carries one of them as its act, and
// handle_timeout compares pointers to get the kind back.
const int RELOGIN_ACT = CSessionBus::RELOGIN_TIMER;
const int RESTART_ACT = CSessionBus::RESTART_TIMER;
const int PORT_ACT = CSessionBus::PORT_TIMER;

const void* actOf(CSessionBus::ETimer kind)
{
    switch (kind) {
        case CSessionBus::RELOGIN_TIMER: return &RELOGIN_ACT;
        case CSessionBus::RESTART_TIMER: return &RESTART_ACT;
        default: return &PORT_ACT;
    }
}
} // namespace

long CSessionBus::scheduleTimer(ETimer kind, std::chrono::milliseconds delay)
{
    const void* act = actOf(kind);
    ACE_Time_Value in;
    in.msec(static_cast<long>(delay.count()));
    // Taken before schedule, because the timer may fire on its own thread before schedule returns.
    addRef(); // the pending timer's hold on the bus
    const long id = timerQueueAdapterInstance()->schedule(this, act, ACE_OS::gettimeofday() + in);
    if (id == -1)
        removeRef();
    return id;
}

bool CSessionBus::cancelTimer(long id)
{
    if (id == -1 || timerQueueAdapterInstance()->cancel(id) != 1)
        return false;
    // Keeps the bus alive past removeRef, which may give up the last other count.
    LSmartPointer<CSessionBus> drop(this);
    removeRef();
    return true;
}

int CSessionBus::handle_timeout(const ACE_Time_Value&, const void* act)
{
    markLibraryThread();
    // The timer's hold ends with this call.
    LSmartPointer<CSessionBus> self(this);
    removeRef();
    const ETimer kind = act == &RELOGIN_ACT ? RELOGIN_TIMER : act == &RESTART_ACT ? RESTART_TIMER : PORT_TIMER;
    m_gate.with([&](CWyvCom& session) { session.onTimer(kind); });
    return 0;
}

#define WYV_FORWARD(name)                                        \
    void CSessionBus::name(const LMessagePtr<CWyvMessage>& m)    \
    {                                                            \
        m_gate.with([&](CWyvCom& session) { session.name(m); }); \
    }

WYV_FORWARD(loginQryResp)
WYV_FORWARD(userAccQryResp)
WYV_FORWARD(userAccUpd)
WYV_FORWARD(appConfigQryResp)
WYV_FORWARD(omsStatusQryResp)
WYV_FORWARD(omsStatusUpd)
WYV_FORWARD(onConnectionClosed)
WYV_FORWARD(orderViewUpd)
WYV_FORWARD(commandResponse)

#undef WYV_FORWARD

} // namespace wyv::comapi
