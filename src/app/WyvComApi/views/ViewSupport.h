#pragma once
// What the view objects (order and authorisation views, holdings, market
// status, brokerage) share: the date arguments, the answer checks, the
// request fields every view request ends with, and the subscriber base.
//
// A subscriber is a bus component owned by its COM object through a counted
// pointer; it reaches the object only through a gate the object shares with
// every subscriber it ever had, and closes at its final release. A callback
// holds no subscriber lock while the object runs (an event it fires may wait
// for the host's thread, which may be waiting for that lock).

#include "app/WyvComApi/link/ApiSettings.h"
#include "app/WyvComApi/session/OwnerGate.h"
#include "platform/sync/Lockable.h"
#include "bus/broker/BrokerMode.h"
#include "platform/com/Variant.h"
#include "sys/component/Component.h"
#include "sys/message/MessagePtr.h"
#include "sys/timer/TimerQueueAdapter.h"

#include <ace/Event_Handler.h>
#include <ace/OS_NS_sys_time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace wyv::comapi {

// Stands in a text argument whose field is absent.
inline constexpr char NULL_MARKER[] = "~#@$NULL_";
inline constexpr uint16_t VIEW_TIMEOUT = 90;
inline constexpr uint8_t RESULT_SUCCESS = 1;
inline constexpr uint8_t RESULT_TIMEOUT = 2;
inline constexpr uint8_t RESULT_RETRY_OPERATION = 15;
// The broker's mode of every view request: served locally when something
// here serves the address, else sent on to the gateway.
inline constexpr EBrokerMode BUS_MODE = EBrokerMode::Ordinary;
inline constexpr auto RETRY_WAIT = std::chrono::milliseconds(10000);

uint8_t answerResult(const CWyvMessage& answer);
// No PartialResponse, or the value 2.
bool isLastPart(const CWyvMessage& answer);
// SessionId, then TimeOut: the fields every view request ends with.
void addSessionFields(CWyvMessage& request, uint64_t sessionId, uint16_t timeOut);
// The address without its last two parts (A_55 of A_55.ORD.OMS_42).
std::string itemOfAddress(const std::string& address);

// A date argument: VT_EMPTY and VT_NULL are not given; a VT_DATE gives its
// calendar time read as UTC, whole seconds. False for another type, or for a
// date the 32-bit message time cannot hold.
bool dateArgument(const com::VARIANT& value, int32_t& seconds, bool& given);
// A message time as a VT_DATE; VT_EMPTY when it cannot be converted.
com::VARIANT timeVariant(int32_t seconds);

// The updates of one subscription that come before its whole first answer:
// the bus may let an event overtake an answer, and fired first they would be
// lost to the snapshot's cleanup, or undone by a later part of it, so they
// wait for its last part. The answer may overtake an update too: one the
// whole snapshot's number covers that comes after it is stale, and is dropped
// until the first newer one comes (those overtaken come before it). Guarded
// by its owner's lock.
class CHeldUpdates {
public:
    // The subscription goes out: its updates wait from now on.
    void await()
    {
        m_awaiting = true;
        m_events.clear();
        m_covered = 0;
    }
    // It goes without its first answer: the next snapshot brings what they said.
    void drop()
    {
        m_awaiting = false;
        m_events.clear();
        m_covered = 0;
    }
    bool awaiting() const { return m_awaiting; }
    // Its updates still go through hold(): waiting, or just after the snapshot.
    bool watching() const { return m_awaiting || m_covered != 0; }
    // True when the update waits, or is one the snapshot already held.
    bool hold(const LMessagePtr<CWyvMessage>& event)
    {
        if (m_awaiting) {
            m_events.push_back(event);
            return true;
        }
        const uint32_t number = event->getSeqNumber();
        if (m_covered == 0 || number == 0)
            return false;
        if (number <= m_covered)
            return true;
        m_covered = 0;
        return false;
    }
    // At an answer: what waited, in order, once the answer is whole (its last
    // part, or a failure); nothing waits after it. A whole snapshot holds the
    // updates its number covers (the link passes them on while it comes when
    // another view on it is live); an unnumbered update may be news.
    std::vector<LMessagePtr<CWyvMessage>> release(const CWyvMessage& answer)
    {
        const bool success = answerResult(answer) == RESULT_SUCCESS;
        if (success && !isLastPart(answer))
            return {};
        m_awaiting = false;
        std::vector<LMessagePtr<CWyvMessage>> events = std::exchange(m_events, {});
        m_covered = success ? answer.getSeqNumber() : 0;
        if (success)
            std::erase_if(events, [held = m_covered](const LMessagePtr<CWyvMessage>& event) {
                const uint32_t number = event->getSeqNumber();
                return number != 0 && number <= held;
            });
        // What waited is in order: past a newer one, none is stale.
        if (std::any_of(events.begin(), events.end(), [](const auto& event) { return event->getSeqNumber() != 0; }))
            m_covered = 0;
        return events;
    }

private:
    bool m_awaiting = false;
    std::vector<LMessagePtr<CWyvMessage>> m_events;
    uint32_t m_covered = 0; // the whole snapshot's number, until a newer update
};

// Each entry of a received list, in order: fire(entry, cleanup), cleanup set
// for the first entry only, and only when `cleanupFirst`.
template <class List, class Fire>
void fireEntries(List& list, bool cleanupFirst, Fire&& fire)
{
    bool cleanup = cleanupFirst;
    while (auto entry = list.nextEntry()) {
        fire(*entry, cleanup);
        cleanup = false;
    }
}

template <class Owner>
class CViewSubscriber : public ISubscriber, public ACE_Event_Handler {
public:
    using Gate = std::shared_ptr<COwnerGate<Owner>>;
    explicit CViewSubscriber(Gate gate) : m_gate(std::move(gate)) {}
    ~CViewSubscriber() override = default;

    // No call reaches the owner after this returns (calls in flight finish),
    // a pending retry is dropped, and the subscriber leaves the bus (leave()).
    // Not under m_lock: the retry's cancel waits for a timer call in flight,
    // and that call takes m_lock.
    void disconnect() WYV_EXCLUDES(m_lock)
    {
        detach();
        leave();
    }

    // No call reaches the owner after this returns (calls in flight finish),
    // and a pending retry is dropped.
    void detach() WYV_EXCLUDES(m_lock)
    {
        {
            wyv::LockGuard hold(m_lock);
            m_attached = false;
        }
        cancelRetry();
    }

    // Runs fn(owner) while attached and the owner's gate is open.
    template <class Fn>
    bool toOwner(Fn&& fn) WYV_EXCLUDES(m_lock)
    {
        {
            wyv::LockGuard hold(m_lock);
            if (!m_attached)
                return false;
        }
        return m_gate->with(std::forward<Fn>(fn));
    }

    // The owner's retry after the failure wait (through the library's clock).
    void scheduleRetry() WYV_EXCLUDES(m_lock)
    {
        ACE_Time_Value in;
        in.msec(static_cast<long>(apiWait(RETRY_WAIT).count()));
        addRef(); // the pending timer's hold
        const long id = timerQueueAdapterInstance()->schedule(this, nullptr, ACE_OS::gettimeofday() + in);
        if (id == -1) {
            removeRef();
            return;
        }
        long old;
        {
            wyv::LockGuard hold(m_lock);
            old = std::exchange(m_retryTimer, id);
        }
        cancelTimer(old);
    }

    int handle_timeout(const ACE_Time_Value&, const void*) override WYV_EXCLUDES(m_lock)
    {
        LSmartPointer<CViewSubscriber> self(this);
        removeRef();
        {
            wyv::LockGuard hold(m_lock);
            m_retryTimer = -1;
        }
        toOwner([](Owner& owner) { owner.retrySubscription(); });
        return 0;
    }

protected:
    // Off the bus as disconnect ends; a subscriber with more to end than its
    // subscription (requests in flight) says so here.
    virtual void leave() WYV_EXCLUDES(m_lock) { unregisterBroker(); }

    // A view of one subscription: m_held.await() as it goes out, drop() as it
    // goes; each update asks holdUpdate, each answer releaseHeld, and a
    // successful last part hands on what waited after itself.
    bool holdUpdate(const LMessagePtr<CWyvMessage>& event) WYV_EXCLUDES(m_lock)
    {
        wyv::LockGuard hold(m_lock);
        return m_held.hold(event);
    }
    std::vector<LMessagePtr<CWyvMessage>> releaseHeld(const CWyvMessage& answer) WYV_EXCLUDES(m_lock)
    {
        wyv::LockGuard hold(m_lock);
        return m_held.release(answer);
    }

    void cancelRetry() WYV_EXCLUDES(m_lock)
    {
        long id;
        {
            wyv::LockGuard hold(m_lock);
            id = std::exchange(m_retryTimer, -1);
        }
        cancelTimer(id);
    }

    wyv::Mutex m_lock;
    CHeldUpdates m_held WYV_GUARDED_BY(m_lock);

private:
    void cancelTimer(long id) WYV_EXCLUDES(m_lock)
    {
        if (id == -1 || timerQueueAdapterInstance()->cancel(id) != 1)
            return;
        LSmartPointer<CViewSubscriber> drop(this);
        removeRef();
    }

    Gate m_gate;
    bool m_attached WYV_GUARDED_BY(m_lock) = true;
    long m_retryTimer WYV_GUARDED_BY(m_lock) = -1;
};

} // namespace wyv::comapi
