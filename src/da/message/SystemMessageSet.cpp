#include "da/message/SystemMessageSet.h"

#include "da/message/DiskAccessCompleteActReq.h"
#include "sys/message/WyvMessage.h"
#include "sys/runtime/ConfigUtil.h"

namespace wyv {

CSystemMessageSet::CSystemMessageSet()
{
    // The configuration's first use prepares the process (network library,
    // "TZ=UTC0") before any message exists.
    ConfigUtil::instance();
    registerSystemFieldDictionary();
    registerSystemMessageTypes();
    addCompareExemptFieldId(CWyvMessage::FIELD_TRANSACTION_ID);
    markProcessLocalType(CDiskAccessCompleteActReq::TYPE_ID);
    // The disk cache names files of this machine's data folder: its requests
    // are the gateway's own, never a link's.
    for (uint16_t id : {158, 159})
        markProcessLocalType(id);
    // The broker's control messages keep process-local members in their
    // header bytes. Only an unsubscribe-all (16) comes over links: its member
    // bytes are zero there and its fields are read past them.
    for (uint16_t id : {11, 12, 13, 14, 15, 17, 18, 19, 20, 22, 32})
        markProcessLocalType(id);
}

void CSystemMessageSet::configureDirectories(uint8_t rootFlag, const std::string& registryPath)
{
    ConfigUtil::instance();
    ConfigUtil::init(rootFlag != 0, registryPath);
}

CSystemMessageSet& systemMessageSetInstance()
{
    static CSystemMessageSet* const instance = new CSystemMessageSet;
    return *instance;
}

} // namespace wyv
