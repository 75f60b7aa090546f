#include "sys/connection/ConnTypes.h"

namespace wyv {

CConnectionObserver::~CConnectionObserver() = default;
bool CConnectionObserver::onMessage(CBaseConnectionHandler&, LMessagePtr<CWyvMessage>&, bool) { return false; }
bool CConnectionObserver::onSend(CBaseConnectionHandler&, LMessagePtr<CWyvMessage>&) { return false; }
void CConnectionObserver::attachHandler(CBaseConnectionHandler&) {}

LMessagePtr<CWyvMessage> CConnectionObserver::lastWord(CBaseConnectionHandler&, int) { return {}; }

CBaseConnectionHandler::~CBaseConnectionHandler() = default;

bool CBaseConnectionHandler::getObservers(CObserverList& out)
{
    wyv::LockGuard guard(m_observerLock);
    out.insert(out.end(), m_observers.begin(), m_observers.end());
    return !out.empty();
}

CObserverSnapshot CBaseConnectionHandler::observerSnapshot()
{
    wyv::LockGuard guard(m_observerLock);
    return m_snapshot;
}

void CBaseConnectionHandler::refreshSnapshotLocked()
{
    auto fresh =
        std::make_shared<const std::vector<LSmartPointer<CConnectionObserver>>>(m_observers.begin(), m_observers.end());
    // A send that read the old list before this store counted itself inside
    // first: the list stays until a look at the count after it finds none.
    // A send passes by the observers that leave every message as it is.
    auto hooks = std::make_shared<std::vector<LSmartPointer<CConnectionObserver>>>();
    for (const LSmartPointer<CConnectionObserver>& observer : *fresh)
        if (observer->hooksSends())
            hooks->push_back(observer);
    m_retired.push_back(std::move(m_snapshot));
    m_retired.push_back(std::move(m_sendHooks));
    m_snapshot = std::move(fresh);
    m_sendHooks = std::move(hooks);
    m_sendView.store(m_sendHooks.get());
    m_hasRetired.store(true);
    m_observerVersion.fetch_add(1, std::memory_order_release);
}

void CBaseConnectionHandler::dropRetiredSlow()
{
    std::vector<CObserverSnapshot> gone; // released after the lock
    wyv::LockGuard guard(m_observerLock);
    if (m_sendersInside.load() != 0)
        return;
    gone.swap(m_retired);
    m_hasRetired.store(false);
}

void CBaseConnectionHandler::setState(int state, int value, const char* text)
{
    {
        wyv::LockGuard guard(m_stateLock);
        if (state == m_state)
            return;
        m_state = state;
    }
    LSmartPointer<CBaseConnectionHandler> self(this);
    const CObserverSnapshot observers = observerSnapshot();
    bool handled = false;
    for (auto& observer : *observers) {
        handled |= observer->onConnectionEvent(*this, state, value, text);
        if (getGuardedValue() != state)
            return;
    }
    if (state == CONN_CONNECTED && !handled)
        setState(CONN_CONNECTED_NO_LOGIN, 0, nullptr);
}

void CBaseConnectionHandler::addObserver(const LSmartPointer<CConnectionObserver>& observer, bool first)
{
    if (!observer)
        return;
    {
        wyv::LockGuard guard(m_observerLock);
        const int rank = observer->getRank();
        auto it = m_observers.begin();
        while (it != m_observers.end() && ((*it)->getRank() < rank || (!first && (*it)->getRank() == rank)))
            ++it;
        m_observers.insert(it, observer);
        refreshSnapshotLocked();
    }
    dropRetired();
}

void CBaseConnectionHandler::removeObserver(CConnectionObserver* observer)
{
    bool ownerLeft = false;
    LSmartPointer<CConnectionObserver> keep; // released after the lock
    {
        wyv::LockGuard guard(m_observerLock);
        for (auto it = m_observers.begin(); it != m_observers.end(); ++it) {
            if (it->raw() == observer) {
                keep = *it;
                m_observers.erase(it);
                refreshSnapshotLocked();
                break;
            }
        }
        for (auto& o : m_observers)
            ownerLeft |= o->getRank() == 2;
    }
    dropRetired();
    if (!ownerLeft)
        disconnect(0, false);
}

#define WYV_GUARDED(expr)              \
    wyv::LockGuard guard(m_stateLock); \
    expr

int CBaseConnectionHandler::getGuardedValue() { return m_state.load(); }
bool CBaseConnectionHandler::isClosed()
{
    const int s = m_state.load();
    return s == 6 || s == 7;
}
int CBaseConnectionHandler::getDirection() { WYV_GUARDED(return m_direction;) }
void CBaseConnectionHandler::setDirection(int d) { WYV_GUARDED(m_direction = d;) }
std::string CBaseConnectionHandler::getPeerText() { WYV_GUARDED(return m_peerText;) }
void CBaseConnectionHandler::setPeerText(const std::string& t) { WYV_GUARDED(m_peerText = t;) }
int CBaseConnectionHandler::getLastFailureCode() { WYV_GUARDED(return m_lastFailureCode;) }
void CBaseConnectionHandler::setLastFailureCode(int c) { WYV_GUARDED(m_lastFailureCode = c;) }
int CBaseConnectionHandler::getCompletionToken() { WYV_GUARDED(return m_completionToken;) }
void CBaseConnectionHandler::setCompletionToken(int t) { WYV_GUARDED(m_completionToken = t;) }
std::string CBaseConnectionHandler::getHostName() { WYV_GUARDED(return m_hostName;) }
void CBaseConnectionHandler::setHostName(const std::string& n) { WYV_GUARDED(m_hostName = n;) }
bool CBaseConnectionHandler::isUserSession() { WYV_GUARDED(return m_userSession;) }
void CBaseConnectionHandler::setUserSession(bool on) { WYV_GUARDED(m_userSession = on;) }

#undef WYV_GUARDED

} // namespace wyv
