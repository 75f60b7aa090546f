// The order view's log lines name each status code of
// data/order_status_names.csv by its row, and any other code as unknown.
#include "app/WyvComApi/views/ExecReportArgs.h"

#include "tests/support/DataFileRows.h"

#include <gtest/gtest.h>

#include <set>

namespace wyv::comapi {
namespace {

TEST(OrderStatusNames, EveryCodeOfTheDataFileHasItsNameAndOthersAreUnknown)
{
    std::set<int32_t> listed;
    for (const auto& row : wyv::test::dataFileRows("src/app/WyvComApi/data/order_status_names.csv")) {
        ASSERT_EQ(row.size(), 2u);
        ASSERT_EQ(row[0].size(), 1u) << row[0];
        listed.insert(row[0][0]);
        EXPECT_STREQ(orderStatusName(row[0][0]), row[1].c_str()) << row[0];
    }
    EXPECT_GT(listed.size(), 1u);
    for (const int32_t other : {-1, 0, int32_t{'F'}, int32_t{'Z'}, int32_t{'h'}, 127, 0x130}) {
        if (!listed.count(other)) {
            EXPECT_STREQ(orderStatusName(other), "Unknown_OrderStatus") << other;
        }
    }
}

} // namespace
} // namespace wyv::comapi
