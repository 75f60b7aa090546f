#include "dom/security/EquityPropertyHolder.h"

#include "dom/orderbook/CacheBroker.h"
#include "dom/security/Derivative.h"

#include "da/message/CEquityPropertiesItem.h"
#include "da/message/CEquityPropertyQryReq.h"
#include "da/message/CEquityPropertyQryResp.h"
#include "da/message/CEquityPropertyUpd.h"

namespace wyv {

template <typename Base>
MessageHandler CEquityPropertyHolder<Base>::streamHandler(uint16_t typeId, bool response)
{
    using T = CEquityPropertyHolder<Base>;
    static const typename Base::CStreamHandlers streams[] = {
        {CEquityPropertyUpd::TYPE_ID, Base::handlerOf(&T::equityPropertyUpd),
         Base::handlerOf(&T::equityPropertyQryResp)},
    };
    return Base::pickHandler(streams, typeId, response, Base::streamHandler(typeId, response));
}

template <typename Base>
void CEquityPropertyHolder<Base>::unregisterServices(const LSmartPointer<CAddress>& address)
{
    RecursiveLockGuard guard(this->m_lock);
    this->revokeOnce(m_propertyService, address, CEquityPropertyQryReq::getType());
    Base::unregisterServices(address);
}

template <typename Base>
void CEquityPropertyHolder<Base>::equityPropertyUpd(const LMessagePtr<CWyvMessage>& message)
{
    RecursiveLockGuard guard(this->m_lock);
    m_propertySeqNo = message->getSeqNumber();
    LSmartPointer<CEquityPropertiesItem> item;
    if (message_downcast<CEquityPropertyUpd>(message)->tryGetEquityPropertiesGroup(item))
        m_properties.apply(*item);
}

template <typename Base>
void CEquityPropertyHolder<Base>::equityPropertyQryResp(const LMessagePtr<CWyvMessage>& response)
{
    RecursiveLockGuard guard(this->m_lock);
    if (requestFailed(response, "equityPropertyQryResp:request error:"))
        return;
    m_propertySeqNo = response->getSeqNumber();
    if (response->getTypeId() != CEquityPropertyQryResp::TYPE_ID)
        return;
    LSmartPointer<CEquityPropertiesItem> item;
    if (!message_downcast<CEquityPropertyQryResp>(response)->tryGetEquityPropertiesGroup(item))
        return;
    m_properties.apply(*item);
    this->provideOnce(m_propertyService, CEquityPropertyQryReq::getType(),
                      Base::handlerOf(&CEquityPropertyHolder::receiveEquityPropertyQryReq));
}

template <typename Base>
void CEquityPropertyHolder<Base>::receiveEquityPropertyQryReq(const LMessagePtr<CWyvMessage>& request)
{
    RecursiveLockGuard guard(this->m_lock);
    LMessagePtr<CEquityPropertyQryResp> answer(CEquityPropertyQryResp::createResponseTo(request, 1, m_propertySeqNo));
    auto item = answer->addEquityPropertiesGroup();
    m_properties.write(*item);
    item->closeGroup();
    answer->seal();
    cacheBroker().sendQueryResponse(answer.copyOut<CWyvMessage>());
}

template class CEquityPropertyHolder<CSecurity>;
template class CEquityPropertyHolder<CDerivative>;

} // namespace wyv
