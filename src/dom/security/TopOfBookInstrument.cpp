#include "dom/security/TopOfBookInstrument.h"

#include "dom/orderbook/CacheBroker.h"

#include "da/message/COrderBookTopSummaryItem.h"
#include "da/message/COrderBookTopSummaryQryReq.h"
#include "da/message/COrderBookTopSummaryQryResp.h"
#include "da/message/COrderBookTopSummaryUpd.h"
#include "da/message/CPriceUpd.h"
#include "da/message/CSecurityQryReq.h"
#include "da/message/CSecurityQryResp.h"
#include "da/message/CSecurityUpd.h"
#include "sys/trace/TraceStream.h"

namespace wyv {

void CTopOfBookInstrument::unregisterBroker()
{
    auto guard = lock();
    if (m_securityService) {
        revoke(CSecurityQryReq::getType());
        m_securityService = false;
    }
    if (m_topService) {
        m_topService = false;
        revoke(COrderBookTopSummaryQryReq::getType());
    }
    CSecurity::unregisterBroker();
}

MessageHandler CTopOfBookInstrument::getMessageHandler(const LSmartPointer<CAddress>& address,
                                                       const CMessageTypeDef& type)
{
    if (type.getId() == COrderBookTopSummaryUpd::TYPE_ID)
        return handlerOf(&CTopOfBookInstrument::orderBookTopSummaryUpd);
    if (type.getId() == CSecurityUpd::TYPE_ID)
        return handlerOf(&CTopOfBookInstrument::securityUpd);
    return CSecurity::getMessageHandler(address, type);
}

MessageHandler CTopOfBookInstrument::getResponseHandler(const LSmartPointer<CAddress>& address,
                                                        const CMessageTypeDef& type)
{
    if (type.getId() == COrderBookTopSummaryUpd::TYPE_ID)
        return handlerOf(&CTopOfBookInstrument::orderBookTopSummaryQryResp);
    if (type.getId() == CSecurityUpd::TYPE_ID)
        return handlerOf(&CTopOfBookInstrument::securityQryResp);
    return CSecurity::getResponseHandler(address, type);
}

void CTopOfBookInstrument::orderBookTopSummaryUpd(const LMessagePtr<CWyvMessage>& message)
{
    auto guard = lock();
    readTopSummary(*message_downcast<COrderBookTopSummaryUpd>(message)->getOrderBookTopSummaryGroup(), false);
}

void CTopOfBookInstrument::orderBookTopSummaryQryResp(const LMessagePtr<CWyvMessage>& response)
{
    auto guard = lock();
    if (takeTopSummarySnapshot(response, m_top))
        provideOnce(m_topService, COrderBookTopSummaryQryReq::getType(),
                    handlerOf(&CTopOfBookInstrument::receiveOrderBookTopSummaryQryReq));
}

void CTopOfBookInstrument::receiveOrderBookTopSummaryQryReq(const LMessagePtr<CWyvMessage>& request)
{
    auto guard = lock();
    answerTopSummaryQuery(request, m_top);
}

void CTopOfBookInstrument::securityUpd(const LMessagePtr<CWyvMessage>& message)
{
    auto guard = lock();
    if (message->getTypeId() == CPriceUpd::TYPE_ID)
        priceUpd(message);
    else if (message->getTypeId() == COrderBookTopSummaryUpd::TYPE_ID)
        orderBookTopSummaryUpd(message);
}

void CTopOfBookInstrument::securityQryResp(const LMessagePtr<CWyvMessage>& response)
{
    auto guard = lock();
    if (takeSecuritySnapshot(response, [this](const COrderBookTopSummaryItem& item) { readTopSummary(item, true); }))
        provideOnce(m_securityService, CSecurityQryReq::getType(),
                    handlerOf(&CTopOfBookInstrument::receiveSecurityQryReq));
}

void CTopOfBookInstrument::receiveSecurityQryReq(const LMessagePtr<CWyvMessage>& request)
{
    auto guard = lock();
    answerSecurityQuery(request, [this](COrderBookTopSummaryItem& item) { writeTopSummary(item, true, true); });
}

} // namespace wyv
