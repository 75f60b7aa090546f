#include "app/WyvAPI/kvhub2/engine/WendrixFeedSvcs.h"

#include "app/WyvAPI/kvhub2/Applications/Ulmar/Connection/FeedSvc/WendrixApi.h"
#include "app/WyvAPI/kvhub2/Applications/Ulmar/Connection/FeedSvc/WendrixRaw.h"

namespace ulmar {

std::unique_ptr<TFeedSvc> CreateWendrixFeedSvc(TDataMgr& mgr, int feedSvcId)
{
    switch (feedSvcId) {
        case FeedSvcIdWendrixApi: {
            auto api = std::make_unique<TFeedSvc_WendrixApi>(mgr.Services());
            // The raw feed reads the session through the session feed.
            if (auto* raw = dynamic_cast<TFeedSvc_WendrixRaw*>(mgr.GetFeedSvcById(FeedSvcIdWendrixRaw)))
                raw->BindApiFeedSvc(*api);
            return api;
        }
        case FeedSvcIdWendrixRaw: return std::make_unique<TFeedSvc_WendrixRaw>(mgr.Services());
        default: return nullptr;
    }
}

} // namespace ulmar
