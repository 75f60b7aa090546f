#include "dom/security/Derivative.h"

#include "da/message/COrderBookFullQryReq.h"
#include "da/message/COrderBookFullUpd.h"
#include "da/message/COrderBookShortQryReq.h"
#include "da/message/COrderBookShortUpd.h"
#include "da/message/COrderBookTopSummaryUpd.h"
#include "sys/error/Assert.h"

namespace wyv {

namespace {
const char SOURCE[] = "Security/Derivative";
constexpr uint16_t FIELD_CLEAR_INFO = 529;
} // namespace

CDerivative::CDerivative() : CTopOfBookSecurity(false) {}
CDerivative::~CDerivative() = default;

MessageHandler CDerivative::streamHandler(uint16_t typeId, bool response)
{
    using T = CDerivative;
    static const CStreamHandlers streams[] = {
        {COrderBookShortUpd::TYPE_ID, handlerOf(&T::orderBookShortUpd), handlerOf(&T::orderBookShortQryResp)},
        {COrderBookFullUpd::TYPE_ID, handlerOf(&T::orderBookFullUpd), handlerOf(&T::orderBookFullQryResp)},
    };
    return pickHandler(streams, typeId, response, CTopOfBookSecurity::streamHandler(typeId, response));
}

void CDerivative::unregisterServices(const LSmartPointer<CAddress>& address)
{
    RecursiveLockGuard guard(m_lock);
    revokeTopServices(address);
    revokeOnce(m_shortService, address, COrderBookShortQryReq::getType());
    revokeOnce(m_fullService, address, COrderBookFullQryReq::getType());
    CSecurity::unregisterServices(address);
}

void CDerivative::startPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef&)
{
    wyvAssert(false, "cached object receives 'startPublish' signal ", SOURCE, __LINE__);
}

void CDerivative::stopPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef&)
{
    wyvAssert(false, "cached object receives 'stopPublish' signal ", SOURCE, __LINE__);
}

// ---- top of book ----

void CDerivative::orderBookTopSummaryUpd(const LMessagePtr<CWyvMessage>& message)
{
    RecursiveLockGuard guard(m_lock);
    auto update = message_downcast<COrderBookTopSummaryUpd>(message);
    LSmartPointer<COrderBookTopSummaryItem> top;
    if (message->hasField(FIELD_CLEAR_INFO))
        resetTopOfBook();
    else if (update->tryGetOrderBookTopSummaryGroup(top))
        readTopSummary(*top, false);
}

} // namespace wyv
