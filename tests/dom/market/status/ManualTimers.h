#pragma once
// Timers and a clock that the test moves: advance() fires, on the calling
// thread, every timer that falls due, in due order. A handler runs without
// the timers' lock, as the shared timer thread runs it: it takes its
// object's lock, under which that object schedules and reads the clock.

#include "dom/market/status/StatusTimers.h"
#include "platform/sync/Lockable.h"

#include <ace/Event_Handler.h>
#include <ace/Time_Value.h>

#include <map>

namespace wyv::test {

class CManualTimers : public IStatusTimers {
public:
    long schedule(ACE_Event_Handler* handler, uint32_t delay, uint32_t interval) override
    {
        return scheduleWithArgument(handler, nullptr, delay, interval);
    }
    long scheduleWithArgument(ACE_Event_Handler* handler, const void* argument, uint32_t delay,
                              uint32_t interval) override
    {
        LockGuard guard(m_lock);
        const long id = m_nextId++;
        m_timers[id] = {handler, m_now + delay, interval, argument};
        ++scheduled;
        return id;
    }
    void cancel(long id) override
    {
        LockGuard guard(m_lock);
        m_timers.erase(id);
    }
    time_t now() override
    {
        LockGuard guard(m_lock);
        return m_now;
    }
    size_t pending() const
    {
        LockGuard guard(m_lock);
        return m_timers.size();
    }
    // The delay of the one pending timer from now; -1 without one.
    long dueIn() const
    {
        LockGuard guard(m_lock);
        return m_timers.empty() ? -1 : static_cast<long>(m_timers.begin()->second.due - m_now);
    }
    void advance(time_t seconds)
    {
        UniqueLock guard(m_lock);
        const time_t until = m_now + seconds;
        for (;;) {
            auto next = m_timers.end();
            for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
                if (it->second.due <= until && (next == m_timers.end() || it->second.due < next->second.due))
                    next = it;
            if (next == m_timers.end())
                break;
            m_now = next->second.due;
            ACE_Event_Handler* handler = next->second.handler;
            const void* argument = next->second.argument;
            if (next->second.interval == 0)
                m_timers.erase(next);
            else
                next->second.due += next->second.interval;
            const time_t now = m_now;
            guard.unlock();
            handler->handle_timeout(ACE_Time_Value(now), argument);
            guard.lock();
        }
        m_now = until;
    }

    int scheduled = 0;

private:
    struct Timer {
        ACE_Event_Handler* handler = nullptr;
        time_t due = 0;
        uint32_t interval = 0;
        const void* argument = nullptr;
    };
    mutable Mutex m_lock;
    std::map<long, Timer> m_timers WYV_GUARDED_BY(m_lock);
    long m_nextId WYV_GUARDED_BY(m_lock) = 0;
    time_t m_now WYV_GUARDED_BY(m_lock) = 1700000000;
};

} // namespace wyv::test
