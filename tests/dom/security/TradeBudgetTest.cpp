// The trades' bound as a user runs the gateway: nothing set, the default.
#include "dom/security/TradeBudget.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace wyv;

namespace {

TEST(TradeBudget, WithNothingSetTheProcessHoldsTheDefaultBound)
{
    ASSERT_EQ(std::getenv("WYV_TRADE_BYTES"), nullptr);
    EXPECT_EQ(CTradeBudget::instance().limitTrades(), CTradeBudget::DEFAULT_BYTES / CTradeBudget::TRADE_BYTES);
}

TEST(TradeBudget, PastTheDefaultBoundEachCourseKeepsItsShare)
{
    CTradeBudget budget;
    const size_t limit = budget.limitTrades();
    const size_t each = 300, most = 65535;
    size_t courses = 0;
    // Under the bound every course may keep what it would alone.
    for (; (courses + 1) * each <= limit; ++courses)
        budget.changed(0, each);
    EXPECT_EQ(budget.allowance(most), most);
    // Past it, the bound shared over the courses that hold trades.
    for (int more = 0; more < 100; ++more, ++courses)
        budget.changed(0, each);
    EXPECT_GT(budget.trades(), limit);
    EXPECT_EQ(budget.allowance(most), limit / courses);
}

} // namespace
