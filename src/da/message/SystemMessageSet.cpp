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
}

void CSystemMessageSet::configureDirectories(uint8_t rootFlag, std::string registryPath)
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
