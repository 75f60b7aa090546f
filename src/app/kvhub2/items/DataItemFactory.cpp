/*
 * Builds the data item object that serves a data definition, picking its class from the
 * definition's channel. The caller hands over the definition, and the new item takes ownership of
 * it together with the services, the time and the private flag, which pass through unchanged.
 * Three groups of channels are handed on to other creating functions: symbols, price history, and
 * whatever has no case of its own, which goes to CreateOmsDataItem. Nothing is stored here, so
 * calls do not depend on one another.
 */
#include "app/kvhub2/items/DataItemFactory.h"

#include "app/kvhub2/items/orders/AllOrdersDataItem.h"
#include "app/kvhub2/items/client/BackOfficeDataItems.h"
#include "app/kvhub2/items/market/CourseOfSales.h"
#include "app/kvhub2/items/market/DepthDataItem.h"
#include "app/kvhub2/items/login/ExtConnectionDataItems.h"
#include "app/kvhub2/items/client/Kemf1DataItems.h"
#include "app/kvhub2/items/market/MarketMoversDataItems.h"
#include "app/kvhub2/items/news/NewsDataItems.h"
#include "app/kvhub2/items/orders/OrderResponseDataItem.h"
#include "app/kvhub2/items/market/PriceHistoryDataItems.h"
#include "app/kvhub2/items/market/PriceStepsDataItem.h"
#include "app/kvhub2/items/market/StandardDataItems.h"
#include "app/kvhub2/items/core/SymbolsDataItems.h"
#include "app/kvhub2/items/market/TradeActivityDataItems.h"
#include "app/kvhub2/items/client/WatchItemDefinitionListDataItem.h"
#include "app/kvhub2/items/core/WendrixServiceStatusDataItem.h"

namespace ulmar {

namespace {
// Shortens the cases below: builds a T and returns it as a pointer to the base class. The
// definition comes in by reference but is still used up, because the move happens inside; after
// the call the caller's pointer must not be read again. T needs a constructor with these four
// parameters in this order.
template <class T>
std::unique_ptr<TInterfacedDataItem> Make(TServices& services, double time, TDataDefinitionPtr& definition,
                                          bool isPrivate)
{
    return std::make_unique<T>(services, time, std::move(definition), isPrivate);
}
} // namespace

// The definition must not be null, since it is dereferenced without a check. Example: a definition
// whose DataChannel is dcDepth comes back as a TDepth that owns this definition.
std::unique_ptr<TInterfacedDataItem> CreateStandardDataItem(TServices& services, double time,
                                                            TDataDefinitionPtr definition, bool isPrivate)
{
    // The channel is read here, before a case moves the definition away. Code added to a case has
    // to read what it needs from the definition ahead of the move.
    switch (definition->DataChannel) {
        // Channel and class names do not match everywhere: source info is served by the service
        // status item, so look up the class here and not by the channel's name.
        case dcSourceInfo:
            return std::make_unique<TWendrixServiceStatusDataItem>(services, time, std::move(definition), isPrivate);
        case dcSecurity: return std::make_unique<TSecurity>(services, time, std::move(definition), isPrivate);
        // The whole definition is passed on, so the class of the item is settled in
        // CreateSymbolsDataItem and not by this switch.
        case dcSymbols: return CreateSymbolsDataItem(services, time, std::move(definition), isPrivate);
        case dcIsAsxIndexEto: return Make<TIsAsxIndexEtoDataItem>(services, time, definition, isPrivate);
        case dcHistoricalNewsItems: return Make<THistoricalNewsItemsDataItem>(services, time, definition, isPrivate);
        case dcRecentNewsItems: return Make<TRecentNewsItemsDataItem>(services, time, definition, isPrivate);
        case dcNewsBody: return Make<TNewsBodyDataItem>(services, time, definition, isPrivate);
        case dcBrokerBuySellTradeActivity:
            return Make<TBrokerBuySellTradeActivityDataItem>(services, time, definition, isPrivate);
        case dcStockBuySellTradeActivity:
            return Make<TStockBuySellTradeActivityDataItem>(services, time, definition, isPrivate);
        case dcMarketBuySellTradeActivity:
            return Make<TMarketBuySellTradeActivityDataItem>(services, time, definition, isPrivate);
        // Another pair whose names differ: the security code list is served by the market movers
        // symbol list item.
        case dcSecurityCodeList: return Make<TMarketMoversSymbolListDataItem>(services, time, definition, isPrivate);
        case dcOptionsSummary: return Make<TOptionsSummaryDataItem>(services, time, definition, isPrivate);
        case dcBrokerResearch: return Make<TBrokerResearchDataItem>(services, time, definition, isPrivate);
        case dcOrderBookQuote: return Make<TOrderBookQuoteDataItem>(services, time, definition, isPrivate);
        case dcPriceStepSegments:
            return std::make_unique<TPriceStepSegmentsDataItem>(services, time, std::move(definition), isPrivate);
        // An order command yields an item for the response to it.
        case dcOrderCommand:
            return std::make_unique<TOrderResponseDataItem>(services, time, std::move(definition), isPrivate);
        case dcDepth: return std::make_unique<TDepth>(services, time, std::move(definition), isPrivate);
        case dcSymbolAndSourceServerWatchItemDefinitionList:
            return std::make_unique<TSymbolAndSourceServerWatchItemDefinitionListDataItem>(
                services, time, std::move(definition), isPrivate);
        case dcKemf1: return std::make_unique<TKemf1DataItem>(services, time, std::move(definition), isPrivate);
        case dcKemf1KeyMeasures:
            return std::make_unique<TKemf1_KeyMeasuresDataItem>(services, time, std::move(definition), isPrivate);
        // The constructor asserts that the definition is a TDataDefinition_BackOfficeConnection,
        // so channel and definition class have to agree. Other items make the same kind of check
        // for their own definition class.
        case dcBackOfficeConnection:
            return std::make_unique<TBackOfficeConnectionDataItem>(services, time, std::move(definition), isPrivate);
        case dcCustomerManagementMessages:
            return std::make_unique<TCustomerManagementMessagesDataItem>(services, time, std::move(definition),
                                                                         isPrivate);
        case dcCustomerManagementGenerateToken:
            return std::make_unique<TCustomerManagementGenerateTokenDataItem>(services, time, std::move(definition),
                                                                              isPrivate);
        case dcSales: return std::make_unique<TCourseOfSales>(services, time, std::move(definition), isPrivate);
        case dcPriceHistory: return CreatePriceHistoryDataItem(services, time, std::move(definition), isPrivate);
        case dcWendrixExtConnection:
            return std::make_unique<TWendrixExtConnectionDataItem>(services, time, std::move(definition), isPrivate);
        case dcVoskSessExtConnection:
            return std::make_unique<TVoskSessExtConnectionDataItem>(services, time, std::move(definition), isPrivate);
        // A channel added to the enum without a case ends up here, and because of the default the
        // compiler does not point out the gap. A null result is passed on to the caller as it is.
        default: return CreateOmsDataItem(services, time, std::move(definition), isPrivate);
    }
}

} // namespace ulmar
