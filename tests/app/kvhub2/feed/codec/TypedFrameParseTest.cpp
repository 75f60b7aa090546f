// Frames built by the main catalogue's typed messages, as the gateway sends
// them, parse with kvhub2's own parsers to the expected data messages.
#include <gtest/gtest.h>

#include "app/kvhub2/feed/codec/WendrixMessageParser.h"
#include "tests/app/kvhub2/support/TypedFrames.h"
#include "tools/wyvsim/SimFeeds.h"

#include "da/message/CPriceQryReq.h"

using namespace ulmar;

namespace {

TEST(TypedFrameParseTest, TopSummaryUpdate)
{
    TServices services;
    TMessageParser parser(services);
    auto m = parser.CheckRawMessage(test::TypedTopSummaryFrame("BHP.EQ.ASX", 42));
    ASSERT_NE(m, nullptr);
    // The kind is checked before the static_cast below, which does no check of its own and relies
    // on the message being a security update.
    EXPECT_EQ(m->Kind, fmkSecurityDataUpdate);
    EXPECT_EQ(m->Address, "BHP.EQ.ASX");
    EXPECT_EQ(m->SequenceNumber, 42u);
    const auto& s = static_cast<TDataMessage_Security&>(*m->DataMessage());
    // Currency values are whole numbers with four decimal places, so 41000 is 4.1 and 41050 is
    // 4.105.
    EXPECT_EQ(s.Get<TCurrency>(siBestBuyPrice).Scaled, 41000);
    EXPECT_EQ(s.Get<TCurrency>(siBestSellPrice).Scaled, 41050);
    EXPECT_EQ(s.Get<std::int64_t>(siBuyQuantity), 9000);
    EXPECT_EQ(s.Get<std::int64_t>(siSellQuantity), 12000);
    EXPECT_EQ(s.Get<std::int32_t>(siBestBidsNumber), 5);
    EXPECT_EQ(s.Get<std::int32_t>(siBestAsksNumber), 7);
    EXPECT_EQ(s.Get<std::int64_t>(siLastPriceBuyVolume), 300);
    EXPECT_EQ(s.Get<std::int64_t>(siLastPriceSellVolume), 200);
    EXPECT_EQ(s.Get<std::uint8_t>(siBestBuyOrderType), 1);
    // An empty log shows that the parser took the whole frame without a complaint; a field could
    // otherwise be refused while the ones checked above still matched.
    EXPECT_TRUE(services.TakeLog().empty());
}

TEST(TypedFrameParseTest, PriceUpdate)
{
    TServices services;
    TMessageParser parser(services);
    auto m = parser.CheckRawMessage(test::TypedPriceFrame("BHP.EQ.ASX", 3));
    ASSERT_NE(m, nullptr);
    const auto& s = static_cast<TDataMessage_Security&>(*m->DataMessage());
    // Unlike the best prices of the summary, these fields are stored as doubles, so they are read
    // with Get<double>; the type asked for has to suit the item.
    EXPECT_DOUBLE_EQ(s.Get<double>(siOpen), 4.0);
    EXPECT_DOUBLE_EQ(s.Get<double>(siHigh), 4.2);
    EXPECT_DOUBLE_EQ(s.Get<double>(siLow), 3.95);
    EXPECT_DOUBLE_EQ(s.Get<double>(siLast), 4.105);
    EXPECT_EQ(s.Get<std::int32_t>(siNrTrades), 1234);
    EXPECT_EQ(s.Get<std::int64_t>(siVolume), 5000000);
    EXPECT_DOUBLE_EQ(s.Get<double>(siValueTraded), 2050000000.0);
    EXPECT_EQ(s.Get<std::string>(siStatusNote), "OK");
    EXPECT_TRUE(services.TakeLog().empty());
}

} // namespace

namespace {

// The demo service's quotes, snapshots and updates alike, are taken whole:
// a movement kvhub2 does not know refused the message and kvhost showed no
// price.
TEST(TypedFrameParseTest, TheDemoServicesQuotesParse)
{
    wyv::mainMessageSetInstance();
    const wyv::sim::CSimFeed* quotes = wyv::sim::findFeed(wyv::CPriceQryReq::TYPE_ID);
    ASSERT_NE(quotes, nullptr);
    for (std::uint32_t n = 1; n <= 40; ++n) {
        // A new parser and log for each event keep one number's result from depending on those
        // before it, so the n printed on failure points at the event that caused it.
        TServices services;
        TMessageParser parser(services);
        wyv::LMessagePtr<wyv::CWyvMessage> event = quotes->event("BHP.EQ.ASX", n);
        ASSERT_TRUE(event);
        auto m = parser.CheckRawMessage(test::SealedBytes(event));
        ASSERT_NE(m, nullptr) << n;
        ASSERT_NE(m->DataMessage(), nullptr) << n;
        const auto& s = static_cast<TDataMessage_Security&>(*m->DataMessage());
        // The last price has to be present in each of the 40 events, not just in the first ones.
        EXPECT_TRUE(s.Assigned().Contains(siLast)) << n;
        // The trade count is held as a signed 32-bit value while the simulator's figure is
        // compared unsigned, hence the cast.
        EXPECT_EQ(static_cast<std::uint32_t>(s.Get<std::int32_t>(siNrTrades)), wyv::sim::simTrades("BHP.EQ.ASX", n));
        EXPECT_TRUE(services.TakeLog().empty()) << n;
    }
}

} // namespace
