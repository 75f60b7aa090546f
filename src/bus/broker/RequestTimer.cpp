#include "bus/broker/RequestTimer.h"

#include "bus/broker/BrokerCodes.h"
#include "bus/broker/BrokerRecords.h"
#include "bus/broker/EventServiceBroker.h"
#include "bus/broker/MessageBroker.h"
#include "da/message/CFailResponse.h"
#include "da/message/CQryFailResponse.h"
#include "sys/error/Assert.h"
#include "sys/trace/TraceStream.h"

namespace wyv {

namespace {
constexpr const char* TIMER_SOURCE = "EventServiceBroker/RequestTimer";
using bus::TIMEOUT;
using bus::TIMER_ACTION_REQ;
} // namespace

RequestTimerHandler::RequestTimerHandler(CMessageBroker& broker) : m_broker(broker) {}

RequestTimerHandler::~RequestTimerHandler() = default;

int RequestTimerHandler::handle_timeout(const ACE_Time_Value&, const void* argument)
{
    wyvAssert(argument != nullptr, "Request SP missing", TIMER_SOURCE, __LINE__);
    LMessagePtr<CWyvMessage> request = *static_cast<const LMessagePtr<CWyvMessage>*>(argument);
    deleteHeldMessagePtr(argument);
    wyvAssert(!request.isNull(), "Request missing", TIMER_SOURCE, __LINE__);

    const CMessageTypeDef& type = request->getMessageType();
    // The line goes first: whoever reads the answer may look for it.
    if (!type.isKindOf(TIMER_ACTION_REQ) && CTraceStream::isEnabled(0x1, LOG_INFO))
        bus::line(LOG_INFO) << "Request Timeout for " << request->dump(0) << CTraceStream::endLine;

    if (type.isA(CQueryRequest::getType()))
        m_broker.sendQueryResponse(LMessagePtr<CWyvMessage>(CQryFailResponse::createResponseTo(request, TIMEOUT, 0)));
    else if (type.isA(CActionRequest::getType()))
        m_broker.sendActionResponse(LMessagePtr<CWyvMessage>(CFailResponse::createResponseTo(request, TIMEOUT, 0)));
    return 0;
}

void CRequestStats::addSample(double seconds)
{
    m_last = seconds;
    m_total += seconds;
    ++m_count;
    if (m_last < m_min)
        m_min = m_last;
    if (m_last > m_max)
        m_max = m_last;
}

CStatTimerHandler::~CStatTimerHandler() = default;

int CStatTimerHandler::handle_timeout(const ACE_Time_Value&, const void* argument)
{
    CRequestStats stats;
    static_cast<const CEventServiceBroker*>(argument)->copyStatistics(stats);
    traceStream().setArea(bus::STATISTICS_AREA).setLevel(LOG_INFO)
        << "Request Times: min=" << stats.getMin() << ", max=" << stats.getMax() << ", last=" << stats.getLast()
        << ", avg=" << stats.getAverage() << CTraceStream::endLine;
    return 0;
}

} // namespace wyv
