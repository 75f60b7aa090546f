/*
 * Connects a schedule address to its store of bands: updates go straight into the store, answer
 * parts must first pass a waiting check, and queries are answered from the store. The cycle starts
 * when getResponseHandler hands out the answer handler and opens the wait; a completed answer then
 * leads to startServing. unregisterBroker withdraws the service and closes the wait, so a later
 * subscription can run the same cycle again.
 */
#include "dom/brokerage/BrokerSchedule.h"

#include "da/message/CBrokerageScheduleQryReq.h"
#include "da/message/CBrokerageScheduleUpd.h"
#include "bus/broker/MessageBroker.h"
#include "sys/message/MessageDump.h"
#include "sys/trace/TraceStream.h"

namespace wyv {

CBrokerSchedule::CBrokerSchedule(CMessageBroker* broker)
    : CAddressedCacheable(broker), m_store(new CBrokerScheduleCacheInternal(broker))
{
}

MessageHandler CBrokerSchedule::getMessageHandler(const LSmartPointer<CAddress>&, const CMessageTypeDef& type)
{
    return handlerWhen(type.getId() == CBrokerageScheduleUpd::TYPE_ID, &CBrokerSchedule::receiveBrokerageScheduleUpd);
}

MessageHandler CBrokerSchedule::getResponseHandler(const LSmartPointer<CAddress>&, const CMessageTypeDef& type)
{
    if (type.getId() != CBrokerageScheduleUpd::TYPE_ID)
        return nullptr;
    // The framework takes this handler for the subscription it sends
    // upstream: its answer is the one to wait for.
    m_awaitingAnswer = true;
    return static_cast<MessageHandler>(&CBrokerSchedule::receiveBrokerageScheduleQryResp);
}

void CBrokerSchedule::receiveBrokerageScheduleUpd(const LMessagePtr<CWyvMessage>& update)
{
    m_store->brokerScheduleUpd(update);
}

void CBrokerSchedule::receiveBrokerageScheduleQryReq(const LMessagePtr<CWyvMessage>& request)
{
    m_store->brokerScheduleQryReq(request);
}

void CBrokerSchedule::receiveBrokerageScheduleQryResp(const LMessagePtr<CWyvMessage>& response)
{
    // Parts that arrive after a failure or after the last part are dropped here, so they cannot
    // join the store's queue and mix with the next answer.
    if (!m_awaitingAnswer)
        return;
    const CFieldValue result = response->findFieldValue(7);
    // A missing field, or one that is not a single byte, becomes code 0 and takes the failure
    // branch below.
    const uint8_t code = result.data && result.length == 1 ? result.data[0] : 0;
    if (code != 1) {
        m_awaitingAnswer = false;
        if (code == 2) {
            WYV_TRACE(0x1, LOG_WARN) << "brokerScheduleQryResp TIMEOUT! Re-request" << CTraceStream::endLine;
        } else {
            WYV_TRACE(0x1, LOG_WARN) << "brokerScheduleQryResp error: " << resultCodeName(code)
                                     << CTraceStream::endLine;
        }
        return;
    }
    uint8_t resultCode = 0;
    const bool complete = m_store->brokerScheduleQryResp(response, resultCode);
    // Kept through the parts of the answer, cleared after its last one.
    const CFieldValue partial = response->findFieldValue(61);
    // The wait can end without a completed store, for example on a wrong message type: no field 61
    // means an undivided answer, and 2 marks the last part.
    if (complete || !partial.data || (partial.length == 1 && partial.data[0] == 2))
        m_awaitingAnswer = false;
    if (complete)
        startServing(m_address);
}

void CBrokerSchedule::startServing(const LSmartPointer<CAddress>& address)
{
    // A later complete answer refreshes the store but must not provide the service a second time.
    if (m_serviceProvided || !address)
        return;
    m_serviceProvided = true;
    m_address = address;
    broker().provideServiceComponent(m_address, CBrokerageScheduleQryReq::getType(), static_cast<IPublisher*>(this),
                                     static_cast<MessageHandler>(&CBrokerSchedule::receiveBrokerageScheduleQryReq));
    if (!m_cached)
        broker().registerPublisherComponent(m_address, CBrokerageScheduleUpd::getType(),
                                            static_cast<IPublisher*>(this));
}

void CBrokerSchedule::unregisterBroker()
{
    // Cleared before the early return, because a wait can be open while the service is not yet
    // provided.
    m_awaitingAnswer = false;
    if (!m_serviceProvided)
        return;
    if (!m_cached)
        broker().unregisterPublisherComponent(m_address, CBrokerageScheduleUpd::getType(),
                                              static_cast<IPublisher*>(this));
    broker().revokeServiceComponent(m_address, CBrokerageScheduleQryReq::getType(), static_cast<IPublisher*>(this));
    m_serviceProvided = false;
}

} // namespace wyv
