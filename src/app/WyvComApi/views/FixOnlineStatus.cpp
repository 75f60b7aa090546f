/*
 * Keeps seven status values of one market current and fires StatusChanged when one of them
 * changes. refreshSubscription() builds a pair under the object's lock: a source that serves a
 * local address and a subscriber that listens there. Answers and updates reach onResponse() and
 * onUpdate() of the subscriber, which pass them to onStatus(); that stores the values and queues
 * fireChanged() through later(). Locks are taken object first, then subscriber, so the handlers
 * leave their own lock before they call the owner.
 */
#include "app/WyvComApi/views/FixOnlineStatus.h"

#include "app/WyvComApi/module/ComText.h"
#include "app/WyvComApi/session/WyvCom.h"
#include "bus/broker/MessageBroker.h"
#include "da/message/CMarketOnlineStatusQryReq.h"
#include "da/message/CMarketOnlineStatusUpd.h"
#include "da/message/CUnSubscription.h"
#include "dom/market/status/ApiMarketOnlineStatus.h"
#include "dom/market/status/OnlineStatus.h"
#include "sys/message/MessageDump.h"
#include "sys/trace/TraceStream.h"

namespace wyv::comapi {

namespace {
CMessageBroker& broker() { return *CMessageBroker::instance(); }
constexpr uint32_t SOURCE_INTERVAL = 15;
} // namespace

// ---- the subscriber -------------------------------------------------------------

void CFixOnlineStatusSubscriber::registerBroker()
{
    wyv::LockGuard hold(m_lock);
    // Without a market part there is no address to ask at; m_address then stays empty, and
    // unregisterBroker() returns early as well.
    if (m_marketPart.empty())
        return;
    // A market part ".MKTST.ABC_7" gives "API.MKTST.ABC_7", the name refreshSubscription() gives
    // its source. The text is kept so that unregisterBroker() ends the subscription at the same
    // address.
    m_address = "API" + m_marketPart;
    // Each registration starts afresh: its answer counts until an update overtakes it.
    m_updated = false;
    WYV_TRACE(0, LOG_INFO) << "FixOnlineStatus subscribed for address = " << m_address << CTraceStream::endLine;
    LMessagePtr<CMarketOnlineStatusQryReq> request(
        CMarketOnlineStatusQryReq::createFromAddressText(m_address.c_str(), 0));
    broker().addSubscriber(request, this, static_cast<MessageHandler>(&CFixOnlineStatusSubscriber::onUpdate),
                           static_cast<MessageHandler>(&CFixOnlineStatusSubscriber::onResponse), 0, BUS_MODE);
}

void CFixOnlineStatusSubscriber::unregisterBroker()
{
    wyv::LockGuard hold(m_lock);
    if (m_address.empty())
        return;
    LMessagePtr<CUnSubscription> off(CUnSubscription::createFromAddressText(m_address.c_str()));
    off->setSubsType(CMarketOnlineStatusUpd::getType());
    WYV_TRACE(0, LOG_INFO) << "FixOnlineStatus unSubscribed for address = " << m_address << CTraceStream::endLine;
    broker().removeSubscriber(off, this, 0, BUS_MODE);
    // The unsubscription above concerns the updates; the request itself may still be waiting for
    // its answer and is cancelled separately.
    broker().cancelOutstandingRequests(LSmartPointer<IServiceRequestor>(this));
}

void CFixOnlineStatusSubscriber::onResponse(const LMessagePtr<CWyvMessage>& response)
{
    const uint8_t result = answerResult(*response);
    if (result == RESULT_SUCCESS) {
        WYV_TRACE(0, LOG_INFO) << "FixOnlineStatus Subscription Response" << CTraceStream::endLine;
        {
            // The lock ends with this block, before toOwner(): onStatus() takes the object's lock,
            // and refreshSubscription() holds that one while it calls registerBroker(), so calling
            // the owner with this lock held could deadlock.
            wyv::LockGuard hold(m_lock);
            if (m_updated)
                return;
        }
        toOwner([&](CFixOnlineStatus& owner) { owner.onStatus(response, true); });
        return;
    }
    WYV_TRACE(0, LOG_ERROR) << "Fix Online Status Subscribtion Error: " << resultCodeName(result)
                            << CTraceStream::endLine;
    // A timeout makes the owner build a new source and subscriber; other errors keep this
    // subscriber and schedule a retry.
    if (result == RESULT_TIMEOUT)
        toOwner([](CFixOnlineStatus& owner) { owner.refreshSubscription(); });
    else
        scheduleRetry();
}

void CFixOnlineStatusSubscriber::onUpdate(const LMessagePtr<CWyvMessage>& event)
{
    {
        wyv::LockGuard hold(m_lock);
        m_updated = true;
    }
    toOwner([&](CFixOnlineStatus& owner) { owner.onStatus(event, false); });
}

// ---- the object ----------------------------------------------------------------------

CFixOnlineStatus::CFixOnlineStatus() : CViewObject(this) {}
CFixOnlineStatus::~CFixOnlineStatus() = default;

// Stores the name only. A running subscription keeps its old market until refreshSubscription()
// runs next.
void CFixOnlineStatus::setMarket(const std::string& market)
{
    wyv::LockGuard hold(m_marketLock);
    m_market = market;
}

std::string CFixOnlineStatus::market() const
{
    wyv::LockGuard hold(m_marketLock);
    return m_market;
}

// Builds the part shared by the local addresses: market "ABC" at broker 7 gives ".MKTST.ABC_7", to
// which the callers add "API" or "CLI". The result is empty without a session, a market name or a
// broker id other than 0, and refreshSubscription() then takes the offline path.
std::string CFixOnlineStatus::marketPartLocked() const
{
    if (!m_session)
        return std::string();
    const std::string name = market();
    if (name.empty())
        return std::string();
    const uint16_t broker = m_session->brokerId();
    if (broker == 0)
        return std::string();
    return ".MKTST." + name + "_" + std::to_string(broker);
}

void CFixOnlineStatus::FinalRelease()
{
    beginRelease([this](CWyvCom& session) { session.removeFixOnlineStatus(this); });
    LSmartPointer<CApiMarketOnlineStatus> source;
    {
        // The member is emptied under the lock, so a refreshSubscription() that gets the lock
        // later finds no source; the unregistering itself runs with the lock free.
        wyv::RecursiveLockGuard hold(m_lock);
        source = std::exchange(m_source, LSmartPointer<CApiMarketOnlineStatus>());
    }
    // The source serves the local address for this object only: it goes with
    // it (left registered it would serve a market nobody follows).
    if (source)
        source->unregisterBroker();
    endRelease();
}

void CFixOnlineStatus::refreshSubscription()
{
    bool changed = false;
    {
        wyv::RecursiveLockGuard hold(m_lock);
        if (!m_session)
            return;
        const std::string part = marketPartLocked();
        if (m_session->connectionState() == wyvcom::ConnState_Online && !part.empty()) {
            // Source and subscriber are replaced even when both exist, because each is bound to
            // its market part. The source is registered before the subscriber, which asks at the
            // address the source serves.
            if (m_source)
                m_source->unregisterBroker();
            m_source = new CApiMarketOnlineStatus(LSmartPointer<CAddress>(new CAddress("CLI" + part)),
                                                  LSmartPointer<CAddress>(new CAddress("WYVAPI.HB.CLI")),
                                                  SOURCE_INTERVAL, m_session->sessionId());
            m_source->setName("API" + part);
            m_source->registerBroker();
            if (m_subscriber)
                m_subscriber->disconnect();
            m_subscriber = new CFixOnlineStatusSubscriber(m_gate, part);
            m_subscriber->registerBroker();
            return;
        }
        // Offline, or no market part: both are taken down. Only the online status is reset; the
        // other six values keep what the last message brought.
        if (m_subscriber) {
            m_subscriber->disconnect();
            m_subscriber = LSmartPointer<CFixOnlineStatusSubscriber>();
        }
        if (m_source) {
            m_source->unregisterBroker();
            m_source = LSmartPointer<CApiMarketOnlineStatus>();
        }
        // exchange() returns the former value, so going offline twice in a row fires StatusChanged
        // once. The event is queued after the lock is released.
        changed = m_onlineStatus.exchange(wyvcom::OnlineStatus_DISCONNECTED) != wyvcom::OnlineStatus_DISCONNECTED;
    }
    if (changed)
        later([](CFixOnlineStatus& status) { status.fireChanged(); });
}

void CFixOnlineStatus::fireChanged()
{
    // An exception thrown while the event is fired ends in the trace and does not reach the caller
    // of this queued method.
    try {
        Fire_StatusChanged();
    } catch (...) {
        WYV_TRACE(0, LOG_ERROR) << "Exception during Event StatusChanged" << CTraceStream::endLine;
    }
}

void CFixOnlineStatus::onStatus(const LMessagePtr<CWyvMessage>& message, bool initial)
{
    // The answer and the update share the fields read here.
    const CWyvMessage& m = *message;
    // Each value is swapped in and compared with the former one; a field the message lacks leaves
    // its value alone. With |= the exchange runs even when changed is already true, which a
    // short-circuiting || would skip.
    bool changed = false;
    if (bool closed; field::tryGet(m, 400, closed))
        changed |= m_marketClosed.exchange(closed) != closed;
    if (uint8_t online; field::tryGet(m, 322, online))
        changed |= m_onlineStatus.exchange(online) != online;
    if (uint8_t status; field::tryGet(m, 302, status))
        changed |= m_marketStatus.exchange(status) != status;
    if (TTime time; field::tryGet(m, 323, time)) {
        const com::VARIANT v = timeVariant(time.getCount());
        // A time that does not convert to VT_DATE is stored as 0.0, the same value as before the
        // first message.
        const double date = v.vt == com::VT_DATE ? v.date : 0.0;
        changed |= m_marketTime.exchange(date) != date;
    }
    int16_t zone = 0;
    const bool hasZone = field::tryGet(m, 324, zone);
    if (hasZone)
        changed |= m_marketTimeZone.exchange(zone) != zone;
    if (const char* id = nullptr; field::tryGet(m, 512, id) && id) {
        // A string cannot be swapped atomically like the numbers, so it has a lock of its own,
        // shared with get_MarketTimeZoneId().
        wyv::LockGuard hold(m_zoneIdLock);
        if (m_marketTimeZoneId != id) {
            m_marketTimeZoneId = id;
            changed = true;
        }
    }
    if (hasZone)
        changed |= m_marketTimeZoneOffset.exchange(zone) != zone;
    if (!changed) {
        WYV_TRACE(0, LOG_INFO) << "New FixStatus: Nothing changed" << CTraceStream::endLine;
        return;
    }
    // The part is needed for the trace alone. It is read under the object's lock because
    // marketPartLocked() uses m_session.
    std::string part;
    {
        wyv::RecursiveLockGuard hold(m_lock);
        part = marketPartLocked();
    }
    WYV_TRACE(0, LOG_INFO) << (initial ? "Initial FixStatus for '" : "New FixStatus for '") << part << "' '"
                           << onlineStatusToString(static_cast<uint32_t>(m_onlineStatus.load()))
                           << "': " << message->dump(0) << CTraceStream::endLine;
    later([](CFixOnlineStatus& status) { status.fireChanged(); });
}

// The getters read single values without the object's lock, so two calls in a row can straddle an
// update. Until a message brings this field the market counts as closed.
com::HRESULT CFixOnlineStatus::get_MarketClosed(com::VARIANT_BOOL* pVal)
{
    if (!pVal)
        return com::E_POINTER;
    *pVal = m_marketClosed ? com::VARIANT_TRUE : com::VARIANT_FALSE;
    return com::S_OK;
}

com::HRESULT CFixOnlineStatus::get_MarketStatus(wyvcom::eMarketStatus* pVal)
{
    if (!pVal)
        return com::E_POINTER;
    *pVal = static_cast<wyvcom::eMarketStatus>(m_marketStatus.load());
    return com::S_OK;
}

com::HRESULT CFixOnlineStatus::get_OnlineStatus(wyvcom::eOnlineStatus* pVal)
{
    if (!pVal)
        return com::E_POINTER;
    *pVal = static_cast<wyvcom::eOnlineStatus>(m_onlineStatus.load());
    return com::S_OK;
}

com::HRESULT CFixOnlineStatus::get_MarketTime(com::DATE* pVal)
{
    if (!pVal)
        return com::E_POINTER;
    *pVal = m_marketTime;
    return com::S_OK;
}

com::HRESULT CFixOnlineStatus::get_MarketTimeZone(std::int16_t* pVal)
{
    if (!pVal)
        return com::E_POINTER;
    *pVal = m_marketTimeZone;
    return com::S_OK;
}

com::HRESULT CFixOnlineStatus::get_MarketTimeZoneId(com::BSTR* pVal)
{
    // Held during the whole copy, since onStatus() may assign the string meanwhile.
    wyv::LockGuard hold(m_zoneIdLock);
    return copyOut(m_marketTimeZoneId, pVal);
}

com::HRESULT CFixOnlineStatus::get_MarketTimeZoneOffset(std::int16_t* pVal)
{
    if (!pVal)
        return com::E_POINTER;
    *pVal = m_marketTimeZoneOffset;
    return com::S_OK;
}

} // namespace wyv::comapi
