#include "sys/connection/LinkFilters.h"

namespace wyv {

bool CConnectionZipFilter::onMessage(CBaseConnectionHandler&, LMessagePtr<CWyvMessage>& message, bool)
{
    if (message && (message->getFlags() & CWyvMessage::FLAG_COMPRESSED))
        message = LMessagePtr<CWyvMessage>(message->decompress()); // null: not delivered
    return false;
}

bool CConnectionZipFilter::onSend(CBaseConnectionHandler&, LMessagePtr<CWyvMessage>& message)
{
    if (m_threshold == 0 || !message || message->getLength() <= m_threshold ||
        (message->getFlags() & CWyvMessage::FLAG_FAMILY_MASK) == 0)
        return false;
    LMessagePtr<CWyvMessage> packed(message->compress());
    if (!packed)
        return true;
    message = packed;
    return false;
}

} // namespace wyv
