// The trades that all courses of sales hold together stay within their
// bound, lowered for the run (WYV_TRADE_BYTES, set by the test's
// registration), however many securities are fed trades.
#include "dom/security/Equity.h"

#include "da/message/CTradeItem.h"
#include "da/message/CTradeUpd.h"
#include "da/message/MainMessageSet.h"
#include "tests/support/TraceCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace wyv;
using namespace wyv::test;

namespace {

LMessagePtr<CWyvMessage> trade(const std::string& at, uint32_t id)
{
    LMessagePtr<CTradeUpd> m(CTradeUpd::createFromAddressText(at.c_str(), id));
    auto t = m->addTradeGroup();
    t->setTradeID(id);
    t->setTradeState(0);
    t->setTradePrice(static_cast<int32_t>(100 + id));
    t->setTradeVolume(10);
    t->closeGroup();
    m->seal();
    return m.copyOut<CWyvMessage>();
}

TEST(TradeBound, AllCoursesOfSalesTogetherStayWithinTheirBound)
{
    mainMessageSetInstance();
    CTraceCapture capture("trade-bound");
    // The bound in trades: a trade's room is 256 bytes.
    const char* bytes = std::getenv("WYV_TRADE_BYTES");
    ASSERT_NE(bytes, nullptr);
    const size_t bound = std::stoul(bytes) / 256;
    // Far more trades than the bound, fed to each security in turn as a feed
    // does (each keeps its newest: fewer securities than the bound).
    const size_t securities = 500, rounds = 40;
    ASSERT_GT(securities * rounds, 4 * bound);
    std::vector<LSmartPointer<CEquity>> equities;
    for (size_t s = 0; s < securities; ++s) {
        equities.emplace_back(new CEquity);
        equities.back()->setName("T" + std::to_string(s) + ".EQ.ASX");
    }
    size_t most = 0;
    for (uint32_t id = 1; id <= rounds; ++id) {
        for (size_t s = 0; s < securities; ++s)
            equities[s]->tradeUpd(trade("T" + std::to_string(s) + ".EQ.ASX", id));
        size_t held = 0;
        for (const auto& e : equities)
            held += e->courseOfSales().size();
        most = std::max(most, held);
    }
    EXPECT_LE(most, bound);
    // Every course keeps its newest trade, and no longer answers as whole.
    size_t newest = 0, whole = 0;
    for (const auto& e : equities) {
        newest += !e->courseOfSales().empty() && e->courseOfSales().rbegin()->first == rounds;
        whole += e->isFullSnapshot();
    }
    EXPECT_EQ(newest, securities);
    EXPECT_EQ(whole, 0u);
    EXPECT_TRUE(capture.contains("The courses of sales hold ")) << capture.text();
    EXPECT_TRUE(capture.contains("shedding the oldest trades")) << capture.text();
}

} // namespace
