#pragma once
// A plain back pointer from a library component (a bus subscriber, a
// connection handler) to its COM object, safe against the object's release:
// calls through the gate run only while it is open, and close() followed by
// waitIdle() returns once no call is in flight any more. The object closes
// its gate at its final release, before its members go.
//
// No lock is held while the call runs. waitIdle pumps the calling thread's
// messages, so that a call in flight that waits for this apartment (an event
// fired into it) can finish.

#include "platform/sync/Lockable.h"
#include "platform/winmsg/WinMsg.h"

#include <chrono>

namespace wyv::comapi {

template <class T>
class COwnerGate {
public:
    explicit COwnerGate(T* owner) : m_owner(owner) {}

    // Runs fn(owner) when the gate is open; false when it was closed.
    template <class Fn>
    bool with(Fn&& fn) WYV_EXCLUDES(m_lock)
    {
        T* owner = nullptr;
        {
            wyv::LockGuard hold(m_lock);
            if (!m_owner)
                return false;
            owner = m_owner;
            ++m_inFlight;
        }
        struct Leave {
            COwnerGate* gate;
            ~Leave()
            {
                wyv::LockGuard hold(gate->m_lock);
                --gate->m_inFlight;
            }
        } leave{this};
        fn(*owner);
        return true;
    }

    void close() WYV_EXCLUDES(m_lock)
    {
        wyv::LockGuard hold(m_lock);
        m_owner = nullptr;
    }

    void waitIdle() WYV_EXCLUDES(m_lock)
    {
        for (;;) {
            {
                wyv::LockGuard hold(m_lock);
                if (m_inFlight == 0)
                    return;
            }
            winmsg::PumpMessages(std::chrono::milliseconds(1));
        }
    }

private:
    wyv::Mutex m_lock;
    T* m_owner WYV_GUARDED_BY(m_lock);
    int m_inFlight WYV_GUARDED_BY(m_lock) = 0;
};

} // namespace wyv::comapi
