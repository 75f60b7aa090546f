#include "app/kvhub2/feed/codec/WendrixSubscriptionParams.h"

namespace ulmar {

int TFeedSvc_Wendrix_PhysicalSubscriptionParams::Compare(const TFeedSvc_Wendrix_PhysicalSubscriptionParams& a,
                                                         const TFeedSvc_Wendrix_PhysicalSubscriptionParams& b)
{
    if (a.KindId() != b.KindId())
        return a.KindId() < b.KindId() ? -1 : 1;
    return a.CompareTo(b);
}

} // namespace ulmar
