// Session maintenance of the session filter: sessions enter at login, get
// their records from the account data, and leave, with their records, at
// logout, closure, when their link goes or when the server link drops them
// all.
#include "bus/local/SessionFilter.h"
#include "sys/trace/TraceStream.h"

#include <vector>

namespace wyv {

namespace {

constexpr uint32_t AREA_LINKS = 0x1;
constexpr uint32_t AREA_SELECTIVE_REMOVAL = 0x1000;
// removeSession, removeDroppedSession and removeSessionsOf pass over this id; eraseSessions clears
// it with the rest.
constexpr uint64_t PROTECTED_SESSION = 1;

CTraceStream& putSessionId(CTraceStream& s, uint64_t id) { return s.putUInt64Hex(uint32_t(id), uint32_t(id >> 32)); }

} // namespace

bool CUserFilteringStrategy::addSession(uint64_t sessionId, const SessionRecord& record)
{
    RecursiveLockGuard guard(m_lock);
    putSessionId(traceStream().setArea(AREA_LINKS).setLevel(LOG_INFO) << "Adding session: ", sessionId)
        << CTraceStream::endLine;
    // An id that is already present is replaced whole: the old record and its permissions go
    // first, so the new login starts without rights left from the old one.
    if (m_sessions.erase(sessionId))
        removeMessagePermissions(sessionId);
    m_sessions.emplace(sessionId, record);
    return true;
}

// Unlike addSession, this keeps an existing entry with its permissions and its accountCame, and
// takes over just the user id and broker number; a link already set stays. An absent id is entered
// as given.
bool CUserFilteringStrategy::ensureSession(uint64_t sessionId, const SessionRecord& record)
{
    RecursiveLockGuard guard(m_lock);
    auto it = m_sessions.find(sessionId);
    if (it != m_sessions.end()) {
        it->second.userId = record.userId;
        it->second.brokerNumber = record.brokerNumber;
        if (!it->second.link)
            it->second.link = record.link;
        return true;
    }
    traceStream().setArea(AREA_LINKS).setLevel(LOG_WARN) << "Missing Session, adding again" << CTraceStream::endLine;
    m_sessions.emplace(sessionId, record);
    return true;
}

bool CUserFilteringStrategy::addMessagePermissions(uint64_t sessionId, uint32_t messageTypeId,
                                                   const CMessagePermissionRecord& record)
{
    RecursiveLockGuard guard(m_lock);
    traceStream().setArea(AREA_LINKS).setLevel(LOG_INFO) << "addMessagePermissions()" << CTraceStream::endLine;
    // Permissions are entered just for a known session, so none can pile up under an id that has
    // left; callers must add the session first.
    if (m_sessions.find(sessionId) == m_sessions.end()) {
        traceStream().setArea(AREA_LINKS).setLevel(LOG_ERROR)
            << "Cannot update invalid session" << CTraceStream::endLine;
        return false;
    }
    m_permissions.emplace(PermissionKey{sessionId, messageTypeId}, record);
    return true;
}

bool CUserFilteringStrategy::removeMessagePermissions(uint64_t sessionId)
{
    RecursiveLockGuard guard(m_lock);
    // The key holds session and type, so one session's entries are found by a walk through the
    // whole table. The result is true even when nothing matched.
    for (auto it = m_permissions.begin(); it != m_permissions.end();) {
        if (it->first.sessionId == sessionId)
            it = m_permissions.erase(it);
        else
            ++it;
    }
    return true;
}

bool CUserFilteringStrategy::removeSession(uint64_t sessionId)
{
    putSessionId(traceStream().setArea(AREA_LINKS).setLevel(LOG_DEBUG) << "CUserFilteringStrategy::removeSession(): ",
                 sessionId)
        << CTraceStream::endLine;
    if (sessionId == PROTECTED_SESSION)
        return false;
    RecursiveLockGuard guard(m_lock);
    // An unknown id is no error: the erase does nothing and the result is still true.
    m_sessions.erase(sessionId);
    return removeMessagePermissions(sessionId);
}

void CUserFilteringStrategy::noteAccountAnswered(uint64_t sessionId)
{
    RecursiveLockGuard guard(m_lock);
    if (auto it = m_sessions.find(sessionId); it != m_sessions.end())
        it->second.accountCame = true;
}

bool CUserFilteringStrategy::removeSelectiveSession(uint64_t& out)
{
    const CRemoteBrokerProxy* unheard = nullptr;
    return removeDroppedSession(out, unheard);
}

// Takes out one session per call, so a caller loops until false: with sessions 1, 5 and 9, two
// calls give 5 and 9 in table order and the third finds just 1 and returns false. unheard stays
// null unless the removed session had user id -1 and no account answer.
bool CUserFilteringStrategy::removeDroppedSession(uint64_t& out, const CRemoteBrokerProxy*& unheard)
{
    RecursiveLockGuard guard(m_lock);
    bool erased = false;
    unheard = nullptr;
    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
        out = it->first;
        if (it->first != PROTECTED_SESSION) {
            // No account answer at all: its client has no route to the account's updates.
            if (it->second.userId == -1 && !it->second.accountCame)
                unheard = it->second.link;
            m_sessions.erase(it);
            erased = true;
            break;
        }
    }
    // Its records are keyed by a session no one can name any more.
    if (erased)
        removeMessagePermissions(out);
    putSessionId(traceStream().setArea(AREA_SELECTIVE_REMOVAL).setLevel(LOG_DEBUG)
                     << "CUserFilterStrategy::removeSelectiveSession(): RemovedSessionId - ",
                 out)
        << CTraceStream::endLine;
    return erased;
}

void CUserFilteringStrategy::removeSessionsOf(const CRemoteBrokerProxy* link)
{
    // A null link would match the records that have none, so it ends the call here.
    if (!link)
        return;
    RecursiveLockGuard guard(m_lock);
    // The ids are gathered first because removeSession erases from the table this loop walks. It
    // also takes the lock again, which the recursive guard allows.
    std::vector<uint64_t> bound;
    for (const auto& [id, record] : m_sessions)
        if (record.link == link && id != 0 && id != PROTECTED_SESSION)
            bound.push_back(id);
    for (uint64_t id : bound)
        removeSession(id);
}

void CUserFilteringStrategy::eraseSessions()
{
    traceStream().setArea(AREA_LINKS).setLevel(LOG_DEBUG) << "erase Sessions " << CTraceStream::endLine;
    RecursiveLockGuard guard(m_lock);
    m_sessions.clear();
    m_permissions.clear();
}

} // namespace wyv
