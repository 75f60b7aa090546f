// The feed message objects of the market data, news, research, activity and
// account parsers (kinds 7 to 31). Each data-carrying object creates its data
// message with the current time and owns it until TakeDataMessage.
#pragma once

#include "app/kvhub2/feed/codec/WendrixMessageObjects.h"
#include "app/kvhub2/model/AccountDataMessages.h"
#include "app/kvhub2/model/ListDataMessages.h"
#include "app/kvhub2/model/MarketDataMessages.h"

namespace ulmar {

enum : int {
    fmkMarketOnlineStatusResponse = 7,
    fmkMarketOnlineStatusUpdate = 8,
    fmkSymbolResponse = 9,
    fmkSymbolUpdate = 10,
    fmkBuySellOrdersResponse = 13,
    fmkBuySellOrdersUpdate = 14,
    fmkTradesDataResponse = 15,
    fmkTradesDataUpdate = 16,
    fmkOptionSeriesTradeSummaryResponse = 17,
    fmkOptionSeriesTradeSummaryUpdate = 18,
    fmkVolumeMarketMoversResponse = 19,
    fmkVolumeMarketMoversUpdate = 20,
    fmkNewsItemsResponse = 21,
    fmkNewsItemsUpdate = 22,
    fmkBrokerActivityReport = 23,
    fmkStockActivityReport = 24,
    fmkHistoricalPriceResponse = 25,
    fmkBrokerResearchResponse = 26,
    fmkBrokerGroupResponse = 27,
    fmkSearchAccountResponse = 28,
    fmkAccountLinksResponse = 29,
    fmkOrderGiverResponse = 30,
    fmkHoldingsBySymbolResponse = 31,
};

using TFeedSvc_Wendrix_Message_SymbolResponse =
    TFeedSvc_Wendrix_Message_DataResponse<fmkSymbolResponse, TDataMessage_Symbols>;
using TFeedSvc_Wendrix_Message_SymbolUpdate =
    TFeedSvc_Wendrix_Message_DataUpdate<fmkSymbolUpdate, TDataMessage_Symbols>;
using TFeedSvc_Wendrix_Message_BuySellOrdersResponse =
    TFeedSvc_Wendrix_Message_DataResponse<fmkBuySellOrdersResponse, TDataMessage_Depth>;
// ShortFull: the update came as OrderBookShortFullUpd.
class TFeedSvc_Wendrix_Message_BuySellOrdersUpdate
    : public TFeedSvc_Wendrix_Message_DataUpdate<fmkBuySellOrdersUpdate, TDataMessage_Depth> {
public:
    using TFeedSvc_Wendrix_Message_Data::TFeedSvc_Wendrix_Message_Data;
    bool ShortFull = false;
};
using TFeedSvc_Wendrix_Message_TradesDataResponse =
    TFeedSvc_Wendrix_Message_DataResponse<fmkTradesDataResponse, TDataMessage_Trades>;
using TFeedSvc_Wendrix_Message_TradesDataUpdate =
    TFeedSvc_Wendrix_Message_DataUpdate<fmkTradesDataUpdate, TDataMessage_Trades>;
using TFeedSvc_Wendrix_Message_OptionSeriesTradeSummaryResponse =
    TFeedSvc_Wendrix_Message_DataResponse<fmkOptionSeriesTradeSummaryResponse, TDataMessage_OptionSeriesTradeSummary>;
using TFeedSvc_Wendrix_Message_OptionSeriesTradeSummaryUpdate =
    TFeedSvc_Wendrix_Message_DataUpdate<fmkOptionSeriesTradeSummaryUpdate, TDataMessage_OptionSeriesTradeSummary>;
using TFeedSvc_Wendrix_Message_VolumeMarketMoversResponse =
    TFeedSvc_Wendrix_Message_DataResponse<fmkVolumeMarketMoversResponse, TDataMessage_VolumeMarketMovers>;
using TFeedSvc_Wendrix_Message_VolumeMarketMoversUpdate =
    TFeedSvc_Wendrix_Message_DataUpdate<fmkVolumeMarketMoversUpdate, TDataMessage_VolumeMarketMovers>;
using TFeedSvc_Wendrix_Message_NewsItemsResponse =
    TFeedSvc_Wendrix_Message_DataResponse<fmkNewsItemsResponse, TDataMessage_NewsItems>;
using TFeedSvc_Wendrix_Message_NewsItemsUpdate =
    TFeedSvc_Wendrix_Message_DataUpdate<fmkNewsItemsUpdate, TDataMessage_NewsItems>;
using TFeedSvc_Wendrix_Message_BrokerActivityReport =
    TFeedSvc_Wendrix_Message_DataResponse<fmkBrokerActivityReport, TDataMessage_BrokerBuySellTradeActivity>;
using TFeedSvc_Wendrix_Message_StockActivityReport =
    TFeedSvc_Wendrix_Message_DataResponse<fmkStockActivityReport, TDataMessage_StockBuySellTradeActivity>;
using TFeedSvc_Wendrix_Message_HistoricalPriceResponse =
    TFeedSvc_Wendrix_Message_DataResponse<fmkHistoricalPriceResponse, TDataMessage_PriceHistory>;
using TFeedSvc_Wendrix_Message_BrokerResearchResponse =
    TFeedSvc_Wendrix_Message_DataResponse<fmkBrokerResearchResponse, TDataMessage_BrokerResearch>;
using TFeedSvc_Wendrix_Message_BrokerGroupResponse =
    TFeedSvc_Wendrix_Message_DataResponse<fmkBrokerGroupResponse, TDataMessage_Brokers>;
using TFeedSvc_Wendrix_Message_SearchAccountResponse =
    TFeedSvc_Wendrix_Message_DataResponse<fmkSearchAccountResponse, TDataMessage_BrokerageAccounts>;
using TFeedSvc_Wendrix_Message_AccountLinksResponse =
    TFeedSvc_Wendrix_Message_DataResponse<fmkAccountLinksResponse, TDataMessage_BrokerageAccountAggregations>;
using TFeedSvc_Wendrix_Message_OrderGiverResponse =
    TFeedSvc_Wendrix_Message_DataResponse<fmkOrderGiverResponse, TDataMessage_AccountOrderGivers>;
using TFeedSvc_Wendrix_Message_HoldingsBySymbolResponse =
    TFeedSvc_Wendrix_Message_DataResponse<fmkHoldingsBySymbolResponse, TDataMessage_AdviserHoldings>;

// The fields of a market online status message; no data message.
struct TMarketOnlineStatusFields {
    bool HasMarketStatus = false;
    bool HasMarketOnline = false;
    bool HasMarketClosed = false;
    bool Invalid = false; // a required field was missing
    std::uint8_t MarketStatus = 0;
    std::uint8_t MarketOnline = 0;
    bool MarketClosed = false;
    double MarketTime = -1; // -1: not received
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
    // Made by the communicator from the session's order-system status.
    bool FromSession = false;
};

} // namespace ulmar
