#pragma once
// What every view object (order and authorisation views, holdings, market
// status, brokerage) holds the same way: the session that handed it out
// (counted), its one subscriber, the gate that subscriber reaches it through,
// and the lock over them, and its host-thread event path. The object's
// FinalRelease calls beginRelease first and endRelease last.

#include "app/WyvComApi/link/HostQueue.h"
#include "app/WyvComApi/views/ViewSupport.h"
#include "platform/sync/Lockable.h"
#include "sys/trace/TraceStream.h"
#include "wyvcom/WyvComApi.h"

#include <atomic>

#include <memory>

namespace wyv::comapi {

class CWyvCom;

// The counted hold a view object keeps on its session.
void holdSession(CWyvCom* session);
void dropSession(CWyvCom* session);
// The session's order system is online.
bool sessionOnline(const CWyvCom* session);
uint16_t sessionBroker(const CWyvCom* session);

// A view's get_Status: E_POINTER without a place to write to.
com::HRESULT readViewStatus(const std::atomic<int32_t>& status, wyvcom::eViewStatus* pVal);
// Turns a view that is neither inactive nor offline offline; true when it did
// (the caller fires the change once its lock is gone).
bool turnOffline(std::atomic<int32_t>& status);

// A view's Activate: an inactive view turns offline and fires that status
// (fire(status), outside the lock), then refreshes its subscription
// (refresh(), under lock) unless the host's handler made it inactive again.
// The status goes first so that it stays ahead of the answers the refresh
// brings, which library threads queue for the host as they arrive. An active
// view is left as it is.
template <class Refresh, class Fire>
com::HRESULT activateView(wyv::RecursiveMutex& lock, std::atomic<int32_t>& status, Refresh&& refresh, Fire&& fire)
    WYV_EXCLUDES(lock)
{
    {
        wyv::RecursiveLockGuard hold(lock);
        if (status != wyvcom::eViewStatus_Inactive)
            return com::S_OK;
        status = wyvcom::eViewStatus_Offline;
    }
    fire(wyvcom::eViewStatus_Offline);
    wyv::RecursiveLockGuard hold(lock);
    if (status != wyvcom::eViewStatus_Inactive)
        refresh();
    return com::S_OK;
}

template <class Owner, class Subscriber>
class CViewObject : public CHostEvents<Owner> {
public:
    void setSession(CWyvCom* session)
    {
        holdSession(session);
        m_session = session;
    }

    // The subscriber's retry after a failed answer.
    void retrySubscription() { static_cast<Owner*>(this)->refreshSubscription(); }

protected:
    explicit CViewObject(Owner* owner) : m_gate(std::make_shared<COwnerGate<Owner>>(owner)) {}

    // Nothing queued for the host fires any more; the session forgets this
    // object (forget(session)); no subscriber
    // reaches it after the gate closed (calls in flight, which may fire into
    // this apartment, finish first); then the subscriber leaves the bus,
    // unregistered first when asked.
    template <class Forget>
    void beginRelease(Forget&& forget, bool unregisterFirst = false) WYV_EXCLUDES(m_lock)
    {
        this->closeHostEvents();
        if (m_session)
            forget(*m_session);
        m_gate->close();
        m_gate->waitIdle();
        wyv::RecursiveLockGuard hold(m_lock);
        if (m_subscriber) {
            if (unregisterFirst)
                m_subscriber->unregisterBroker();
            m_subscriber->disconnect();
        }
        m_subscriber = LSmartPointer<Subscriber>();
    }

    // Under m_lock, with a session. False unless the session is online and
    // the view active. Then, once the broker is known, the subscriber (made by
    // make(broker) when there is none, else unregistered) takes the broker,
    // then update(subscriber), and registers anew.
    template <class Make, class Update>
    bool renewOnlineLocked(const std::atomic<int32_t>& status, Make&& make, Update&& update) WYV_REQUIRES(m_lock)
    {
        if (!sessionOnline(m_session) || status == wyvcom::eViewStatus_Inactive)
            return false;
        const uint16_t broker = sessionBroker(m_session);
        if (broker == 0)
            return true;
        if (!m_subscriber)
            make(broker);
        else
            m_subscriber->unregisterBroker();
        m_subscriber->setBrokerNumber(broker);
        update(*m_subscriber);
        m_subscriber->registerBroker();
        return true;
    }

    // Activate (see activateView) over the view's status: the owner's
    // refreshSubscription, and the status fired on the host's thread.
    com::HRESULT activate(std::atomic<int32_t>& status) WYV_EXCLUDES(m_lock)
    {
        Owner& owner = static_cast<Owner&>(*this);
        return activateView(
            m_lock, status, [&owner] { owner.refreshSubscription(); },
            [this](int32_t status) { this->later([status](Owner& view) { view.fireStatus(status); }); });
    }

    // The view's status becomes `value`, and OnStatusChanged tells it.
    void fireStatusChange(std::atomic<int32_t>& status, int32_t value)
    {
        status = value;
        fireStatus(value);
    }

    // OnStatusChanged, on the host's thread; what the handler throws goes no further.
    void fireStatus(int32_t status)
    {
        try {
            static_cast<Owner*>(this)->Fire_OnStatusChanged(static_cast<wyvcom::eViewStatus>(status));
        } catch (...) {
            WYV_TRACE(0, LOG_ERROR) << "Exception during Event OnStatusChanged" << CTraceStream::endLine;
        }
    }

    // A view's renewal, under m_lock: its subscription anew while the
    // session is online and the view active (see renewOnlineLocked);
    // otherwise its subscriber goes (dropped whole when `drop`, else only off
    // the bus) and a view that turned offline calls fireOffline() once the
    // lock is gone (the host may be waiting for it).
    template <class Make, class Update, class FireOffline>
    void renewOrGoOffline(std::atomic<int32_t>& status, Make&& make, Update&& update, bool drop,
                          FireOffline&& fireOffline)
    {
        bool offline = false;
        {
            wyv::RecursiveLockGuard hold(m_lock);
            if (!m_session || renewOnlineLocked(status, make, update))
                return;
            if (m_subscriber && drop) {
                m_subscriber->disconnect();
                m_subscriber = LSmartPointer<Subscriber>();
            } else if (m_subscriber) {
                m_subscriber->unregisterBroker();
            }
            offline = turnOffline(status);
        }
        if (offline)
            fireOffline();
    }
    // The same, firing OnStatusChanged(Offline) on the host's thread.
    template <class Make, class Update>
    void renewOrGoOffline(std::atomic<int32_t>& status, Make&& make, Update&& update, bool drop)
    {
        renewOrGoOffline(status, make, update, drop,
                         [this] { this->later([](Owner& view) { view.fireStatus(wyvcom::eViewStatus_Offline); }); });
    }

    void endRelease()
    {
        if (m_session)
            dropSession(m_session);
        m_session = nullptr;
    }

    CWyvCom* m_session = nullptr;
    // recursive: Activate runs the owner's refreshSubscription under it
    // (activateView), and that takes it again.
    wyv::RecursiveMutex m_lock;
    LSmartPointer<Subscriber> m_subscriber WYV_GUARDED_BY(m_lock);
    typename CViewSubscriber<Owner>::Gate m_gate;
};

} // namespace wyv::comapi
