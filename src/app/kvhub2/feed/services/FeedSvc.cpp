/*
 * Stamps each service with the next serial number from an atomic counter starting at 1.
 */
#include "app/kvhub2/feed/services/FeedSvc.h"

#include <atomic>

namespace ulmar {

namespace {
std::atomic<int> NextSerialNr{1};
}

TFeedSvc::TFeedSvc(TServices& services, int feedSvcId)
    : TServicedObject(services), FFeedSvcId(feedSvcId), FSerialNr(NextSerialNr++)
{
}

} // namespace ulmar
