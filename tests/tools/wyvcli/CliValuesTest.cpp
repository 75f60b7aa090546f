// The values wyvcli prints for a person: a price or money field's
// thousandths as a decimal, a moment as local time, a server's address
// dotted, a trade state, online state, market or security status, security
// type and GICS classification by its name, everything else as the dump has
// it.
#include "tools/wyvcli/TypedDump.h"

#include "da/message/CEquityPropertyUpd.h"
#include "da/message/MainMessageSet.h"
#include "sys/runtime/LocalZone.h"
#include "tools/common/Values.h"

#include <gtest/gtest.h>

#include <string>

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
        std::string line;
        std::string shown;
    };
    // A one-byte code comes as the dump writes it: the character, or \xNN.
    const auto code = [](const char* field, const char* byte) { return std::string(field) + ": " + byte; };
    const Case cases[] = {
        {"LastPrice: 2886", "LastPrice: 2.886"},
        {"    TradePrice: -500", "    TradePrice: -0.500"},
        {"ClosingPrice: 0", "ClosingPrice: 0.000"},
        {"OrderPrice: 7", "OrderPrice: 0.007"},
        {"OrderPrice: 2147483647", "OrderPrice: 2147483.647"},
        {"OrderPrice: -2147483648", "OrderPrice: -2147483.648"},
        {"LastTradedTime: 1798438790", "LastTradedTime: " + traded},
        {"  TradeTime: 1798438790", "  TradeTime: " + traded},
        {"PriceDate: -1", "PriceDate: " + tools::localTimeText(-1)},
        // Money: 100 shares at 2.874.
        {"Turnover: 287400", "Turnover: 287.400"},
        {"TurnoverChange: -1500", "TurnoverChange: -1.500"},
        // A length of time, a volume: numbers as they come.
        {"PriceHistoryPeriod: 60", "PriceHistoryPeriod: 60"},
        {"TotalTradedVolume: 985", "TotalTradedVolume: 985"},
        // A server of the address list, dotted.
        {"RemoteAddr: 2130706433", "RemoteAddr: 127.0.0.1"},
        {"    LastRemoteAddr: 167838209", "    LastRemoteAddr: 10.1.2.1"},
        {"RemoteAddr: 4294967296", "RemoteAddr: 4294967296"},
        // Codes by their names; one without a name as it came.
        {code("TradeState", "\\x00"), "TradeState: NEW"},
        {code("    TradeState", "\\x01"), "    TradeState: REVERSING"},
        {code("TradeState", "\\xff"), "TradeState: NO_STATE"},
        {code("TradeState", "\\x07"), code("TradeState", "\\x07")},
        {"Side: 1", "Side: BUY"},
        {"    Side: 2", "    Side: SELL"},
        {"Side: Z", "Side: Z"},
        {code("MarketOnline", "\\x02"), "MarketOnline: ONLINE"},
        {code("MarketOnline", "\\x05"), "MarketOnline: DISCONNECTED"},
        {code("MarketStatus", "\\x10"), "MarketStatus: NORMAL"},
        {code("MarketStatus", "\\x0g"), code("MarketStatus", "\\x0g")},
        {code("MarketStatus", "A"), code("MarketStatus", "A")},
        // A security's status takes the market statuses' names.
        {code("SecurityStatus", "\\x00"), "SecurityStatus: UNKNOWN"},
        {code("SecurityStatus", "\\x0e"), "SecurityStatus: ADJUST"},
        // A dividend rate in thousandths; a security type and a GICS sector by
        // name, a code without one in decimal; an industry group alone, whose
        // name needs its sector, in decimal.
        {"DivRate: 25", "DivRate: 0.025"},
        // An answer's result with what it means.
        {"ResultCode: NOCACHE",
         "ResultCode: NOCACHE (the gateway keeps no data of that kind for the address: it cannot serve the request)"},
        {"ResultCode: SUCCESS", "ResultCode: SUCCESS"},
        {"ResultCode: DENIED", "ResultCode: DENIED (not allowed for this user)"},
        {"ResultCode: ?UNDEF?", "ResultCode: ?UNDEF?"},
        {"SecurityType: 1", "SecurityType: Ordinary"},
        {"SecurityType: 6", "SecurityType: Trust Units"},
        {"SecurityType: 9", "SecurityType: 9"},
        {code("Sector", "\\x0f"), "Sector: Materials"},
        {code("Sector", "\\x0c"), "Sector: 12"},
        {code("IndustryGroup", "\\x0a"), "IndustryGroup: 10"},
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

// A message's industry group reads within the sector the message gives.
TEST_F(CliValues, AnEquitysPropertiesReadByTheirNames)
{
    LMessagePtr<CEquityPropertyUpd> m(CEquityPropertyUpd::createFromAddressText("BHP.EQ.ASX", 1));
    auto item = m->addEquityPropertiesGroup();
    item->setSector(25);
    item->setIndustryGroup(20);
    item->setSecurityType(1);
    item->setDivRate(25);
    item->closeGroup();
    m->seal();
    const std::string text = cli::readableDump(*m);
    for (const char* shown : {"Sector: Consumer Discretionary;", "IndustryGroup: Consumer Durables & Apparel;",
                              "SecurityType: Ordinary", "DivRate: 0.025;"})
        EXPECT_NE(text.find(shown), std::string::npos) << shown << " in " << text;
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
