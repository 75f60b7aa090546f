/*
 * Delivers the holdings of one account as OnUpdate events, from a live subscription or a single
 * query. initSubscription() hands account and time to the subscriber, whose subscribe() sends them
 * at once or when registerBroker() is called. Answers and updates go from the subscriber's
 * handlers through toOwner() to the view, which queues them with later(); the fire methods then
 * unpack the lists, and fireOnUpdate() turns an item into the event's arguments. Updates held back
 * while the answer is awaited are passed on after it, so the host gets the snapshot before its
 * changes.
 */
#include "app/WyvComApi/views/Holdings.h"

#include "app/WyvComApi/module/ComText.h"
#include "app/WyvComApi/session/WyvCom.h"
#include "bus/broker/MessageBroker.h"
#include "da/message/CHoldingItem.h"
#include "da/message/CHoldingList.h"
#include "da/message/CHoldingsQryReq.h"
#include "da/message/CHoldingsQryResp.h"
#include "da/message/CHoldingsUpd.h"
#include "da/message/CUnSubscription.h"
#include "sys/message/MessageDump.h"
#include "sys/trace/TraceStream.h"

#include <array>
#include <sstream>

namespace wyv::comapi {

namespace {

CMessageBroker& broker() { return *CMessageBroker::instance(); }

// The VARIANT arguments 5 and 7 to 23 of OnUpdate, each from a 32-bit field
// (VT_I4) or a 64-bit one (VT_I8); a later row of the same argument replaces
// an earlier one when both fields are present, an `ifAbsent` row is read only
// when the argument is still empty.
struct CNumberField {
    int arg; // index among the 24 arguments, from 0
    uint16_t id;
    bool wide;
    bool ifAbsent;
    const char* label;
};
// The order of the rows matters. An item with 1321 = 5 and 8389 = 9 ends with VT_I8 9 at index 10,
// because the later row overwrites. With 1315 = 5 and 8390 = 9, index 4 stays VT_I4 5, because the
// ifAbsent row is skipped.
constexpr CNumberField NUMBER_FIELDS[] = {
    {4, 1315, false, false, "Total Holding: "},
    {4, 8390, true, true, "(Long)Total Holding: "},
    {6, 534, true, false, "CostPrice8: "},
    {6, 8417, true, true, "CostPrice: "},
    {7, 1318, false, false, "Total Managed: "},
    {8, 1319, false, false, "Available Sponsored: "},
    {9, 1320, false, false, "Available Nominee: "},
    {10, 1321, false, false, "Unfilled Sell Orders: "},
    {10, 8389, true, false, "(Long)Unfilled Sell Orders: "},
    {11, 1322, false, false, "Pledged Takeover: "},
    {12, 1323, false, false, "Pledged OCH: "},
    {13, 1324, false, false, "Total Unmanaged: "},
    {14, 1325, false, false, "Open Managed Sells: "},
    {15, 1326, false, false, "Open Managed Buys: "},
    {16, 1327, false, false, "CHESS Holding: "},
    {17, 1343, false, false, "Available Trading: "},
    {18, 535, true, false, "Balance: "},
    {19, 536, true, false, "NetExposure: "},
    {20, 8385, true, false, "Margin: "},
    {21, 1069, true, false, "UnfilledBuys: "},
    {22, 8386, true, false, "UnbookedTransactions: "},
};

// The last of the 24, index 23, is not filled in the array: fireOnUpdate() passes the cleanup flag
// to the event directly.
constexpr int ARG_COUNT = 24;

} // namespace

// ---- the subscriber -------------------------------------------------------------

bool CHoldingsSubscriber::setParameters(const std::string& account, int32_t summaryTime, bool isQuery,
                                        bool subscribeNow)
{
    // One lock covers all parameters, so subscribe() sees account, time and mode that belong
    // together. With subscribeNow false they are only stored, and registerBroker() sends them
    // later.
    wyv::LockGuard hold(m_lock);
    m_account = account;
    m_summaryTime = summaryTime;
    m_isQuery = isQuery;
    m_parametersSet = true;
    if (subscribeNow)
        subscribe();
    return true;
}

// Account "ABC" at broker 7 gives "ABC.HLD.OMS_7". unsubscribe() builds the address again instead
// of keeping it, so account and broker number must still be those the subscription was made with.
std::string CHoldingsSubscriber::makeAddress() const
{
    return m_account + ".HLD.OMS_" + std::to_string(m_brokerNumber);
}

void CHoldingsSubscriber::registerBroker()
{
    wyv::LockGuard hold(m_lock);
    // Before setParameters() has run there is no account to ask for, so registering sends nothing.
    if (m_parametersSet)
        subscribe();
}

void CHoldingsSubscriber::unregisterBroker()
{
    wyv::LockGuard hold(m_lock);
    WYV_TRACE(0, LOG_DEBUG) << "Holdings unRegisterBroker" << CTraceStream::endLine;
    unsubscribe();
    // Updates still held back waited for an answer to the subscription that has just ended.
    m_held.drop();
}

void CHoldingsSubscriber::leave()
{
    // Takes and releases m_lock itself, so the cancelling that follows runs without it.
    unregisterBroker();
    broker().cancelOutstandingRequests(LSmartPointer<IServiceRequestor>(this));
}

void CHoldingsSubscriber::subscribe()
{
    const std::string address = makeAddress();
    // Set before the request goes out, so that the first response finds it; onResponse() clears it
    // again.
    m_awaitingFirstResponse = true;
    LMessagePtr<CHoldingsQryReq> request(CHoldingsQryReq::createFromAddressText(address.c_str(), 0));
    request->setAccountID(m_account.c_str());
    if (m_isQuery)
        request->setSummaryTime(TTime(m_summaryTime));
    request->setBrokerNumber(m_brokerNumber);
    addSessionFields(*request, m_sessionId, VIEW_TIMEOUT);
    // A summary time makes this a one-off query: it is sent with a response handler only, and no
    // updates are awaited.
    if (m_isQuery) {
        WYV_TRACE(0, LOG_INFO) << "Query Holdings for account: '" << m_account << "', @ summary time: " << m_summaryTime
                               << CTraceStream::endLine;
        broker().sendQueryRequest(LMessagePtr<CWyvMessage>(request), LSmartPointer<IFilter>(),
                                  LSmartPointer<IServiceRequestor>(this),
                                  static_cast<MessageHandler>(&CHoldingsSubscriber::onResponse), BUS_MODE);
        return;
    }
    WYV_TRACE(0, LOG_INFO) << "Subscibe for Holdings for account: '" << m_account << "'" << CTraceStream::endLine;
    broker().addSubscriber(request, this, static_cast<MessageHandler>(&CHoldingsSubscriber::onUpdate),
                           static_cast<MessageHandler>(&CHoldingsSubscriber::onResponse), 0, BUS_MODE);
    // From here updates are held back until onResponse() releases them behind the snapshot.
    m_held.await();
}

void CHoldingsSubscriber::unsubscribe()
{
    if (!m_parametersSet)
        return;
    // A query never registered for updates, so there is nothing to remove at the broker.
    if (m_isQuery) {
        WYV_TRACE(0, LOG_WARN) << "Holdings unsubscribe ignored Account '" << m_account << "' (it was reqest)"
                               << CTraceStream::endLine;
        return;
    }
    LMessagePtr<CUnSubscription> off(CUnSubscription::createFromAddressText(makeAddress().c_str()));
    off->setSubsType(CHoldingsUpd::getType());
    WYV_TRACE(0, LOG_INFO) << "unsubscribe Holdings for Account '" << m_account << "'" << CTraceStream::endLine;
    broker().removeSubscriber(off, this, 0, BUS_MODE);
}

void CHoldingsSubscriber::onResponse(const LMessagePtr<CWyvMessage>& response)
{
    const uint8_t result = answerResult(*response);
    // Taken out whatever the result is. After a failure the updates are not delivered and go with
    // this vector.
    const std::vector<LMessagePtr<CWyvMessage>> held = releaseHeld(*response);
    if (result == RESULT_SUCCESS) {
        WYV_TRACE(0, LOG_INFO) << "Holdings Subscription Response" << CTraceStream::endLine;
    } else {
        WYV_TRACE(0, LOG_INFO) << "Holdings QryReq failed with error: '" << resultCodeName(result)
                               << CTraceStream::endLine;
        // On a timeout the owner renews the subscription, the host is told nothing, and the flag
        // for the first response stays as it is. Other errors schedule a retry and go on, so that
        // the host gets OnCommandError.
        if (result == RESULT_TIMEOUT) {
            toOwner([](CHoldings& holdings) { holdings.refreshSubscription(); });
            return;
        }
        scheduleRetry();
    }
    bool first;
    {
        wyv::LockGuard hold(m_lock);
        // Read and cleared in one step under the lock: when an answer comes in several parts, one
        // of them alone carries first = true.
        first = std::exchange(m_awaitingFirstResponse, false);
    }
    // The response is queued before the held updates, which keeps the snapshot ahead of the
    // changes made to it.
    toOwner([&](CHoldings& holdings) {
        holdings.onQueryResponse(response, first);
        if (result == RESULT_SUCCESS)
            for (const LMessagePtr<CWyvMessage>& event : held)
                holdings.onHoldingsUpdate(event);
    });
}

void CHoldingsSubscriber::onUpdate(const LMessagePtr<CWyvMessage>& event)
{
    // True means that the update was kept; onResponse() delivers it later.
    if (holdUpdate(event))
        return;
    toOwner([&](CHoldings& holdings) { holdings.onHoldingsUpdate(event); });
}

// ---- the object ----------------------------------------------------------------------

CHoldings::CHoldings() : CViewObject(this) {}

void CHoldings::FinalRelease()
{
    beginRelease([this](CWyvCom& session) { session.removeHoldings(this); }, true);
    endRelease();
}

// Needs m_session. The broker number is fixed here for the life of the subscriber, while the
// session id is set anew by refreshSubscription().
void CHoldings::makeSubscriberLocked()
{
    m_subscriber = new CHoldingsSubscriber(m_gate);
    m_subscriber->setBrokerNumber(m_session->brokerId());
    m_subscriber->setSessionId(m_session->sessionId());
}

com::HRESULT CHoldings::initSubscription(com::BSTR account, const com::VARIANT& summaryTime)
{
    wyv::RecursiveLockGuard hold(m_lock);
    int32_t time = 0;
    bool given = false;
    // Checked before anything is created or stored, so a refused call leaves the view as it was.
    // given then tells a query (time present) from a subscription.
    if (!dateArgument(summaryTime, time, given))
        return reportError("FromDate invalid value", wyvcom::IID_IHoldings, com::E_INVALIDARG);
    if (!m_subscriber)
        makeSubscriberLocked();
    // While the OMS is not online or the view is still inactive, the parameters wait in the
    // subscriber until it is registered.
    const bool now = m_session->omsStatus() == wyvcom::OnlineStatus_ONLINE && m_status != wyvcom::eViewStatus_Inactive;
    m_account = fromBstr(account);
    m_subscriber->setParameters(m_account, time, given, now);
    return com::S_OK;
}

com::HRESULT CHoldings::Activate() { return activate(m_status); }

com::HRESULT CHoldings::get_Status(wyvcom::eViewStatus* pVal) { return readViewStatus(m_status, pVal); }

// The first callback makes a subscriber, the second gives one the current session id. An existing
// subscriber keeps the parameters it got from initSubscription().
void CHoldings::refreshSubscription()
{
    renewOrGoOffline(
        m_status, [this](uint16_t) WYV_REQUIRES(m_lock) { makeSubscriberLocked(); },
        [this](CHoldingsSubscriber& subscriber) { subscriber.setSessionId(m_session->sessionId()); }, false);
}

void CHoldings::onQueryResponse(const LMessagePtr<CWyvMessage>& response, bool first)
{
    // The message pointer is captured by value, which keeps the message alive until the queued
    // call runs.
    later([response, first](CHoldings& holdings) { holdings.fireQueryResponse(response, first); });
}

void CHoldings::onHoldingsUpdate(const LMessagePtr<CWyvMessage>& event)
{
    later([event](CHoldings& holdings) { holdings.fireHoldingsUpdate(event); });
}

void CHoldings::fireQueryResponse(const LMessagePtr<CWyvMessage>& response, bool first)
{
    const uint8_t result = answerResult(*response);
    if (result != RESULT_SUCCESS) {
        const std::string text = std::string("Holdings QryReq failed with error: ") + resultCodeName(result);
        WYV_TRACE(0, LOG_INFO) << text << CTraceStream::endLine;
        // The string belongs to this method, as for any COM input argument, and is freed after the
        // event returns.
        com::BSTR b = toBstr(text);
        Fire_OnCommandError(result, b);
        com::SysFreeString(b);
        return;
    }
    // An answer in three parts gives one change to NotSynchronised, at the first, and one to
    // Synchronised, after the last.
    if (m_status != wyvcom::eViewStatus_NotSynchronised) {
        fireStatusChange(m_status, wyvcom::eViewStatus_NotSynchronised);
    }
    LMessagePtr<CHoldingsQryResp> answer = message_downcast<CHoldingsQryResp>(response);
    WYV_TRACE(0, LOG_DEBUG) << answer->dump(0) << CTraceStream::endLine;
    // An answer without a list is no error: the check for the last part still runs, so an account
    // with no holdings becomes Synchronised without any OnUpdate.
    if (LSmartPointer<CHoldingList> items; answer->tryGetHoldingAcctList(items) && items) {
        fireEntries(*items, first, [&](const auto& entry, bool cleanup) { fireOnUpdate(entry, cleanup); });
    }
    if (isLastPart(*response))
        fireStatusChange(m_status, wyvcom::eViewStatus_Synchronised);
}

void CHoldings::fireHoldingsUpdate(const LMessagePtr<CWyvMessage>& event)
{
    LMessagePtr<CHoldingsUpd> update = message_downcast<CHoldingsUpd>(event);
    if (LSmartPointer<CHoldingList> items; update->tryGetHoldingAcctList(items) && items)
        while (LSmartPointer<CHoldingItem> item = items->nextEntry()) {
            // Changes never carry the cleanup flag; only entries of a snapshot can.
            fireOnUpdate(*item, false);
            WYV_TRACE(0, LOG_DEBUG) << "HoldingsUpd: " << item->dump(0) << CTraceStream::endLine;
        }
}

void CHoldings::fireOnUpdate(const CHoldingItem& item, bool cleanup)
{
    std::array<com::VARIANT, ARG_COUNT> args{};
    // Sets each argument to VT_EMPTY, which the ifAbsent test and the clearing at the end rely on.
    for (com::VARIANT& v : args)
        com::VariantInit(&v);
    std::ostringstream line;
    line << "CHoldings::fireOnUpdate ";
    // Missing text becomes NULL_MARKER, so the four text arguments always hold a BSTR and the
    // event call can read bstrVal without checking the type.
    auto text = [&](int arg, const char* value, const char* label) {
        args[arg].vt = com::VT_BSTR;
        args[arg].bstrVal = toBstr(value ? value : NULL_MARKER);
        if (value && label)
            line << label << value << ", ";
    };
    const char* account = nullptr;
    // An item without an account id is reported under the account the view was opened for.
    if (!item.tryGetAccountID(account) || !account)
        account = m_account.c_str();
    text(0, account, *account ? "Acc: " : nullptr);
    // Without a trade date the argument stays VT_EMPTY.
    if (TTime date; item.tryGetTradeDate(date))
        args[1] = timeVariant(date.getCount());
    const char* value = nullptr;
    text(2, item.tryGetMarketID(value) ? value : nullptr, "Market: ");
    const char* symbol = nullptr;
    text(3, item.tryGetSecurityCode(symbol) ? symbol : nullptr, "Symbol: ");
    value = nullptr;
    text(5, item.tryGetISIN(value) ? value : nullptr, "ISIN: ");
    for (const CNumberField& f : NUMBER_FIELDS) {
        com::VARIANT& v = args[f.arg];
        if (f.ifAbsent && v.vt != com::VT_EMPTY)
            continue;
        if (f.wide) {
            int64_t n = 0;
            if (!field::tryGet(item, f.id, n))
                continue;
            v.vt = com::VT_I8;
            v.llVal = n;
            // 64-bit values are traced in hexadecimal, 255 as 0xff; std::dec restores the stream
            // for the 32-bit rows.
            line << f.label << std::hex << "0x" << n << std::dec << ", ";
        } else {
            int32_t n = 0;
            if (!field::tryGet(item, f.id, n))
                continue;
            v.vt = com::VT_I4;
            v.lVal = n;
            line << f.label << n << ", ";
        }
    }
    WYV_TRACE(0, LOG_INFO) << line.str() << CTraceStream::endLine;
    WYV_TRACE(0, LOG_INFO) << "Trying to Fire OnUpdate" << CTraceStream::endLine;
    const std::string accountText = *account ? account : "<NULL>";
    const std::string symbolText = symbol ? symbol : "";
    // Nothing thrown by the event may leave this block, or the clearing below would be skipped and
    // the strings lost.
    try {
        Fire_OnUpdate(args[0].bstrVal, args[1], args[2].bstrVal, args[3].bstrVal, args[4], args[5].bstrVal, args[6],
                      args[7], args[8], args[9], args[10], args[11], args[12], args[13], args[14], args[15], args[16],
                      args[17], args[18], args[19], args[20], args[21], args[22],
                      cleanup ? com::VARIANT_TRUE : com::VARIANT_FALSE);
        WYV_TRACE(0, LOG_INFO) << "CHoldings::fireOnUpdate SUCCESS " << accountText << ", " << symbolText
                               << CTraceStream::endLine;
    } catch (...) {
        WYV_TRACE(0, LOG_ERROR) << "CHoldings::fireOnUpdate Exception " << accountText << ", " << symbolText
                                << CTraceStream::endLine;
    }
    // Frees the BSTRs made above; for the number types VariantClear just resets the type.
    for (com::VARIANT& v : args)
        com::VariantClear(&v);
}

} // namespace wyv::comapi
