/*
 * Feeds two streams into one top of book and answers queries from it. streamHandler chooses the
 * handler for a stream's updates or responses. A response that is accepted fills m_top and then
 * provides the matching query service, whose handler writes its answer from the same m_top. The
 * handlers share m_lock, which must be recursive: securityUpd holds it while calling
 * orderBookTopSummaryUpd, which locks it again.
 */
#include "dom/security/TopOfBookSecurity.h"

#include "da/message/COrderBookTopSummaryItem.h"
#include "da/message/COrderBookTopSummaryQryReq.h"
#include "da/message/COrderBookTopSummaryUpd.h"
#include "da/message/CPriceUpd.h"
#include "da/message/CSecurityQryReq.h"
#include "da/message/CSecurityUpd.h"

namespace wyv {

MessageHandler CTopOfBookSecurity::streamHandler(uint16_t typeId, bool response)
{
    using T = CTopOfBookSecurity;
    // The table is built once, at the first call. The base class's own choice is worked out on
    // each call and handed to pickHandler beside the table.
    static const CStreamHandlers streams[] = {
        {COrderBookTopSummaryUpd::TYPE_ID, handlerOf(&T::orderBookTopSummaryUpd),
         handlerOf(&T::orderBookTopSummaryQryResp)},
        {CSecurityUpd::TYPE_ID, handlerOf(&T::securityUpd), handlerOf(&T::securityQryResp)},
    };
    return pickHandler(streams, typeId, response, CSecurity::streamHandler(typeId, response));
}

void CTopOfBookSecurity::revokeTopServices(const LSmartPointer<CAddress>& address)
{
    // A service whose first snapshot never came has its flag unset, and revokeOnce skips it.
    revokeOnce(m_securityService, address, CSecurityQryReq::getType());
    revokeOnce(m_topService, address, COrderBookTopSummaryQryReq::getType());
}

void CTopOfBookSecurity::orderBookTopSummaryUpd(const LMessagePtr<CWyvMessage>& message)
{
    RecursiveLockGuard guard(m_lock);
    LSmartPointer<COrderBookTopSummaryItem> top;
    if (message_downcast<COrderBookTopSummaryUpd>(message)->tryGetOrderBookTopSummaryGroup(top))
        readTopSummary(*top, false);
}

void CTopOfBookSecurity::orderBookTopSummaryQryResp(const LMessagePtr<CWyvMessage>& response)
{
    RecursiveLockGuard guard(m_lock);
    // The top is filled before the service is provided, so a query that reaches the new handler
    // finds what the response brought.
    if (takeTopSummarySnapshot(response, m_top))
        provideOnce(m_topService, COrderBookTopSummaryQryReq::getType(),
                    handlerOf(&CTopOfBookSecurity::receiveOrderBookTopSummaryQryReq));
}

void CTopOfBookSecurity::receiveOrderBookTopSummaryQryReq(const LMessagePtr<CWyvMessage>& request)
{
    RecursiveLockGuard guard(m_lock);
    answerTopSummaryQuery(request, m_top);
}

void CTopOfBookSecurity::securityUpd(const LMessagePtr<CWyvMessage>& message)
{
    RecursiveLockGuard guard(m_lock);
    // This stream brings updates of more than one type, sorted here by type id; others are
    // ignored. orderBookTopSummaryUpd is virtual, so a kind's own version is used on this path
    // too.
    if (message->getTypeId() == CPriceUpd::TYPE_ID)
        priceUpd(message);
    else if (message->getTypeId() == COrderBookTopSummaryUpd::TYPE_ID)
        orderBookTopSummaryUpd(message);
}

void CTopOfBookSecurity::securityQryResp(const LMessagePtr<CWyvMessage>& response)
{
    RecursiveLockGuard guard(m_lock);
    // The lambda runs inside takeSecuritySnapshot, while the guard above still holds the lock that
    // readTopSummary requires.
    if (takeSecuritySnapshot(response, [this](const COrderBookTopSummaryItem& item) {
            lockHeld();
            readTopSummary(item, true);
        }))
        provideOnce(m_securityService, CSecurityQryReq::getType(),
                    handlerOf(&CTopOfBookSecurity::receiveSecurityQryReq));
}

void CTopOfBookSecurity::receiveSecurityQryReq(const LMessagePtr<CWyvMessage>& request)
{
    RecursiveLockGuard guard(m_lock);
    answerSecurityQuery(request, [this](COrderBookTopSummaryItem& item) {
        lockHeld();
        writeTopSummary(item, true, true);
    });
}

} // namespace wyv
