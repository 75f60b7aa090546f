// The values wyvcli prints for a person: a price field's thousandths as a
// decimal, a moment as local time, everything else as the dump has it.
#include "tools/wyvcli/TypedDump.h"

#include "da/message/MainMessageSet.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <ctime>

namespace wyv::test {
namespace {

class CliValues : public ::testing::Test {
protected:
    static void SetUpTestSuite() { mainMessageSetInstance(); }
};

TEST_F(CliValues, PricesAndMomentsOfTheDictionaryReadAsAPersonReadsThem)
{
    struct Case {
        const char* zone;
        const char* line;
        const char* shown;
    };
    const Case cases[] = {
        {"UTC", "LastPrice: 2886", "LastPrice: 2.886"},
        {"UTC", "    TradePrice: -500", "    TradePrice: -0.500"},
        {"UTC", "ClosingPrice: 0", "ClosingPrice: 0.000"},
        {"UTC", "OrderPrice: 7", "OrderPrice: 0.007"},
        {"UTC", "OrderPrice: 2147483647", "OrderPrice: 2147483.647"},
        {"UTC", "OrderPrice: -2147483648", "OrderPrice: -2147483.648"},
        {"UTC", "LastTradedTime: 1798438790", "LastTradedTime: 2026-12-28 06:19:50 UTC"},
        {"AEST-10", "  TradeTime: 1798438790", "  TradeTime: 2026-12-28 16:19:50 AEST"},
        {"UTC", "PriceDate: -1", "PriceDate: 1969-12-31 23:59:59 UTC"},
        // A length of time, a volume, a turnover: numbers as they come.
        {"UTC", "PriceHistoryPeriod: 60", "PriceHistoryPeriod: 60"},
        {"UTC", "TotalTradedVolume: 985", "TotalTradedVolume: 985"},
        {"UTC", "Turnover: 287400", "Turnover: 287400"},
        // Not a number, not a field, not a value line.
        {"UTC", "LastPrice: abc", "LastPrice: abc"},
        {"UTC", "LastPrice: ", "LastPrice: "},
        {"UTC", "LastPriceMovement: +", "LastPriceMovement: +"},
        {"UTC", "Message: PriceUpd:0x134 Address: BHP.EQ.ASX", "Message: PriceUpd:0x134 Address: BHP.EQ.ASX"},
        {"UTC", "NoSuchField: 12", "NoSuchField: 12"},
        {"UTC", "PriceGroup:     Group: PriceItem", "PriceGroup:     Group: PriceItem"},
        {"UTC", "", ""},
    };
    for (const Case& c : cases) {
        ScopedEnv zone("TZ", c.zone);
        ::tzset();
        EXPECT_EQ(c.shown, cli::readableLine(c.line)) << c.line << " in " << c.zone;
    }
    ::tzset();
}

} // namespace
} // namespace wyv::test
