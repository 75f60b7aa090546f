#include "bus/local/UserAccCache.h"

#include "da/message/CUserAccQryResp.h"
#include "da/message/CUserAccUpd.h"
#include "sys/message/MessageDump.h"
#include "sys/trace/TraceStream.h"

namespace wyv {

CUserAccCache::CUserAccCache() = default;

CUserAccCache::~CUserAccCache() = default;

std::string CUserAccCache::getName() const { return m_address ? m_address->text() : std::string(); }

void CUserAccCache::setName(const std::string& name) { m_address = LSmartPointer<CAddress>(new CAddress(name)); }

MessageHandler CUserAccCache::getMessageHandler(const LSmartPointer<CAddress>&, const CMessageTypeDef& type)
{
    if (type.getId() != CUserAccUpd::TYPE_ID)
        return nullptr;
    return static_cast<MessageHandler>(&CUserAccCache::onUpdate);
}

MessageHandler CUserAccCache::getResponseHandler(const LSmartPointer<CAddress>&, const CMessageTypeDef& type)
{
    if (type.getId() != CUserAccUpd::TYPE_ID)
        return nullptr;
    return static_cast<MessageHandler>(&CUserAccCache::onSnapshotResponse);
}

void CUserAccCache::onSnapshotResponse(const LMessagePtr<CWyvMessage>& response)
{
    const auto& answer = static_cast<const CResponseMessage&>(*response);
    if (answer.isSuccess()) {
        if (response->getTypeId() == CUserAccQryResp::TYPE_ID)
            (void)message_downcast<CUserAccQryResp>(response);
        else
            traceStream().setLevel(LOG_ERROR) << "empty snapshot in UserAccQryResp" << CTraceStream::endLine;
        m_snapshot = true;
        return;
    }
    traceStream().setLevel(LOG_ERROR) << "UserAccQryResp:request error:" << resultCodeName(answer.getResultCode())
                                      << " " << answer.dump(0) << CTraceStream::endLine;
}

void CUserAccCache::onUpdate(const LMessagePtr<CWyvMessage>&) {}

void CUserAccCache::unregisterBroker()
{
    // The broker serves the address through the cache entry; this object
    // provides no service of its own (registerBroker files none), so there is
    // none to withdraw: a revoke would only log that no provider was found,
    // each time a client leaves.
    m_snapshot = false;
}

} // namespace wyv
