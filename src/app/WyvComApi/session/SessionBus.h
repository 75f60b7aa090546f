#pragma once
// The session's part on the message bus: the requestor and subscriber in
// whose name the session sends its login chain and subscriptions, and the
// handler of its timers. It lives on its own count (the bus and the timers
// hold it) and reaches its session only through a gate, so that answers,
// updates and timers that come after the session's release go nowhere.
//
// Handlers run on the broker's threads, timers on the timer thread.

#include "app/WyvComApi/session/OwnerGate.h"
#include "sys/component/Component.h"
#include "sys/message/MessagePtr.h"

#include <ace/Event_Handler.h>

#include <atomic>
#include <chrono>

namespace wyv::comapi {

class CWyvCom;

class CSessionBus : public ISubscriber, public ACE_Event_Handler {
public:
    enum ETimer { RELOGIN_TIMER = 1, RESTART_TIMER = 2, PORT_TIMER = 3 };

    explicit CSessionBus(CWyvCom* session) : m_gate(session) {}

    void registerBroker() override {}
    void unregisterBroker() override {}

    COwnerGate<CWyvCom>& gate() { return m_gate; }

    // A one-shot timer `delay` from now; its id, or -1. The bus keeps a count
    // of itself for each pending timer.
    long scheduleTimer(ETimer kind, std::chrono::milliseconds delay);
    // True when the timer was still pending (and will not fire).
    bool cancelTimer(long id);

    int handle_timeout(const ACE_Time_Value& now, const void* act) override;

    // Broker handlers, forwarded to the session while its gate is open.
    void loginQryResp(const LMessagePtr<CWyvMessage>& m);
    void userAccQryResp(const LMessagePtr<CWyvMessage>& m);
    void userAccUpd(const LMessagePtr<CWyvMessage>& m);
    void appConfigQryResp(const LMessagePtr<CWyvMessage>& m);
    void omsStatusQryResp(const LMessagePtr<CWyvMessage>& m);
    void omsStatusUpd(const LMessagePtr<CWyvMessage>& m);
    void onConnectionClosed(const LMessagePtr<CWyvMessage>& m);
    void orderViewUpd(const LMessagePtr<CWyvMessage>& m);
    void commandResponse(const LMessagePtr<CWyvMessage>& m);
    void ignoreAnswer(const LMessagePtr<CWyvMessage>&) {}

private:
    COwnerGate<CWyvCom> m_gate;
};

template <class Fn>
MessageHandler busHandler(Fn fn)
{
    return static_cast<MessageHandler>(fn);
}

} // namespace wyv::comapi
