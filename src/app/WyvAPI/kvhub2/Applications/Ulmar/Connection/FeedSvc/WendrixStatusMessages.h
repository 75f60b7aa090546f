// The market online status objects (kinds 7 and 8): a market's state as the
// gateway reports it in answer to a status subscription and in its updates,
// and the session's order-management status that the communicator turns
// into an update of its own (FromSession).
#pragma once

#include "app/WyvAPI/kvhub2/Applications/Ulmar/Connection/FeedSvc/WendrixMessageObjects.h"

namespace ulmar {

inline constexpr int fmkMarketOnlineStatusResponse = 7;
inline constexpr int fmkMarketOnlineStatusUpdate = 8;

struct TMarketOnlineStatusFields {
    bool HasMarketStatus = false;
    bool HasMarketOnline = false;
    bool HasMarketClosed = false;
    bool Invalid = false;
    std::uint8_t MarketStatus = 0;
    std::uint8_t MarketOnline = 0;
    bool MarketClosed = false;
    double MarketTime = -1;
    double ReceivedTime = 0;
    std::string MarketTimeZoneId;
};

class TFeedSvc_Wendrix_Message_MarketOnlineStatusResponse : public TFeedSvc_Wendrix_Message_QueryResponse,
                                                            public TMarketOnlineStatusFields {
public:
    explicit TFeedSvc_Wendrix_Message_MarketOnlineStatusResponse(TServices& services)
        : TFeedSvc_Wendrix_Message_QueryResponse(services, fmkMarketOnlineStatusResponse)
    {
    }
};

class TFeedSvc_Wendrix_Message_MarketOnlineStatusUpdate : public TFeedSvc_Wendrix_Message_EventMessage,
                                                          public TMarketOnlineStatusFields {
public:
    explicit TFeedSvc_Wendrix_Message_MarketOnlineStatusUpdate(TServices& services)
        : TFeedSvc_Wendrix_Message_EventMessage(services, fmkMarketOnlineStatusUpdate)
    {
    }
    bool FromSession = false;
};

} // namespace ulmar
