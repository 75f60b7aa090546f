// A session's permission list (from its account reply or update) becomes the
// session filter's message permission records.
#include "bus/remote/BrokerProxyManager.h"
#include "da/message/CSessionPermissionList.h"
#include "sys/trace/TraceStream.h"

namespace wyv {

bool applySessionPermissions(uint64_t sessionId, CSessionPermissionList& list)
{
    while (LSmartPointer<CSessionPermissionItem> item = list.nextEntry()) {
        uint32_t id = 0;
        bool allowed = false;
        uint32_t count = 0;
        const char* type = nullptr;
        const bool complete = item->tryGetMessageId(id) && item->tryGetMessageAllowedStatus(allowed) &&
                              item->tryGetMessageAllowedSubscriptions(count) && item->tryGetMessageFilterType(type);
        const std::string filterType = type ? type : "EmptyFilter";
        if (!complete) {
            CTraceStream& s = traceStream().setArea(0x1).setLevel(LOG_ERROR);
            s << "Bad message permission record: "
              << " MessageId = " << id << " MessageAllowedStatus = ";
            s.putBool(allowed);
            s << " MaxAllowedSubscriptions = " << count << " MessageFilterType = " << filterType
              << CTraceStream::endLine;
            return false;
        }
        const char* text = nullptr;
        LSmartPointer<CAddress> address;
        if (item->tryGetMessageAddress(text))
            address = new CAddress(text);
        std::string params;
        if (item->tryGetFilterParams(text))
            params = text;
        if (CTraceStream::isEnabled(0x1, LOG_DEBUG)) {
            CTraceStream& s = traceStream().setArea(0x1).setLevel(LOG_DEBUG);
            s << "Message permission record:"
              << " MessageId = " << id << " MessageAllowedStatus = ";
            s.putBool(allowed);
            s << " MaxAllowedSubscriptions = " << count << " MessageFilterType = " << filterType
              << " MessageFilterAddress = " << (address ? address->text() : std::string("none"))
              << CTraceStream::endLine;
        }
        CBrokerProxyManager::instance().addMessagePermissions(
            sessionId, id, CMessagePermissionRecord(allowed, count, filterType, address, params));
    }
    return true;
}

} // namespace wyv
