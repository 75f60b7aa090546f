// The dated query requests (historical trades, activity reports, price
// history): addresses, fields and the dates in the subscription's zone, read
// back with the main catalogue's typed messages.
#include <gtest/gtest.h>

#include <map>

#include "app/kvhub2/feed/codec/WendrixMessageParser.h"
#include "app/kvhub2/feed/codec/WendrixReportProducers.h"
#include "da/message/CBrokerActivityReportQryReq.h"
#include "da/message/CHistoricalTradeQryReq.h"
#include "da/message/CStockActivityReportQryReq.h"
#include "da/message/MainMessageSet.h"
#include "tests/app/kvhub2/support/WyvTestSupport.h"

using namespace ulmar;

namespace {

constexpr double Day = 45000.0;                              // 2023-03-15, a whole day number
// Day 25569 is 1 January 1970, so this is 19431 * 86400 = 1678838400, which still fits 32 signed
// bits.
constexpr std::int32_t DaySeconds = (45000 - 25569) * 86400; // its midnight in UTC
constexpr std::int32_t TenHours = 36000;                     // the zone's offset east of UTC

// Every request is made with the ten-hour zone unless a test calls the parser itself. A producer
// that forgets the zone, or applies it where it must not, is then off by 36000 seconds.
class WendrixReportProducerTest : public ::testing::Test {
protected:
    WendrixReportProducerTest()
    {
        // Called for its effect, before a test hands bytes to isValidMessage. The transition below
        // lies after every date used here, so the offset is the same throughout.
        wyv::mainMessageSetInstance();
        // A zone ten hours east of UTC all year: one far transition, its offset before in force.
        zone = services.Timezones().Add(new wyv::CTimezone("Plus10", {{4102444800LL, {1000, 1000}}}));
    }
    // Hands back the optional itself, because a refused request is an expected result in some
    // tests.
    std::optional<TBytes> Produce(std::uint8_t type, const std::string& code,
                                  const TFeedSvc_Wendrix_PhysicalSubscriptionParams& params, int history = 0)
    {
        return parser.CreateSubscriptionStream(3, code, type, &params, zone, history, true, 1, 30);
    }
    // The top-level fields of a request by name: value bytes.
    std::map<std::string, TBytes> TopFields(const TBytes& m)
    {
        // Keyed by name, so the order of fields is lost, and of two fields with one name the later
        // would stay.
        std::map<std::string, TBytes> out;
        std::size_t p = WyvHeaderSize;
        while (p < m.size() - 1) {
            int index = -1;
            EXPECT_TRUE(parser.Defs().FindFieldById(m[p] | (m[p + 1] << 8), index));
            const auto& field = parser.Defs().Fields.at(index);
            p += 2;
            std::size_t n = static_cast<std::size_t>(field.Size);
            if (field.Size < 0) {
                const bool shortPrefix = m[p] & 0x80;
                // A set top bit means a one-byte length in the low seven bits; otherwise two bytes
                // follow, high byte first.
                n = shortPrefix ? m[p] & 0x7F : m[p] * 256 + m[p + 1];
                p += shortPrefix ? 1 : 2;
            }
            // The raw value, with the closing zero of a text still on it: "NSX" is four bytes.
            out[field.Name] = TBytes(m.begin() + static_cast<long>(p), m.begin() + static_cast<long>(p + n));
            p += n;
        }
        return out;
    }
    // Views the bytes in place as a catalogue message, without a copy. The reference is good only
    // while the vector is unchanged, so tests take a new one after each new request.
    template <class M>
    const M& Typed(const TBytes& bytes)
    {
        EXPECT_TRUE(wyv::isValidMessage(bytes.data()));
        // The message type sits in bytes 5 and 6 of the header, low byte first, and must be that
        // of M before the cast means anything.
        EXPECT_EQ(bytes[5] | (bytes[6] << 8), M::TYPE_ID);
        return *reinterpret_cast<const M*>(bytes.data());
    }

    TServices services;
    TMessageParser parser{services};
    // -1 is the handle for no zone; the constructor replaces it.
    int zone = -1;
};

TEST_F(WendrixReportProducerTest, HistoricalTradesAskForTheDayInTheZone)
{
    // Day 0 stands for the current day and sends no TradeDate at all; any other day number is sent
    // as a date.
    TFeedSvc_Wendrix_PhysicalSubscriptionParams_DataDate today(0), past(static_cast<int>(Day));
    auto m = Produce(wyvstHistoricalTrade, "BHP.EQ.ASX", today, -1);
    ASSERT_TRUE(m);
    const auto& a = Typed<wyv::CHistoricalTradeQryReq>(*m);
    EXPECT_STREQ(a.getAddress(), "BHP.EQ.ASX");
    EXPECT_EQ(a.getCOSDepth(), 0); // history -1 sends 0
    EXPECT_EQ(a.getLastTradeID(), 0u);
    EXPECT_FALSE(a.hasTradeDate());

    m = Produce(wyvstHistoricalTrade, "BHP.EQ.ASX", past, 50);
    ASSERT_TRUE(m);
    const auto& b = Typed<wyv::CHistoricalTradeQryReq>(*m);
    EXPECT_EQ(b.getCOSDepth(), 50);
    // Midnight ten hours east of UTC falls at 14:00 UTC the day before: 1678838400 - 36000 =
    // 1678802400.
    EXPECT_EQ(b.getTradeDate().getCount(), DaySeconds - TenHours); // local midnight in UTC
}

// A range without dates goes to the ASX address; one date at either end is enough for the HST
// address. Each end is sent only if it is set.
TEST_F(WendrixReportProducerTest, ActivityReportsChooseTheirAddressByTheRange)
{
    struct Case {
        double from, to;
        const char* address;
        bool tradeDate, toTradeDate;
    };
    const Case cases[] = {
        {0, 0, "BRK.RPT.ASX", false, false},
        {Day + 0.5, 0, "BRK.RPT.HST", true, false},
        {0, Day + 0.25, "BRK.RPT.HST", false, true},
        {Day, Day, "BRK.RPT.HST", true, true},
    };
    for (const Case& c : cases) {
        TFeedSvc_Wendrix_PhysicalSubscriptionParams_2DateTimes range(c.from, c.to);
        auto m = Produce(wyvstBrokerActivityReport, "402", range);
        ASSERT_TRUE(m);
        const auto& broker = Typed<wyv::CBrokerActivityReportQryReq>(*m);
        EXPECT_STREQ(broker.getAddress(), c.address);
        EXPECT_EQ(broker.getBrokerNumber(), 402);
        EXPECT_EQ(broker.hasTradeDate(), c.tradeDate);
        EXPECT_EQ(broker.hasToTradeDate(), c.toTradeDate);
        // From keeps its time of day: 45000.5 is local noon, 43200 - 36000 = 7200 seconds past
        // midnight UTC.
        if (c.tradeDate) { // the local time itself, in UTC
            EXPECT_EQ(broker.getTradeDate().getCount(),
                      static_cast<std::int32_t>((c.from - 25569.0) * 86400.0) - TenHours);
        }
        // To's time of day is dropped, so 45000.25 and 45000 give the same end. The whole last day
        // is included, up to 23:59:59 local time.
        if (c.toTradeDate) { // the last second of To's day, in UTC
            EXPECT_EQ(broker.getToTradeDate().getCount(), DaySeconds + 86399 - TenHours);
        }

        for (const char* code : {"*.EQ.ASX", "BHP.EQ.ASX"}) {
            m = Produce(wyvstStockActivityReport, code, range);
            ASSERT_TRUE(m);
            const auto& stock = Typed<wyv::CStockActivityReportQryReq>(*m);
            EXPECT_STREQ(stock.getAddress(), c.address);
            // The wildcard asks for every security: no SecurityAddress.
            EXPECT_EQ(stock.hasSecurityAddress(), code[0] != '*');
            EXPECT_EQ(stock.hasTradeDate(), c.tradeDate);
        }
    }
    // None of the combinations, the wildcard and the empty range included, counts as a mistake
    // worth a log entry.
    EXPECT_TRUE(services.TakeLog().empty());
}

TEST_F(WendrixReportProducerTest, ABrokerReportNeedsANumberAndDatesNeedAZone)
{
    TFeedSvc_Wendrix_PhysicalSubscriptionParams_2DateTimes none, dated(Day, 0);
    // A code that is not a number gives one log entry and no request, but does not throw.
    EXPECT_FALSE(Produce(wyvstBrokerActivityReport, "BHP", none));
    const auto log = services.TakeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].Text, "FeedSvc Wendrix: BrokerActivityReportQryReq.Produce: Could not extract BrokerNumber: BHP");

    // A date without a zone cannot be converted, so the request throws instead of assuming UTC.
    EXPECT_EQ(test::thrownText<EUlmarConnectionException>([&] {
                  parser.CreateSubscriptionStream(1, "402", wyvstBrokerActivityReport, &dated, -1, 0, true, 0, 30);
              }),
              "UtcToLocal: Timezone Handle not specified");
    // Day 100 lies long before 1970, so it is refused although the zone is present.
    TFeedSvc_Wendrix_PhysicalSubscriptionParams_DataDate early(100);
    EXPECT_EQ(test::thrownText<EUlmarConnectionException>([&] { Produce(wyvstHistoricalTrade, "BHP.EQ.ASX", early); }),
              "Date too early");
}

// The interval is an index that becomes a period in seconds. With adjusted prices the daily
// interval, 4, sends no period, while 2 still sends 900.
TEST_F(WendrixReportProducerTest, PriceHistoryPeriodFollowsTheIntervalAndTheAdjustedSetting)
{
    struct Case {
        std::uint8_t interval;
        bool adjusted;
        int period; // -1: not sent
    };
    const Case cases[] = {{0, false, 60},    {1, false, 300}, {2, false, 900}, {3, false, 1800},
                          {4, false, 86400}, {2, true, 900},  {4, true, -1}};
    for (const Case& c : cases) {
        // The setting is read from the services as each request is built, so one parser serves all
        // rows.
        services.SetAdjustedPriceHistory(c.adjusted);
        TFeedSvc_Wendrix_PhysicalSubscriptionParams_PriceHistory p;
        p.SymbolSource = 16;
        p.Interval = c.interval;
        p.Extra = true;
        // Price history dates are taken as UTC: day 25570 stays 86400, although the fixture's zone
        // would make it 50400.
        p.To = 25570.0;
        auto m = Produce(wyvstHistoricalPrice, "BHP", p, 100);
        ASSERT_TRUE(m);
        const auto f = TopFields(*m);
        EXPECT_EQ(f.count("Adjusted"), c.adjusted ? 1u : 0u);
        if (c.period < 0) {
            EXPECT_EQ(f.count("PriceHistoryPeriod"), 0u);
        } else {
            ASSERT_EQ(f.count("PriceHistoryPeriod"), 1u);
            EXPECT_EQ(f.at("PriceHistoryPeriod"), test::TBodyBuilder::Le(static_cast<std::uint32_t>(c.period), 4));
        }
        EXPECT_EQ(f.at("SecurityExchange"), (TBytes{'N', 'S', 'X', 0}));
        EXPECT_EQ(f.at("IncludeNonChartingData"), TBytes{1});
        EXPECT_EQ(f.at("LimitNumItems"), test::TBodyBuilder::Le(100, 4));
        EXPECT_EQ(f.at("ToDate"), test::TBodyBuilder::Le(86400, 4)); // UTC, no zone
        // From was left unset, and an unset end is not sent.
        EXPECT_EQ(f.count("FromDate"), 0u);
    }
}

} // namespace
