/*
 * Keeps a local store of brokerage schedules in step with the bus and computes brokerage from it.
 * The subscriber asks for the schedules and holds back updates that overtake the answer;
 * onResponse then hands the owner the answer first and the held updates after it. The owner writes
 * both to the store and queues a copy of the whole list for the host through later. The status
 * moves to NotSynchronised with each good part of an answer and to Synchronised with the last.
 */
#include "app/WyvComApi/views/Brokerage.h"

#include "app/WyvComApi/module/ComText.h"
#include "app/WyvComApi/session/WyvCom.h"
#include "bus/broker/MessageBroker.h"
#include "da/message/CBrokerageScheduleQryReq.h"
#include "da/message/CBrokerageScheduleUpd.h"
#include "da/message/CUnSubscription.h"
#include "sys/message/MessageDump.h"
#include "sys/trace/TraceStream.h"

#include <sstream>

#include <set>

namespace wyv::comapi {

namespace {
CMessageBroker& broker() { return *CMessageBroker::instance(); }
constexpr uint32_t STATUS_AREA = 0x40000000;
} // namespace

// ---- the subscriber -------------------------------------------------------------

std::string CBrokerageSubscriber::makeAddress() const
{
    // Group 7 and broker 42 give "7.BSC.OMS_42". Subscribing and unsubscribing both build the
    // address afresh, so the numbers must not change between the two.
    return std::to_string(m_groupId) + ".BSC.OMS_" + std::to_string(m_brokerNumber);
}

void CBrokerageSubscriber::registerBroker()
{
    // Held over both the subscription and the await below, so a handler on another thread that
    // needs m_lock cannot get in between them.
    wyv::LockGuard hold(m_lock);
    WYV_TRACE(0, LOG_INFO) << "Brokerage subscribed for BrokerNumber = " << m_brokerNumber
                           << ", GroupId = " << m_groupId << CTraceStream::endLine;
    LMessagePtr<CBrokerageScheduleQryReq> request(
        CBrokerageScheduleQryReq::createFromAddressText(makeAddress().c_str(), 0));
    addSessionFields(*request, m_sessionId, VIEW_TIMEOUT);
    broker().addSubscriber(request, this, static_cast<MessageHandler>(&CBrokerageSubscriber::onUpdate),
                           static_cast<MessageHandler>(&CBrokerageSubscriber::onResponse), 0, BUS_MODE);
    // From here updates are held until onResponse takes them out with releaseHeld.
    m_held.await();
}

// Ends the updates only; requests without an answer are left to leave.
void CBrokerageSubscriber::unregisterBroker()
{
    wyv::LockGuard hold(m_lock);
    LMessagePtr<CUnSubscription> off(CUnSubscription::createFromAddressText(makeAddress().c_str()));
    off->setSubsType(CBrokerageScheduleUpd::getType());
    broker().removeSubscriber(off, this, 0, BUS_MODE);
    m_held.drop();
}

void CBrokerageSubscriber::leave()
{
    // Called without m_lock, which unregisterBroker takes itself and has given back by the time
    // the requests are cancelled.
    unregisterBroker();
    broker().cancelOutstandingRequests(LSmartPointer<IServiceRequestor>(this));
}

void CBrokerageSubscriber::onResponse(const LMessagePtr<CWyvMessage>& response)
{
    const uint8_t result = answerResult(*response);
    {
        std::ostringstream line;
        line << "WyvCom Subscription Response";
        if (result != RESULT_SUCCESS)
            line << " Error: Brokerage subscribtion failed with error " << resultCodeName(result);
        WYV_TRACE(0, LOG_INFO) << line.str() << CTraceStream::endLine;
    }
    // Done for every outcome. After a timeout or an error the held updates are dropped with this
    // vector.
    const std::vector<LMessagePtr<CWyvMessage>> held = releaseHeld(*response);
    // A timeout has the owner refresh the subscription and returns, so scheduleRetry is not
    // started as well.
    if (result == RESULT_TIMEOUT) {
        toOwner([](CBrokerage& owner) { owner.refreshSubscription(); });
        return;
    }
    if (result != RESULT_SUCCESS)
        scheduleRetry();
    // The answer goes first because the held updates are changes to the schedules it brings. The
    // lambda captures locals by reference, so it has to run before this method returns.
    toOwner([&](CBrokerage& owner) {
        owner.onScheduleResponse(response);
        if (result == RESULT_SUCCESS)
            for (const LMessagePtr<CWyvMessage>& event : held)
                owner.onScheduleUpdate(event);
    });
}

void CBrokerageSubscriber::onUpdate(const LMessagePtr<CWyvMessage>& event)
{
    // True means the update was kept and reaches the owner from onResponse instead.
    if (holdUpdate(event))
        return;
    toOwner([&](CBrokerage& owner) { owner.onScheduleUpdate(event); });
}

// ---- the object ----------------------------------------------------------------------

CBrokerage::CBrokerage() : CViewObject(this), m_store(new CBrokerScheduleCacheInternal()) {}

void CBrokerage::FinalRelease()
{
    beginRelease([this](CWyvCom& session) { session.removeBrokerage(this); });
    endRelease();
}

com::HRESULT CBrokerage::Activate()
{
    return activateView(
        m_lock, m_status, [this] { refreshSubscription(); },
        [this](int32_t status) { later([status](CBrokerage& view) { view.fireStatus(status, "Offline"); }); });
}

com::HRESULT CBrokerage::get_Status(wyvcom::eViewStatus* pVal) { return readViewStatus(m_status, pVal); }

// The status is not checked: the result rests on whatever schedules the store has at the time of
// the call.
com::HRESULT CBrokerage::CalculateBrokerage(com::BSTR BrokerScheduleCode, std::int64_t Turnover,
                                            std::int16_t SecurityType, com::LONG* Brokerage)
{
    if (!Brokerage)
        return com::E_POINTER;
    // SecurityType is passed as unsigned, so -1 becomes 65535. The mask keeps the low 32 bits of
    // the result: -1 turns into 4294967295 and is returned as -1 again.
    const int64_t value =
        m_store->calculateBrokerage(fromBstr(BrokerScheduleCode), static_cast<uint16_t>(SecurityType), Turnover);
    *Brokerage = static_cast<com::LONG>(static_cast<uint32_t>(value & 0xFFFFFFFF));
    return com::S_OK;
}

// Reached from Activate and from a timed-out answer. The first lambda requires m_lock because it
// replaces m_subscriber and reads m_session.
void CBrokerage::refreshSubscription()
{
    renewOrGoOffline(
        m_status,
        [this](uint16_t broker) WYV_REQUIRES(m_lock) {
            m_subscriber = new CBrokerageSubscriber(m_gate, broker, m_session->groupId(), m_session->sessionId());
        },
        [](CBrokerageSubscriber&) {}, true,
        [this] { later([](CBrokerage& view) { view.fireStatus(wyvcom::eViewStatus_Offline, "Offline"); }); });
}

void CBrokerage::fireStatus(int32_t status, const char* name)
{
    // An exception from a host's sink ends here, so it cannot reach whatever runs the queued call.
    try {
        Fire_OnStatusChanged(static_cast<wyvcom::eViewStatus>(status));
    } catch (...) {
        WYV_TRACE(0, LOG_ERROR) << "Exception during Event OnStatusChanged" << CTraceStream::endLine;
    }
    WYV_TRACE(STATUS_AREA, LOG_INFO) << "SubscriptionResp: Fire brokerage OnStatusChanged " << name
                                     << CTraceStream::endLine;
}

void CBrokerage::onScheduleResponse(const LMessagePtr<CWyvMessage>& response)
{
    const uint8_t result = answerResult(*response);
    // A failure leaves the store and the status as they were; the subscriber has already scheduled
    // the retry.
    if (result != RESULT_SUCCESS) {
        WYV_TRACE(0, LOG_WARN) << "SubscriptionResp ERROR: Brokerage subscribtion failed with error "
                               << resultCodeName(result) << CTraceStream::endLine;
        return;
    }
    uint8_t code = 0;
    m_store->brokerScheduleQryResp(response, code);
    m_status = wyvcom::eViewStatus_NotSynchronised;
    later([](CBrokerage& view) { view.fireStatus(wyvcom::eViewStatus_NotSynchronised, "NotSynchronised"); });
    // Queued ahead of Synchronised, after each part. An answer in three parts queues
    // NotSynchronised and the list so far three times, then Synchronised once.
    fireSchedulesLater();
    if (!isLastPart(*response))
        return;
    m_status = wyvcom::eViewStatus_Synchronised;
    later([](CBrokerage& view) { view.fireStatus(wyvcom::eViewStatus_Synchronised, "Synchronised"); });
}

void CBrokerage::onScheduleUpdate(const LMessagePtr<CWyvMessage>& event)
{
    m_store->brokerScheduleUpd(event);
    fireSchedulesLater();
}

void CBrokerage::fireSchedulesLater()
{
    // A copy taken now, so updates that arrive before the queued call runs do not alter what it
    // reports.
    std::set<BrokerScheduleInfo> schedules;
    m_store->getBrokerSchedules(schedules);
    later([schedules = std::move(schedules)](CBrokerage& view) { view.fireSchedules(schedules); });
}

void CBrokerage::fireSchedules(const std::set<BrokerScheduleInfo>& schedules)
{
    WYV_TRACE(STATUS_AREA, LOG_INFO) << "SubscriptionResp: Fire brokerage schedules" << CTraceStream::endLine;
    size_t i = 0;
    const size_t n = schedules.size();
    for (const BrokerScheduleInfo& s : schedules) {
        // Adds 1 for the first schedule and 2 for the last: three schedules give 1, 0, 2 and a
        // single one gives 3. An empty set fires nothing.
        const int16_t firstLast = static_cast<int16_t>((i == 0 ? 1 : 0) + (i + 1 == n ? 2 : 0));
        com::BSTR code = toBstr(s.code), description = toBstr(s.description);
        try {
            Fire_OnNewSchedule(code, description, s.securityType, firstLast);
        } catch (...) {
            WYV_TRACE(0, LOG_ERROR) << "Exception during Event OnNewSchedule" << CTraceStream::endLine;
        }
        // Freed outside the try, so the strings are released even when the sink throws, and the
        // loop goes on to the next schedule.
        com::SysFreeString(code);
        com::SysFreeString(description);
        ++i;
    }
}

} // namespace wyv::comapi
