#include "bus/local/UserAccCache.h"

#include "bus/broker/MessageBroker.h"
#include "da/message/CUserAccQryReq.h"
#include "da/message/CUserAccQryResp.h"
#include "da/message/CUserAccUpd.h"
#include "sys/message/MessageDump.h"
#include "sys/trace/TraceStream.h"

namespace wyv {

CUserAccCache::CUserAccCache(CMessageBroker* broker) : m_broker(broker) {}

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
    if (!m_snapshot)
        return;
    CMessageBroker& broker = m_broker ? *m_broker : *CMessageBroker::instance();
    if (m_address)
        broker.revokeServiceComponent(m_address, CUserAccQryReq::getType(), static_cast<IPublisher*>(this));
    m_snapshot = false;
}

} // namespace wyv
