// The session's side of the views: handing out order and authorisation
// views, holdings, market status objects and the brokerage calculator,
// forgetting them at their final release, and renewing their subscriptions
// when the order system's status, the login or the link changes.
#include "app/WyvComApi/views/AuthorisationView.h"
#include "app/WyvComApi/views/Brokerage.h"
#include "app/WyvComApi/module/ComText.h"
#include "app/WyvComApi/views/FixOnlineStatus.h"
#include "app/WyvComApi/views/Holdings.h"
#include "app/WyvComApi/session/ListedObject.h"
#include "app/WyvComApi/views/OrderView.h"
#include "app/WyvComApi/session/WyvCom.h"
#include "sys/trace/TraceStream.h"

#include <algorithm>

namespace wyv::comapi {

namespace {

// The numeric command type is the index into the table, so the order of the names matters. Slot 8
// has no name and gives the same text as a value outside 0 to 15; the range is tested first, so
// the table is not read out of bounds.
const char* commandTypeName(int32_t kind)
{
    static const char* const NAMES[] = {"Unknown",
                                        "ExecReportByAccount",
                                        "ExecReportByAdvisor",
                                        "ExecReportByGroup",
                                        "ExecReportByBroker",
                                        "FillHist",
                                        "Audit",
                                        "Authorisation",
                                        nullptr,
                                        "CancelOrder",
                                        "AmendOrder",
                                        "NewOrder",
                                        "LinkedOrderByAccount",
                                        "LinkedOrderByAdvisor",
                                        "LinkedOrderByGroup",
                                        "LinkedOrderByBroker"};
    if (kind < 0 || kind > 15 || !NAMES[kind])
        return "Unrecognised eCommandType value";
    return NAMES[kind];
}

// A new object of the class, held by one reference the caller releases.
template <class T>
com::HRESULT createObject(com::CComObject<T>*& object)
{
    object = nullptr;
    const com::HRESULT hr = com::CComObject<T>::CreateInstance(&object);
    // This is the reference that handOut, or the caller's failure path, gives back.
    if (com::SUCCEEDED(hr))
        object->AddRef();
    return hr;
}

// Hands out the listed object's interface; the creation's reference goes.
template <class T, class I>
com::HRESULT handOut(com::CComObject<T>* object, const com::IID& iid, I** out)
{
    // The interface is asked for before the creation's reference goes: after a success the
    // client's reference keeps the object alive. After a failure the Release may be the last one,
    // and the final release takes the object off its list again.
    const com::HRESULT hr = object->QueryInterface(iid, reinterpret_cast<void**>(out));
    object->Release();
    return hr;
}

} // namespace

// Returns a copy made under the session's lock. The session may change as soon as the lock is
// free, so a caller that uses the value twice should keep the copy. The four getters that follow
// work the same way.
uint8_t CWyvCom::omsStatus() const
{
    return underLock([this]() WYV_REQUIRES(m_lock) { return m_omsStatus; });
}

uint16_t CWyvCom::brokerId() const
{
    return underLock([this]() WYV_REQUIRES(m_lock) { return m_brokerId; });
}

uint16_t CWyvCom::groupId() const
{
    return underLock([this]() WYV_REQUIRES(m_lock) { return m_groupId; });
}

uint32_t CWyvCom::userId() const
{
    return underLock([this]() WYV_REQUIRES(m_lock) { return m_userId; });
}

uint64_t CWyvCom::sessionId() const
{
    return underLock([this]() WYV_REQUIRES(m_lock) { return m_sessionId; });
}

com::HRESULT CWyvCom::Subscribe(wyvcom::eCommandType SubscriptionType, com::BSTR OrderAccountLink,
                                com::VARIANT FromDate, com::VARIANT ToDate, wyvcom::IOrderView** newOrderView)
{
    // The out pointer is tested and cleared before anything else, so the early failures below
    // leave the client a null and not whatever was there before.
    if (!newOrderView)
        return com::E_POINTER;
    *newOrderView = nullptr;
    // The text is needed for the empty test and the trace only; the view gets the client's BSTR
    // itself.
    const std::string link = fromBstr(OrderAccountLink);
    if (link.empty()) {
        WYV_TRACE(0, LOG_DEBUG) << "Subscribe for account failed, OrderAccountLink is NULL" << CTraceStream::endLine;
        return reportError("OrderAccountLink is NULL", wyvcom::IID_IWyvCom, com::E_INVALIDARG);
    }
    WYV_TRACE(0, LOG_DEBUG) << "Subscribe for OrderAccountLink '" << link
                            << "' SubscriptionType = " << commandTypeName(SubscriptionType) << CTraceStream::endLine;
    return openOrderView(SubscriptionType, 0, "", OrderAccountLink, FromDate, ToDate, newOrderView);
}

com::HRESULT CWyvCom::SubscribeForOrder(wyvcom::eCommandType SubscriptionType, com::BSTR AccountId, com::BSTR ClOrdId,
                                        com::VARIANT FromDate, com::VARIANT ToDate, wyvcom::IOrderView** newOrderView)
{
    if (!newOrderView)
        return com::E_POINTER;
    *newOrderView = nullptr;
    WYV_TRACE(0, LOG_DEBUG) << "Subscribe for account '" << fromBstr(AccountId)
                            << "' SubscriptionType = " << commandTypeName(SubscriptionType) << CTraceStream::endLine;
    // The order id takes the place of the empty filter that Subscribe passes. The request type
    // stays 0, since only getAdviserView has one to give.
    return openOrderView(SubscriptionType, 0, fromBstr(ClOrdId), AccountId, FromDate, ToDate, newOrderView);
}

com::HRESULT CWyvCom::getAdviserView(wyvcom::eOrderViewRequestType RequestType, wyvcom::IOrderView** newAdviserView)
{
    if (!newAdviserView)
        return com::E_POINTER;
    *newAdviserView = nullptr;
    // Read once, so that the trace and the link name the same user even if a login changes the id
    // meanwhile.
    const uint32_t user = userId();
    WYV_TRACE(0, LOG_DEBUG) << "getAdviserView for user ID " << user << " RequestType is "
                            << static_cast<int32_t>(RequestType) << CTraceStream::endLine;
    // Two empty dates: VT_EMPTY is what dateArgument reads as not given.
    com::VARIANT none{};
    com::VariantInit(&none);
    // The user id in decimal serves as the link, so user 42 gives "42". The string belongs to this
    // method: openOrderView only borrows it, and it is freed below on success and failure alike.
    com::BSTR link = toBstr(std::to_string(user));
    const com::HRESULT hr =
        openOrderView(wyvcom::CommandType_AdviserView, RequestType, "", link, none, none, newAdviserView);
    com::SysFreeString(link);
    return hr;
}

com::HRESULT CWyvCom::SubscribeAuthorisationView(wyvcom::eAuthorisationType AuthType, wyvcom::IAuthorisationView** pVal)
{
    if (!pVal)
        return com::E_POINTER;
    *pVal = nullptr;
    WYV_TRACE(0, LOG_DEBUG) << "Subscribe for Authorisation View"
                            << (AuthType == wyvcom::eAuthorisationType_Supervisor ? "(supervisor)" : "(auth)")
                            << CTraceStream::endLine;
    com::CComObject<CAuthorisationView>* view = nullptr;
    const com::HRESULT hr = createObject(view);
    if (com::FAILED(hr))
        return hr;
    view->setSession(this);
    view->setAuthorisationType(AuthType);
    // Called without the session's lock, because a view may fire events into the host while a host
    // call waits for that lock. The view is handed out once it exists; this call has no say in the
    // returned result.
    view->refreshSubscription();
    {
        SessionLock lock(m_lock);
        // The list keeps a bare pointer and no reference, or the view could never reach its final
        // release. removeAuthorisationView takes the pointer out again.
        m_authorisationViews.push_back(view);
    }
    return handOut(view, wyvcom::IID_IAuthorisationView, pVal);
}

com::HRESULT CWyvCom::SubscribeFixOnlineStatus(com::BSTR MarketID, wyvcom::IFixOnlineStatus** FixOnlineStatus)
{
    if (!FixOnlineStatus)
        return com::E_POINTER;
    *FixOnlineStatus = nullptr;
    std::string market = fromBstr(MarketID);
    // The default is filled in before the search, so a client that passes no market and one that
    // passes ASX share one object.
    if (market.empty())
        market = "ASX";
    WYV_TRACE(0, LOG_DEBUG) << "Subscribe Fix Online Status for Market '" << market << "' Broker = " << brokerId()
                            << CTraceStream::endLine;
    {
        SessionLock lock(m_lock);
        com::HRESULT hr = com::S_OK;
        // One status object serves all clients of a market. When shareListed returns true, hr is
        // the answer, even if it is a failure; when it returns false the search goes on, and with
        // no entry left a new object is made below.
        for (CFixOnlineStatus* existing : m_fixOnlineStatuses)
            if (existing->market() == market && shareListed<CFixOnlineStatus, wyvcom::IFixOnlineStatus>(
                                                    existing, wyvcom::IID_IFixOnlineStatus, FixOnlineStatus, hr))
                return hr;
    }
    com::CComObject<CFixOnlineStatus>* status = nullptr;
    const com::HRESULT hr = createObject(status);
    if (com::FAILED(hr))
        return hr;
    // Session and market are set before the subscription goes out, and the lock of the search has
    // been released by then.
    status->setSession(this);
    status->setMarket(market);
    status->refreshSubscription();
    {
        SessionLock lock(m_lock);
        m_fixOnlineStatuses.push_back(status);
    }
    return handOut(status, wyvcom::IID_IFixOnlineStatus, FixOnlineStatus);
}

com::HRESULT CWyvCom::GetBrokerageInterface(wyvcom::IBrokerage** pVal)
{
    if (!pVal)
        return com::E_POINTER;
    *pVal = nullptr;
    // Held from the test to the store, so two callers cannot both find no calculator and make one
    // each.
    SessionLock lock(m_lock);
    com::HRESULT hr = com::S_OK;
    if (m_brokerage && shareListed<CBrokerage, wyvcom::IBrokerage>(m_brokerage, wyvcom::IID_IBrokerage, pVal, hr))
        return hr;
    com::CComObject<CBrokerage>* brokerage = nullptr;
    hr = createObject(brokerage);
    if (com::FAILED(hr))
        return hr;
    brokerage->setSession(this);
    hr = brokerage->QueryInterface(wyvcom::IID_IBrokerage, reinterpret_cast<void**>(pVal));
    // Stored without a reference, and only when the client got its interface. After a failure
    // nothing is stored, so the Release below leaves no pointer to a freed object in the session.
    if (com::SUCCEEDED(hr))
        m_brokerage = brokerage;
    brokerage->Release();
    return hr;
}

com::HRESULT CWyvCom::SubscribeForHoldings(com::BSTR AccountId, com::VARIANT SummaryTime,
                                           wyvcom::IHoldings** newHoldingsSubs)
{
    if (!newHoldingsSubs)
        return com::E_POINTER;
    *newHoldingsSubs = nullptr;
    const std::string account = fromBstr(AccountId);
    // Refused before an object is created, so there is nothing to undo.
    if (account.empty()) {
        WYV_TRACE(0, LOG_DEBUG) << "Subscribe for account failed, AccountId is NULL" << CTraceStream::endLine;
        return reportError("AccountId is NULL", wyvcom::IID_IWyvCom, com::E_INVALIDARG);
    }
    WYV_TRACE(0, LOG_DEBUG) << "Subscribe for account '" << account << "'" << CTraceStream::endLine;
    com::CComObject<CHoldings>* holdings = nullptr;
    com::HRESULT hr = createObject(holdings);
    if (com::FAILED(hr))
        return hr;
    holdings->setSession(this);
    hr = holdings->initSubscription(AccountId, SummaryTime);
    // The object is not in the list yet, so giving back the creation's reference is all the
    // cleanup needed.
    if (com::FAILED(hr)) {
        holdings->Release();
        return hr;
    }
    {
        SessionLock lock(m_lock);
        m_holdings.push_back(holdings);
    }
    return handOut(holdings, wyvcom::IID_IHoldings, newHoldingsSubs);
}

// The common path of Subscribe, SubscribeForOrder and getAdviserView: create, configure,
// subscribe, list, hand out. The callers have already tested and cleared out, and an early failure
// here does not touch it.
com::HRESULT CWyvCom::openOrderView(int32_t kind, int32_t requestType, const std::string& clOrdId, com::BSTR link,
                                    const com::VARIANT& from, const com::VARIANT& to, wyvcom::IOrderView** out)
{
    com::CComObject<COrderView>* view = nullptr;
    com::HRESULT hr = createObject(view);
    if (com::FAILED(hr))
        return hr;
    view->setSession(this);
    // Kind, request type and filter have to be in place before subscribe() runs, because they are
    // not passed to it.
    view->setKind(kind, requestType);
    view->setClOrdIdFilter(clOrdId);
    hr = view->subscribe(link, from, to);
    if (com::FAILED(hr)) {
        view->Release();
        return hr;
    }
    {
        SessionLock lock(m_lock);
        // Only a view whose subscribe() succeeded gets here, so reconnectSubscriptions does not
        // renew one the client never received.
        m_orderViews.push_back(view);
    }
    return handOut(view, wyvcom::IID_IOrderView, out);
}

// Waits for the session's lock, which reconnectSubscriptions holds while it walks the list. A view
// that is going away is therefore either off the list already, or still in memory with a count of
// 0 and skipped by take(). The other list removals below rely on the same rule.
void CWyvCom::removeOrderView(COrderView* view)
{
    SessionLock lock(m_lock);
    forgetListed(m_orderViews, view);
}

void CWyvCom::removeAuthorisationView(CAuthorisationView* view)
{
    SessionLock lock(m_lock);
    forgetListed(m_authorisationViews, view);
}

void CWyvCom::removeFixOnlineStatus(CFixOnlineStatus* status)
{
    SessionLock lock(m_lock);
    forgetListed(m_fixOnlineStatuses, status);
}

void CWyvCom::removeHoldings(CHoldings* holdings)
{
    SessionLock lock(m_lock);
    forgetListed(m_holdings, holdings);
}

void CWyvCom::removeBrokerage(CBrokerage* brokerage)
{
    SessionLock lock(m_lock);
    // While one calculator is in its final release, GetBrokerageInterface may already have stored
    // a new one. The comparison keeps the late removal of the old object from clearing its
    // successor.
    if (m_brokerage == brokerage)
        m_brokerage = nullptr;
}

namespace {

// Objects taken from a list under the session's lock, each with a reference
// held until the renewal is done.
template <class T, class I>
struct CHeld {
    std::vector<T*> items;
    // Call it with the session's lock held. The list owns no references, so it is the lock that
    // keeps a dying object's memory in place while its count is tested.
    void take(const std::vector<T*>& list)
    {
        for (T* item : list)
            if (item->InternalTryAddRef()) // one in its final release (count 0) is skipped
                items.push_back(item);
    }
    // Must run without the session's lock: if the client let go during the renewal, this Release
    // is the last one, and the final release calls a remove method that takes the lock.
    ~CHeld()
    {
        for (T* item : items)
            static_cast<I*>(item)->Release();
    }
};

} // namespace

// Works in two stages: references are collected under the lock, then each object is renewed
// without it. An object the client releases in between stays alive until the end, and one created
// after the collection is not renewed here.
void CWyvCom::reconnectSubscriptions()
{
    // Declared outside the locked block on purpose, so that their destructors release the objects
    // at the end of the method, when the lock is long free.
    CHeld<COrderView, wyvcom::IOrderView> orderViews;
    CHeld<CAuthorisationView, wyvcom::IAuthorisationView> authorisationViews;
    CHeld<CFixOnlineStatus, wyvcom::IFixOnlineStatus> statuses;
    CHeld<CHoldings, wyvcom::IHoldings> holdings;
    CHeld<CBrokerage, wyvcom::IBrokerage> brokerage;
    {
        SessionLock lock(m_lock);
        WYV_TRACE(0, LOG_DEBUG) << "Reconnect all active subscriptions" << CTraceStream::endLine;
        orderViews.take(m_orderViews);
        authorisationViews.take(m_authorisationViews);
        statuses.take(m_fixOnlineStatuses);
        holdings.take(m_holdings);
        // take() calls each entry without a null test, so a missing calculator must not be passed
        // to it.
        if (m_brokerage)
            brokerage.take({m_brokerage});
    }
    // The accounts' order updates first (only while the order system is ONLINE).
    resubscribeOrderExecReports();
    // Outside the session's lock: the objects fire events, and a host call
    // that takes the lock may be waiting for this thread.
    for (COrderView* v : orderViews.items)
        v->resubscribe();
    for (CAuthorisationView* v : authorisationViews.items)
        v->refreshSubscription();
    for (CFixOnlineStatus* s : statuses.items)
        s->refreshSubscription();
    for (CHoldings* h : holdings.items)
        h->refreshSubscription();
    for (CBrokerage* b : brokerage.items)
        b->refreshSubscription();
}

} // namespace wyv::comapi
