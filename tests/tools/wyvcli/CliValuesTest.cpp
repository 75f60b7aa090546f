// The values wyvcli prints for a person: a price or money field's
// thousandths as a decimal, a moment as local time, a server's address
// dotted, a trade state, online state or market status by its name,
// everything else as the dump has it.
#include "tools/wyvcli/TypedDump.h"

#include "da/message/MainMessageSet.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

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
        std::string line;
        std::string shown;
    };
    // A one-byte code comes as the dump writes it: the character, or \xNN.
    const auto code = [](const char* field, const char* byte) { return std::string(field) + ": " + byte; };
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
        // Money: 100 shares at 2.874.
        {"UTC", "Turnover: 287400", "Turnover: 287.400"},
        {"UTC", "TurnoverChange: -1500", "TurnoverChange: -1.500"},
        // A length of time, a volume: numbers as they come.
        {"UTC", "PriceHistoryPeriod: 60", "PriceHistoryPeriod: 60"},
        {"UTC", "TotalTradedVolume: 985", "TotalTradedVolume: 985"},
        // A server of the address list, dotted.
        {"UTC", "RemoteAddr: 2130706433", "RemoteAddr: 127.0.0.1"},
        {"UTC", "    LastRemoteAddr: 167838209", "    LastRemoteAddr: 10.1.2.1"},
        {"UTC", "RemoteAddr: 4294967296", "RemoteAddr: 4294967296"},
        // Codes by their names; one without a name as it came.
        {"UTC", code("TradeState", "\\x00"), "TradeState: NEW"},
        {"UTC", code("    TradeState", "\\x01"), "    TradeState: REVERSING"},
        {"UTC", code("TradeState", "\\xff"), "TradeState: NO_STATE"},
        {"UTC", code("TradeState", "\\x07"), code("TradeState", "\\x07")},
        {"UTC", code("MarketOnline", "\\x02"), "MarketOnline: ONLINE"},
        {"UTC", code("MarketOnline", "\\x05"), "MarketOnline: DISCONNECTED"},
        {"UTC", code("MarketStatus", "\\x10"), "MarketStatus: NORMAL"},
        {"UTC", code("MarketStatus", "\\x0g"), code("MarketStatus", "\\x0g")},
        {"UTC", code("MarketStatus", "A"), code("MarketStatus", "A")},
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
