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

#include "platform/winmsg/WinMsg.h"

#include <chrono>
#include <mutex>

namespace wyv::comapi {

template <class T>
class COwnerGate {
public:
    explicit COwnerGate(T* owner) : m_owner(owner) {}

    // Runs fn(owner) when the gate is open; false when it was closed.
    template <class Fn>
    bool with(Fn&& fn)
    {
        T* owner = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (!m_owner)
                return false;
            owner = m_owner;
            ++m_inFlight;
        }
        struct Leave {
            COwnerGate* gate;
            ~Leave()
            {
                std::lock_guard<std::mutex> guard(gate->m_lock);
                --gate->m_inFlight;
            }
        } leave{this};
        fn(*owner);
        return true;
    }

    void close()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_owner = nullptr;
    }

    void waitIdle()
    {
        for (;;) {
            {
                std::lock_guard<std::mutex> guard(m_lock);
                if (m_inFlight == 0)
                    return;
            }
            winmsg::PumpMessages(std::chrono::milliseconds(1));
        }
    }

private:
    std::mutex m_lock;
    T* m_owner;
    int m_inFlight = 0;
};

} // namespace wyv::comapi
