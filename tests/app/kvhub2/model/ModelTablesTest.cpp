// The model's tables by id, generated from its data files: rows land at their
// ids (a row lost or moved shifts every one after it) and ids past a table
// give the fallback of their lookup.
#include <gtest/gtest.h>

#include "app/kvhub2/model/DataDefinitions.h"
#include "app/kvhub2/model/OrderDataMessages.h"
#include "app/kvhub2/model/ServiceMessages.h"
#include "app/kvhub2/model/SymbolSources.h"

using namespace ulmar;

// Checks rows from the start, middle and end of the table, then one id beyond each end.
TEST(ModelTables, DataChannelsByIdWithTheirTimeOuts)
{
    // Row 47 is the last and 48 the first id past it. The fallback puts the id into the name and
    // uses 180, which real rows such as 7 have too, so only the name tells a fallback from a row.
    const struct {
        int Channel;
        const char* Name;
        int TimeOut;
    } cases[] = {{0, "Invalid", 180},
                 {4, "Sales", 300},
                 {7, "Price History", 180},
                 {12, "Historical News Items", 900},
                 {13, "Recent News Items", 1200},
                 {20, "NewsBody", 600},
                 {47, "CustomerManagementGenerateToken", 180},
                 {48, "Unknown Channel 48", 180},
                 {-1, "Unknown Channel -1", 180}};
    for (const auto& c : cases) {
        EXPECT_EQ(DataChannelIdToName(c.Channel), c.Name) << c.Channel;
        EXPECT_EQ(DataChannelResponseTimeOut(c.Channel), c.TimeOut) << c.Channel;
    }
}

// Ties the constants to the table: one that is off by a row would return its neighbour's name.
// dcPriceHistory, for example, has to be 7.
TEST(ModelTables, ChannelConstantsNameTheirRows)
{
    EXPECT_EQ(DataChannelIdToName(dcInvalid), "Invalid");
    EXPECT_EQ(DataChannelIdToName(dcPriceHistory), "Price History");
    EXPECT_EQ(DataChannelIdToName(dcKemf1), "Kemf1 Data");
    EXPECT_EQ(DataChannelIdToName(dcOrderBookQuote), "OrderBookQuote");
    EXPECT_EQ(DataChannelIdToName(dcCustomerManagementGenerateToken), "CustomerManagementGenerateToken");
}

TEST(ModelTables, GatewayServicesByIdAndTheirStatuses)
{
    // Id 0 is a real row named "Unknown", while 27 lies past the table and gives empty texts. Both
    // give feed 0, so the feed alone can't tell them apart.
    const struct {
        int Service;
        const char* CodeName;
        const char* Name;
        // The feed id has to match the one a feed service is registered under: the order tests
        // register feed 1 for service 17, and the engine fixture uses 2 for the raw gateway.
        int Feed;
        const char* Market;
    } cases[] = {{0, "Unknown", "Unknown", 0, ""},
                 {2, "WendrixRawConnection", "Wendrix Raw Connection", 2, ""},
                 // Without a display name of its own a service is shown by its code name.
                 {3, "WendrixConnection", "WendrixConnection", 1, ""},
                 {8, "AsxNews", "AsxNews", 2, ""},
                 {5, "AsxSeats", "ASX Equities", 2, "ASX"},
                 {6, "AsxClick", "ASX ETOs", 2, "CLI"},
                 {12, "Forex", "Forex", 2, "FOR"},
                 {17, "Oms", "Order Mgmt", 1, ""},
                 {19, "Nsx", "NSX", 2, "NSX"},
                 {21, "AsxKemf1", "AsxKemf1", 4, ""},
                 {25, "VoskData", "VoskData", 9, ""},
                 {26, "VoskSessConnection", "VoskSessConnection", 8, ""},
                 {27, "", "", 0, ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(ExtServiceIdToCodeName(c.Service), c.CodeName) << c.Service;
        EXPECT_EQ(ExtServiceIdToName(c.Service), c.Name) << c.Service;
        EXPECT_EQ(ExtServiceIdToFeedSvcId(c.Service), c.Feed) << c.Service;
        EXPECT_EQ(ExtServiceIdToMarketCode(c.Service), c.Market) << c.Service;
    }
    EXPECT_EQ(GatewayServiceStatusName(gssServerDisconnected), "Server Disconnected");
    EXPECT_EQ(GatewayServiceStatusName(gssNormal), "Normal");
    EXPECT_EQ(GatewayServiceStatusName(gssPurgeOrders), "Purge Orders");
    // A status past the table is shown as its number, unlike a service, whose name is then empty.
    EXPECT_EQ(GatewayServiceStatusName(26), "26");
}

TEST(ModelTables, SymbolSourcesByIdWithTheirLeaves)
{
    EXPECT_EQ(SymbolSourceIdToName(1), "ASX");
    EXPECT_EQ(SymbolSourceIdToName(9), "Asx Reference Warrants");
    EXPECT_EQ(SymbolSourceIdToName(32), "COT");
    // 32 is the last row, so 33 is the first id to get the fallback.
    EXPECT_EQ(SymbolSourceIdToName(33), "");
    EXPECT_EQ(GetRootedSymbolSourceId(21), 22);
    // The result is a gateway service id: 19 is the NSX row of the service table.
    EXPECT_EQ(SymbolSourceWendrixServiceId(16), 19);
    EXPECT_EQ(SymbolSourceCompositeRank(12), 1);
    EXPECT_EQ(SymbolSourceCompositeRank(6), 9);
    // Past the table the rank is 10, one more than the 9 of source 6.
    EXPECT_EQ(SymbolSourceCompositeRank(40), 10);
    // Source 7 is composite and expands to its leaves without itself, and 11 is not among them.
    EXPECT_EQ(GetLeafSymbolSourceIds(7), TSymbolSourceIds().set(8).set(9).set(10).set(12));
    // A source that is not composite is its own single leaf.
    EXPECT_EQ(GetLeafSymbolSourceIds(4), TSymbolSourceIds().set(4));
    EXPECT_TRUE(IsCompositeSymbolSource(22));
    EXPECT_FALSE(IsCompositeSymbolSource(20));
    // An unknown id gives an empty set, not a set with itself in it.
    EXPECT_TRUE(GetLeafSymbolSourceIds(33).none());
}

TEST(ModelTables, OrderStatusesByOrdinalAndTheOrderViewFields)
{
    EXPECT_STREQ(OrderStatusInfo(2).Text, "Partially Filled");
    // Ordinal 3 is checked for its mapped status and its Final flag, so a shift in either column
    // shows.
    EXPECT_EQ(OrderStatusInfo(3).ApfcStatus, 2);
    EXPECT_TRUE(OrderStatusInfo(3).Final);
    EXPECT_STREQ(OrderStatusInfo(33).Text, "Request Supervisor Rejected");
    EXPECT_TRUE(OrderStatusInfo(33).Final);
    EXPECT_STREQ(OrderStatusInfo(34).Text, "");
    // The fallback past the last ordinal, 33, has an empty text but still a usable status, 4.
    EXPECT_EQ(OrderStatusInfo(34).ApfcStatus, 4);
    // Checked while compiling: a field inserted or removed before these moves their numbers and
    // stops the build. FieldCount is one more than the last field, 47.
    static_assert(TOrderViewData::fOrderStatus == 19 && TOrderViewData::fWork == 38);
    static_assert(TOrderViewData::fApfcStatus == 47 && TOrderViewData::FieldCount == 48);
}

// Definitions compare by their base's key first, then their own members in
// order; the first member that differs decides.
TEST(ModelTables, DefinitionsCompareBaseFirstThenMembersInOrder)
{
    // In the third row the third member decides, 2 against 1, although the fourth, 10 against 60,
    // points the other way. In the last row "ANZ" before "BHP" outweighs three larger members.
    const struct {
        TDataDefinition_Sales A, B;
        int Expected = 0;
    } cases[] = {
        {{"BHP", 3, 1, 50}, {"BHP", 3, 1, 50}, 0},  {{"BHP", 3, 1, 50}, {"BHP", 3, 1, 60}, -1},
        {{"BHP", 3, 2, 10}, {"BHP", 3, 1, 60}, 1},  {{"BHP", 4, 1, 10}, {"BHP", 3, 2, 60}, 1},
        {{"ANZ", 9, 9, 90}, {"BHP", 3, 1, 10}, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.A.Compare(c.B), c.Expected) << c.A.GetDescription() << " / " << c.B.GetDescription();
        // Swapping the sides must flip the sign, or a sorted container keyed by definitions would
        // lose its order.
        EXPECT_EQ(c.B.Compare(c.A), -c.Expected);
    }
}
