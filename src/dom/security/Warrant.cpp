/*
 * Keeps a warrant's equity properties up to date from updates and query responses, and answers
 * queries for them from that held copy. The handlers share the properties, the sequence number of
 * the last message taken and the flag of the query service, under the object's lock. The service
 * starts with the first successful response that brings a properties group, not with an update, so
 * no query is answered from properties that were never downloaded.
 */
#include "dom/security/Warrant.h"

#include "dom/orderbook/CacheBroker.h"

#include "da/message/CEquityPropertyQryReq.h"
#include "da/message/CEquityPropertyQryResp.h"
#include "da/message/CEquityPropertyUpd.h"

namespace wyv {

void sendEquityProperties(const LMessagePtr<CWyvMessage>& request, const CEquityProperties& properties,
                          uint32_t sequence)
{
    LMessagePtr<CEquityPropertyQryResp> answer(CEquityPropertyQryResp::createResponseTo(request, 1, sequence));
    auto item = answer->addEquityPropertiesGroup();
    properties.write(*item);
    item->closeGroup();
    answer->seal();
    cacheBroker().sendQueryResponse(answer.copyOut<CWyvMessage>());
}

MessageHandler CWarrant::getMessageHandler(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type)
{
    if (type.getId() == CEquityPropertyUpd::TYPE_ID)
        return handlerOf(&CWarrant::equityPropertyUpd);
    return CDerivative::getMessageHandler(address, type);
}

MessageHandler CWarrant::getResponseHandler(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type)
{
    if (type.getId() == CEquityPropertyUpd::TYPE_ID)
        return handlerOf(&CWarrant::equityPropertyQryResp);
    return CDerivative::getResponseHandler(address, type);
}

void CWarrant::unregisterServices(const LSmartPointer<CAddress>& address)
{
    auto guard = lock();
    // The flag keeps the revoke paired with the provide in equityPropertyQryResp: with no service
    // started, or on a second call, only the base's part runs.
    if (m_propertyService) {
        cacheBroker().revokeServiceComponent(address, CEquityPropertyQryReq::getType(), provider());
        m_propertyService = false;
    }
    CDerivative::unregisterServices(address);
}

void CWarrant::equityPropertyUpd(const LMessagePtr<CWyvMessage>& message)
{
    auto guard = lock();
    m_propertySeqNo = message->getSeqNumber();
    m_properties.apply(*message_downcast<CEquityPropertyUpd>(message)->getEquityPropertiesGroup());
}

void CWarrant::equityPropertyQryResp(const LMessagePtr<CWyvMessage>& response)
{
    auto guard = lock();
    if (!static_cast<const CResponseMessage&>(*response).isSuccess()) {
        logRequestError("equityPropertyQryResp:request error:", response);
        return;
    }
    // Any successful response moves the number, even one of another type or without a group; the
    // properties then stay as they were.
    m_propertySeqNo = response->getSeqNumber();
    if (response->getTypeId() != CEquityPropertyQryResp::TYPE_ID)
        return;
    auto typed = message_downcast<CEquityPropertyQryResp>(response);
    LSmartPointer<CEquityPropertiesItem> item;
    if (!typed->tryGetEquityPropertiesGroup(item))
        return;
    m_properties.apply(*item);
    // Later responses refresh the properties but must not offer the service twice.
    if (!m_propertyService) {
        m_propertyService = true;
        provide(CEquityPropertyQryReq::getType(), handlerOf(&CWarrant::receiveEquityPropertyQryReq));
    }
}

void CWarrant::receiveEquityPropertyQryReq(const LMessagePtr<CWyvMessage>& request)
{
    auto guard = lock();
    sendEquityProperties(request, m_properties, m_propertySeqNo);
}

} // namespace wyv
