/*
 * Turns the number of a physical subscription type into a readable name by a table lookup, with a
 * fallback text for numbers outside the table.
 */
#include "app/kvhub2/feed/codec/WendrixMessageObjects.h"

namespace ulmar {

// Does not fail on an unknown number: -1 gives "Unnamed Subscription Type: -1". Each call returns
// a new string, so the caller owns the result.
std::string SubscriptionTypeName(int type)
{
    // The position in the list is the type number: 0 is "QryFail", 3 is "MarketOnlineStatus" and
    // 28 is "Quote". A new name must therefore stand at the place of its number, and inserting one
    // in the middle renames all later types. Too many names for the count do not compile, but too
    // few do: the remaining entries would be null, and building a string from null is undefined.
    static const char* const names[PhysicalSubscriptionTypeCount] = {"QryFail",
                                                                     "Success",
                                                                     "Fail",
                                                                     "MarketOnlineStatus",
                                                                     "Symbol",
                                                                     "CombinationSymbol",
                                                                     "OptionSeries",
                                                                     "OrderBookShort",
                                                                     "OrderBookFull",
                                                                     "Security",
                                                                     "Price",
                                                                     "Trade",
                                                                     "HistoricalTrade",
                                                                     "OptionSeriesTradeSummary",
                                                                     "VolumeMarketMovers",
                                                                     "NewsItems",
                                                                     "NewsItemsHistory",
                                                                     "BrokerActivityReport",
                                                                     "StockActivityReport",
                                                                     "HistoricalPrice",
                                                                     "EquityProperty",
                                                                     "BrokerResearch",
                                                                     "BrokerRecommendation",
                                                                     "BrokerGroup",
                                                                     "SearchAccount",
                                                                     "AccountLinks",
                                                                     "OrderGiver",
                                                                     "HoldingsBySymbol",
                                                                     "Quote"};
    // Both ends must be tested because type is signed; a negative number would otherwise read in
    // front of the table.
    if (type < 0 || type >= PhysicalSubscriptionTypeCount)
        return "Unnamed Subscription Type: " + std::to_string(type);
    return names[type];
}

} // namespace ulmar
