#pragma once
// CHeartbeat: whether the gateway's market-data feed is alive. It follows the
// heartbeat of an upstream source (when one is given), takes over the health
// the source reports, counts the feed lost when nothing arrived for longer
// than the incoming time-out (a successful answer to its subscription counts
// as a beat), and publishes its own HeartBeatUpd with the
// current health every outgoing period; heartbeat queries on its address are
// answered with the current health, also before start. Every change of the
// health is logged, the source's going silent as much as its return.
//
// Threads: the periodic work runs on the timers' thread, the handlers on the
// broker's queue threads; the guard keeps the health and the time of the last
// beat between them; nothing run under it calls back in. The publication is
// sent outside the guard. start on a
// running heartbeat, and a source beat when none is expected, throw
// CWyvException. A subscription to the source that fails (but by TIMEOUT,
// which subscribes at once) is made again when the next outgoing link opens.
// A heartbeat told to follow its source when asked subscribes only when its
// owner says the source can answer (followSource), first and after a lost
// link alike: the session library's source is the gateway, which answers a
// session's subscriptions only once the session is logged in, and only those
// that name it.

#include "sys/message/Address.h"
#include "sys/component/Component.h"
#include "sys/message/MessagePtr.h"
#include "platform/sync/Lockable.h"

#include <ace/Event_Handler.h>

#include <cstdint>
#include <ctime>
#include <string>

namespace wyv {

class CMessageBroker;
class IStatusTimers;

class CHeartbeat : public ACE_Event_Handler, public IPublisher, public ISubscriber {
public:
    // receivingFrom may be null: the heartbeat then always reports online.
    // publishingOn is required.
    CHeartbeat(const LSmartPointer<CAddress>& receivingFrom, const LSmartPointer<CAddress>& publishingOn,
               const LSmartPointer<CAddress>& closedLink, int64_t timeoutIncoming, int64_t timeoutOutgoing);
    ~CHeartbeat() override;
    CHeartbeat(const CHeartbeat&) = delete;
    CHeartbeat& operator=(const CHeartbeat&) = delete;

    // Before registerBroker (the process's broker and the shared timer thread
    // by default). Not owned.
    void setBroker(CMessageBroker& broker) { m_broker = &broker; }
    // The time of the last beat starts again at the new clock's now.
    void setTimers(IStatusTimers& timers);
    // Before registerBroker: the source is subscribed only through
    // followSource, not at registration nor when a link opens.
    void followSourceWhenAsked() { m_whenAsked = true; }
    // Subscribes to the source unless it is followed already (or being
    // asked); a session id other than 0 goes with this and every later
    // subscription, as the gateway wants it of a session's requests.
    void followSource(uint64_t sessionId = 0) WYV_EXCLUDES(m_guard);

    void registerBroker() override;
    void unregisterBroker() override;
    void start() override;
    // Without the guard: the cancel waits for a running heartBeatSend, which takes it.
    void stop() override WYV_EXCLUDES(m_guard);
    std::string getName() const override { return std::string(); }
    void setName(const std::string&) override {}
    void startPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override {}
    void stopPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override {}

    int handle_timeout(const ACE_Time_Value& now, const void* argument) override;
    void heartBeatSend();

    void receiveHeartBeatUpd(const LMessagePtr<CWyvMessage>& event);
    void receiveHeartBeatQryReq(const LMessagePtr<CWyvMessage>& request);
    void receiveHeartBeatQryResp(const LMessagePtr<CWyvMessage>& response);
    void subscribeHeartBeat();
    void onConnectionClosed(const LMessagePtr<CWyvMessage>& event);
    void onConnectionOpened(const LMessagePtr<CWyvMessage>& event);
    // The answers of both link-event subscriptions: nothing to do.
    void onConnectionClosedResp(const LMessagePtr<CWyvMessage>& response);

    std::string dump() const;
    bool health() const;
    bool isRunning() const;

private:
    // The broker set, else the process's (made on first use only).
    CMessageBroker& bus() const;
    void unsubscribeSource();
    // Sets the health, logging a change.
    void changeHealth(bool health) WYV_REQUIRES(m_guard);

    mutable Mutex m_guard;
    time_t m_timeOfLastIncoming WYV_GUARDED_BY(m_guard);
    bool m_initialised = false;
    bool m_running WYV_GUARDED_BY(m_guard) = false;
    bool m_expectMessages WYV_GUARDED_BY(m_guard);
    long m_timerId WYV_GUARDED_BY(m_guard) = -1;
    LSmartPointer<CAddress> m_receivingFrom;
    LSmartPointer<CAddress> m_publishingOn;
    LSmartPointer<CAddress> m_closedLink;
    int64_t m_timeoutIncoming;
    int64_t m_timeoutOutgoing;
    bool m_health WYV_GUARDED_BY(m_guard) = false;
    // A subscription to the source is due: at the next outgoing link's
    // opening, or when the owner asks (followSource).
    bool m_resubscribe WYV_GUARDED_BY(m_guard) = false;
    bool m_whenAsked = false;
    uint64_t m_sessionId WYV_GUARDED_BY(m_guard) = 0;
    // Set before registerBroker.
    CMessageBroker* m_broker = nullptr;
    IStatusTimers* m_timers WYV_GUARDED_BY(m_guard);
};

} // namespace wyv
