// The values wyvcli prints for a person: a price field's thousandths as a
// decimal, a moment as local time (with its zone's name, or its offset from
// UTC), everything else as the dump has it.
#include "tools/wyvcli/TypedDump.h"

#include "da/message/MainMessageSet.h"
#include "sys/runtime/LocalZone.h"
#include "tools/common/Values.h"

#include <gtest/gtest.h>

namespace wyv::test {
namespace {

class CliValues : public ::testing::Test {
protected:
    static void SetUpTestSuite() { mainMessageSetInstance(); }
};

TEST_F(CliValues, PricesAndMomentsOfTheDictionaryReadAsAPersonReadsThem)
{
    // A moment reads in the user's zone (the zones below).
    const std::string traded = tools::localTimeText(1798438790);
    struct Case {
        const char* line;
        std::string shown;
    };
    const Case cases[] = {
        {"LastPrice: 2886", "LastPrice: 2.886"},
        {"    TradePrice: -500", "    TradePrice: -0.500"},
        {"ClosingPrice: 0", "ClosingPrice: 0.000"},
        {"OrderPrice: 7", "OrderPrice: 0.007"},
        {"OrderPrice: 2147483647", "OrderPrice: 2147483.647"},
        {"OrderPrice: -2147483648", "OrderPrice: -2147483.648"},
        {"LastTradedTime: 1798438790", "LastTradedTime: " + traded},
        {"  TradeTime: 1798438790", "  TradeTime: " + traded},
        // A length of time, a volume, a turnover: numbers as they come.
        {"PriceHistoryPeriod: 60", "PriceHistoryPeriod: 60"},
        {"TotalTradedVolume: 985", "TotalTradedVolume: 985"},
        {"Turnover: 287400", "Turnover: 287400"},
        // Not a number, not a field, not a value line.
        {"LastPrice: abc", "LastPrice: abc"},
        {"LastPrice: ", "LastPrice: "},
        {"LastPriceMovement: +", "LastPriceMovement: +"},
        {"Message: PriceUpd:0x134 Address: BHP.EQ.ASX", "Message: PriceUpd:0x134 Address: BHP.EQ.ASX"},
        {"NoSuchField: 12", "NoSuchField: 12"},
        {"PriceGroup:     Group: PriceItem", "PriceGroup:     Group: PriceItem"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.shown, cli::readableLine(c.line)) << c.line;
}

TEST(CliZones, AMomentReadsInTheZoneWithItsNameOrOffset)
{
    struct Case {
        CLocalZone zone;
        long long seconds = 0;
        const char* shown = nullptr;
    };
    const Case cases[] = {
        {CLocalZone::fixed(0), 1798438790, "2026-12-28 06:19:50 UTC"},
        {*CLocalZone::fromRule("AEST-10"), 1798438790, "2026-12-28 16:19:50 AEST"},
        {*CLocalZone::fromRule("AEST-10AEDT,M10.1.0,M4.1.0/3"), 1798438790, "2026-12-28 17:19:50 AEDT"},
        {CLocalZone::fixed(-5 * 3600 - 1800), 1798438790, "2026-12-28 00:49:50 -0530"},
        {CLocalZone::fixed(0), -1, "1969-12-31 23:59:59 UTC"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.shown, tools::localTimeText(c.seconds, c.zone)) << c.zone.description();
}

} // namespace
} // namespace wyv::test
