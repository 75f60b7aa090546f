#include "app/kvhub2/engine/WendrixFeedSvcs.h"

#include "app/kvhub2/feed/session/WendrixApi.h"
#include "app/kvhub2/feed/services/WendrixRaw.h"
#include "app/kvhub2/feed/services/WendrixRefSymbols.h"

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
        case FeedSvcIdRefSymbols: {
            // The reference lists are the raw feed's symbol lists at reference addresses.
            TFeedSvc* raw = mgr.GetFeedSvcById(FeedSvcIdWendrixRaw);
            return raw ? std::make_unique<TFeedSvc_WendrixRefSymbols>(mgr.Services(), *raw) : nullptr;
        }
        default: return nullptr;
    }
}

} // namespace ulmar
