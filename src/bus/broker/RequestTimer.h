#pragma once
// What guards and measures a broker engine's requests away from its tables:
// the request timeout handler, the statistics timer handler and record, and
// the stopwatch of each outstanding request. Both handlers run on the
// engine's own timer thread; neither touches the engine's tables.

#include <ace/Event_Handler.h>

#include <chrono>
#include <cfloat>
#include <cstdint>

namespace wyv {

class CEventServiceBroker;
class CMessageBroker;

// Answers a request whose timeout ran out with TIMEOUT (2): a QryFailResponse
// for a query, a FailResponse for an action, sent through the message broker
// so that the engine matches it to the outstanding request on its own thread
// like any answer. The argument is a heap-held message pointer to the request
// (newHeldMessagePtr), which the handler frees. Logs "Request Timeout for "
// and the request, except for a TimerActionReq, whose timeout is its tick.
class RequestTimerHandler : public ACE_Event_Handler {
public:
    explicit RequestTimerHandler(CMessageBroker& broker);
    ~RequestTimerHandler() override;
    int handle_timeout(const ACE_Time_Value& now, const void* argument) override;

private:
    CMessageBroker& m_broker;
};

// Seconds from a request to its first successful answer, over the engine's life.
class CRequestStats {
public:
    void addSample(double seconds);
    double getMin() const { return m_min; }
    double getMax() const { return m_max; }
    double getLast() const { return m_last; }
    double getAverage() const { return m_count ? m_total / m_count : 0.0; }
    uint32_t getCount() const { return m_count; }

private:
    double m_min = DBL_MAX;
    double m_max = 0;
    double m_last = 0;
    double m_total = 0;
    uint32_t m_count = 0;
};

// Writes the engine's statistics ("Request Times: min=..., max=..., last=...,
// avg=...", area 0x8000); the argument is the engine.
class CStatTimerHandler : public ACE_Event_Handler {
public:
    ~CStatTimerHandler() override;
    int handle_timeout(const ACE_Time_Value& now, const void* argument) override;
};

// A monotonic stopwatch; elapsed stays 0 until a started watch is stopped.
class CStopWatch {
public:
    void start()
    {
        m_started = true;
        m_start = std::chrono::steady_clock::now();
    }
    void stop()
    {
        if (m_started)
            m_elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    }
    double getElapsed() const { return m_elapsed; }

private:
    std::chrono::steady_clock::time_point m_start{};
    double m_elapsed = 0;
    bool m_started = false;
};

} // namespace wyv
