// The translations to and from the session library's values, the trailing
// stop parameter text and the gateway service status rule.
#include "app/kvhub2/model/WendrixApiConversions.h"

#include <gtest/gtest.h>

#include "app/kvhub2/services/Services.h"
#include "app/kvhub2/model/ServiceMessages.h"
#include "tests/app/kvhub2/support/WyvTestSupport.h"

using namespace ulmar;
using namespace ulmar::test;

// CheckTables throws on a table out of order, so returning normally is the whole check.
TEST(WendrixApiConversions, TheTablesHoldTheirOrdinalsInOrder) { EXPECT_NO_THROW(TWendrixApi::CheckTables()); }

TEST(WendrixApiConversions, OwnValuesBecomeTheLibrarysAndBack)
{
    // The library's boolean has a third value, 27, for undefined. On the way back it is refused,
    // since a plain bool has no place for it.
    EXPECT_EQ(TWendrixApi::UftBoolToWyvBool(ubUndefined), 27);
    EXPECT_EQ(TWendrixApi::UftBoolToWyvBool(ubTrue), 1);
    EXPECT_EQ(TWendrixApi::SideToWyv(osNone), 127);
    EXPECT_EQ(TWendrixApi::SideToWyv(osBuy), '1');
    EXPECT_EQ(TWendrixApi::SideToWyv(16), 'G');
    EXPECT_EQ(TWendrixApi::TimeInForceToWyv(8), '7');
    EXPECT_EQ(TWendrixApi::BuyOrSellToWyvBool(osBuy), 1);
    EXPECT_EQ(TWendrixApi::BuyOrSellToWyvBool(osSell), 0);
    // The boolean can only say buy or sell, so a missing side throws instead of passing as a sell.
    EXPECT_THROW(TWendrixApi::BuyOrSellToWyvBool(osNone), EAssertionFailed);
    // The stop flag is folded into the library's order type: a limit order is '2' without a stop
    // and '4' with one.
    EXPECT_EQ(TWendrixApi::OrderTypeToWyv(otMarket, true), '3');
    EXPECT_EQ(TWendrixApi::OrderTypeToWyv(otLimit, true), '4');
    EXPECT_EQ(TWendrixApi::OrderTypeToWyv(otLimit, false), '2');
    EXPECT_EQ(TWendrixApi::OrderTypeToWyv(20, false), 'P');

    // Shared by the calls below. Each ASSERT_TRUE ends the test on a failed conversion, before a
    // value left by an earlier call could be compared.
    std::uint8_t v = 0;
    bool stop = false;
    ASSERT_TRUE(TWendrixApi::TryWyvToOrderType('4', v, stop));
    EXPECT_EQ(v, otLimit);
    EXPECT_TRUE(stop);
    ASSERT_TRUE(TWendrixApi::TryWyvToOrderType('P', v, stop));
    EXPECT_EQ(v, 20);
    // The call before left stop true, so this also shows that the flag is written for types
    // without a stop.
    EXPECT_FALSE(stop);
    EXPECT_FALSE(TWendrixApi::TryWyvToOrderType('Z', v, stop));
    ASSERT_TRUE(TWendrixApi::TryWyvToOrderStatus('g', v));
    EXPECT_EQ(v, 33);
    ASSERT_TRUE(TWendrixApi::TryWyvToOrderStatus('E', v));
    EXPECT_EQ(v, 15);
    // The letters have gaps: 'E' is a known status and the next letter is not.
    EXPECT_FALSE(TWendrixApi::TryWyvToOrderStatus('F', v));
    ASSERT_TRUE(TWendrixApi::TryWyvToExecType('M', v));
    EXPECT_EQ(v, 20);
    EXPECT_FALSE(TWendrixApi::TryWyvToExecType('1', v));
    ASSERT_TRUE(TWendrixApi::TryWyvToMarketOnlineStatus(5, v));
    EXPECT_EQ(v, mosDisconnected);
    EXPECT_FALSE(TWendrixApi::TryWyvToMarketOnlineStatus(0, v));
    // 26 becomes 21 but 9 becomes 8, so no fixed offset converts these values; each needs its own
    // entry.
    ASSERT_TRUE(TWendrixApi::TryWyvToMarketStatus(26, v));
    EXPECT_EQ(v, 21);
    ASSERT_TRUE(TWendrixApi::TryWyvToMarketStatus(9, v));
    EXPECT_EQ(v, 8);
    EXPECT_FALSE(TWendrixApi::TryWyvToMarketStatus(1, v));
    bool b = false;
    EXPECT_FALSE(TWendrixApi::TryWyvBoolToBoolean(27, b));

    EXPECT_EQ(TWendrixApi::UserActionName(102), "HandleOnline_OtherSessionKickedOff");
    EXPECT_THROW(TWendrixApi::UserActionName(9), EAssertionFailed);
    EXPECT_EQ(TWendrixApi::ConnectionStatusName(2), "Online");
}

TEST(WendrixApiConversions, ExecutionInstructionsAndAlgos)
{
    TExecInstSet set = 0;
    // A null text is refused, which differs from a text that merely holds no known instruction.
    EXPECT_FALSE(TWendrixApi::TryTextToExecInstSet(NullMarker, set));
    // Unknown characters are skipped and do not make the text fail; only the '2' counts.
    // Converting back gives "2", so the x and y are lost.
    EXPECT_TRUE(TWendrixApi::TryTextToExecInstSet("x2y", set));
    EXPECT_EQ(set, eiWork);
    EXPECT_EQ(TWendrixApi::ExecInstSetToText(eiWork), "2");
    EXPECT_EQ(TWendrixApi::ExecInstSetToText(0), "");

    // The work instruction outranks the floor when the algo is chosen. Without it a positive floor
    // means iceberg, 0 undisclosed and -1 visible. A visible quantity exists only for a positive
    // floor, whichever algo is chosen.
    struct Case {
        std::int32_t maxFloor;
        TExecInstSet work;
        std::uint8_t algo;
        bool hasVisible;
    } cases[] = {{500, 0, oaIceberg, true},
                 {0, 0, oaUndisclosed, false},
                 {-1, 0, oaVisible, false},
                 {300, eiWork, oaWork, true},
                 {0, eiWork, oaWork, false}};
    for (const Case& c : cases) {
        const auto a = TWendrixApi::MaxFloorToAlgo(c.maxFloor, c.work);
        EXPECT_EQ(a.Algo, c.algo) << c.maxFloor;
        EXPECT_EQ(a.HasVisibleQuantity, c.hasVisible) << c.maxFloor;
    }
    // For an undisclosed order the second argument decides whether a floor of 0 is sent at all.
    EXPECT_FALSE(TWendrixApi::AlgoToMaxFloor(oaUndisclosed, false, 0).HasMaxFloor);
    EXPECT_TRUE(TWendrixApi::AlgoToMaxFloor(oaUndisclosed, true, 0).HasMaxFloor);
    EXPECT_EQ(TWendrixApi::AlgoToMaxFloor(oaIceberg, false, 700).MaxFloor, 700);
    // Work is passed on as an execution instruction, in the same text that ExecInstSetToText gives
    // for eiWork.
    EXPECT_EQ(TWendrixApi::AlgoToMaxFloor(oaWork, false, 0).ExecInst, "2");
}

TEST(WendrixApiConversions, TrailingStopParameterTexts)
{
    TTrailOrderParams p;
    ASSERT_TRUE(p.Parse("spt=%;spd=50"));
    EXPECT_TRUE(p.Percent);
    // Distances are held at ten times the number in the text, so 50 is read as 500 and written as
    // 50 again.
    EXPECT_EQ(p.StopPriceDistance, 500);
    // Assigned records which keys the text held, so a missing lpd can be told from lpd=0. ToString
    // writes lpd=0 in both cases.
    EXPECT_FALSE(p.Assigned & TTrailOrderParams::aLimitPriceDistance);
    EXPECT_EQ(p.ToString(), "spt=%;spd=50;lpd=0");

    // Keys are read in either case and one closing semicolon is allowed. Parsing into the used
    // object replaces the earlier unit and distances.
    ASSERT_TRUE(p.Parse("SPT=$;SPD=20;LPD=10;"));
    EXPECT_FALSE(p.Percent);
    EXPECT_EQ(p.StopPriceDistance, 200);
    EXPECT_EQ(p.LimitPriceDistance, 100);

    // In order: no distance, an unknown unit, an empty part, a fraction, an empty text, a key
    // without a value, and an unknown key before otherwise good ones.
    for (const char* bad : {"spt=%", "spt=#;spd=5", "spt=%;;spd=5", "spt=%;spd=1.5", "", "spt", "xyz=1;spt=%;spd=1"})
        EXPECT_FALSE(p.Parse(bad)) << bad;
    TTrailOrderParams unset;
    // Parameters that were never set can't be written as text.
    EXPECT_THROW(unset.ToString(), EAssertionFailed);

    TWendrixApi::TTrigger t;
    // Strategy 2001 needs its parameter text, 1000 is not a known strategy, and 2000 further down
    // works with an empty text.
    EXPECT_FALSE(TWendrixApi::TryTargetStrategyToTrigger(2001, NullMarker, t));
    EXPECT_FALSE(TWendrixApi::TryTargetStrategyToTrigger(1000, "", t));
    ASSERT_TRUE(TWendrixApi::TryTargetStrategyToTrigger(2001, "spt=%;spd=50;lpd=20", t));
    EXPECT_EQ(t.TriggerType, ttLastPriceTrailPercent);
    EXPECT_EQ(t.LimitPriceDistance, 200);
    ASSERT_TRUE(TWendrixApi::TryTargetStrategyToTrigger(2000, "", t));
    EXPECT_EQ(t.TriggerType, ttLastPrice);

    // The unit comes from the trigger type: the plain trail writes '$', where the percent trail
    // was read from '%'. Both distances are divided by ten.
    EXPECT_EQ(TWendrixApi::TriggerToTargetStrategy(ttLastPriceTrail, true, 500, 200),
              (std::pair<int, std::string>{2001, "spt=$;spd=50;lpd=20"}));
    EXPECT_EQ(TWendrixApi::TriggerToTargetStrategy(ttImmediate, false, 0, 0), (std::pair<int, std::string>{0, ""}));
    EXPECT_EQ(thrownText<EUlmarConnectionException>([] { TWendrixApi::TriggerToTargetStrategy(9, false, 0, 0); }),
              "TriggerToTargetStrategy: Unknown TriggerTypeId");
}

TEST(WendrixApiConversions, PricesRoundTiesToEvenAndStayInRange)
{
    // The library's prices are ten times coarser, so only the way out has to round.
    EXPECT_EQ(TWendrixApi::PriceFromWyv(1234), 12340);
    // 1234.5 goes to the even 1234, and 1235.5 below to the even 1236. Rounding halves away from
    // zero would give 1235 for the first and -1235 for the negative price.
    EXPECT_EQ(TWendrixApi::PriceToWyv(12345), 1234);
    EXPECT_EQ(TWendrixApi::PriceToWyv(12355), 1236);
    EXPECT_EQ(TWendrixApi::PriceToWyv(-12345), -1234);
    // A tenth of 2^40 is about 110 billion, more than 32 bits hold; it must throw, not wrap to a
    // wrong price.
    EXPECT_THROW(TWendrixApi::PriceToWyv(std::int64_t{1} << 40), ERangeError);
}

TEST(WendrixApiConversions, TheServiceStatusRule)
{
    // The last two fields are the results of IsServiceOnline with its final argument false and
    // then true. The sleep mode row is the one where they differ: online in general, but not by
    // the stricter question.
    struct Case {
        bool invalid;
        std::uint8_t online, market;
        std::uint8_t status;
        bool isOnline, connectedOnline;
    } cases[] = {
        {false, mosOnline, 8, 18, true, false}, // sleep mode
        {false, mosRecovery, 14, gssServerRecovery, false, false},
        {false, mosOffline, 14, gssNormal, false, false},
        {false, mosOnline, 0, gssOffline, true, true}, // unknown market status
        {true, mosOnline, 14, gssServerDisconnected, false, false},
        {false, mosDisconnected, 14, gssServerDisconnected, false, false},
    };
    for (const Case& c : cases) {
        // The casts make a failure print numbers, as a std::uint8_t would be streamed as a
        // character.
        EXPECT_EQ(ServiceStatusOf(c.invalid, c.online, true, c.market), c.status) << int(c.online) << int(c.market);
        EXPECT_EQ(IsServiceOnline(c.invalid, c.online, true, c.market, false, false), c.isOnline);
        EXPECT_EQ(IsServiceOnline(c.invalid, c.online, true, c.market, false, true), c.connectedOnline);
    }
    // Apart from the fifth argument this is the mosOffline row, which is not online; that argument
    // alone turns the answer to true.
    EXPECT_TRUE(IsServiceOnline(false, mosOffline, true, 14, true, true));
    EXPECT_EQ(GatewayServiceStatusName(18), "Sleep Mode");
    EXPECT_EQ(GatewayServiceStatusName(25), "Purge Orders");
}
