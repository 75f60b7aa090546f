// The snapshot and answer steps of the security and top-of-book queries the
// kinds share; each kind keeps its own handlers and service flags.

#include "dom/orderbook/CacheBroker.h"
#include "dom/security/Security.h"
#include "dom/security/TopOfBook.h"

#include "da/message/CClearFieldList.h"
#include "da/message/COrderBookTopSummaryItem.h"
#include "da/message/COrderBookTopSummaryQryResp.h"
#include "da/message/CPriceItem.h"
#include "da/message/CSecurityQryResp.h"
#include "sys/trace/TraceStream.h"

namespace wyv {

// The caller owns the flag, so this function and revokeOnce serve any service a kind keeps. A
// later snapshot finds the flag set and does not register the handler a second time.
void CSecurity::provideOnce(bool& service, const CMessageTypeDef& requestType, MessageHandler handler)
{
    if (service)
        return;
    service = true;
    provide(requestType, handler);
}

void CSecurity::revokeOnce(bool& service, const LSmartPointer<CAddress>& address, const CMessageTypeDef& requestType)
{
    // A service that was never provided is not revoked, so unregistering before the first snapshot
    // is harmless here. Clearing the flag afterwards lets a later snapshot provide the service
    // again.
    if (!service)
        return;
    cacheBroker().revokeServiceComponent(address, requestType, provider());
    service = false;
}

// The result says that the request did not fail, not that data came. A response of another type is
// logged and still returns true.
bool CSecurity::takeSecuritySnapshot(const LMessagePtr<CWyvMessage>& response,
                                     const std::function<void(const COrderBookTopSummaryItem&)>& readTop)
{
    if (requestFailed(response, "SecurityQryResp:request error:"))
        return false;
    if (response->getTypeId() == CSecurityQryResp::TYPE_ID) {
        auto typed = message_downcast<CSecurityQryResp>(response);
        LSmartPointer<CPriceItem> prices;
        if (typed->tryGetPriceGroup(prices))
            applyPrices(*prices, true, LSmartPointer<CClearFieldList>());
        // The top-of-book entry is optional: without it the top stays as it is.
        LSmartPointer<COrderBookTopSummaryItem> top;
        if (typed->tryGetOrderBookTopSummaryGroup(top))
            readTop(*top);
    } else {
        traceStream().setLevel(LOG_ERROR) << "empty snapshot in SecurityQryResp" << CTraceStream::endLine;
    }
    return true;
}

void CSecurity::answerSecurityQuery(const LMessagePtr<CWyvMessage>& request,
                                    const std::function<void(COrderBookTopSummaryItem&)>& writeTop) const
{
    // The answer is built from the request it replies to. Each group is closed before the next is
    // opened, and the message is sealed after both, just before sending.
    LMessagePtr<CSecurityQryResp> answer(CSecurityQryResp::createResponseTo(request, 1, 0));
    auto prices = answer->addPriceGroup();
    writePrices(*prices);
    prices->closeGroup();
    auto item = answer->addOrderBookTopSummaryGroup();
    writeTop(*item);
    item->closeGroup();
    answer->seal();
    cacheBroker().sendQueryResponse(answer.copyOut<CWyvMessage>());
}

bool CSecurity::takeTopSummarySnapshot(const LMessagePtr<CWyvMessage>& response, CTopOfBook& top)
{
    if (requestFailed(response, "OrderBookTopSummaryQryResp:request error:"))
        return false;
    // Unlike takeSecuritySnapshot, a response of another type returns false here, so a caller that
    // provides its service on true does not start it.
    if (response->getTypeId() != COrderBookTopSummaryQryResp::TYPE_ID)
        return false;
    // An answer without its entry leaves the top as it is.
    LSmartPointer<COrderBookTopSummaryItem> item;
    // Read as a snapshot: a side that comes without its volume becomes absent instead of keeping
    // its old flags.
    if (message_downcast<COrderBookTopSummaryQryResp>(response)->tryGetOrderBookTopSummaryGroup(item))
        top.read(*item, true);
    return true;
}

void CSecurity::answerTopSummaryQuery(const LMessagePtr<CWyvMessage>& request, const CTopOfBook& top)
{
    LMessagePtr<COrderBookTopSummaryQryResp> answer(COrderBookTopSummaryQryResp::createResponseTo(request, 1, 0));
    auto item = answer->addOrderBookTopSummaryGroup();
    // Both sides are asked for, so an absent side is told to the requester through ClearRow. With
    // neither side present the entry carries ClearRow 3 and no prices.
    top.write(*item, true, true);
    item->closeGroup();
    answer->seal();
    cacheBroker().sendQueryResponse(answer.copyOut<CWyvMessage>());
}

} // namespace wyv
