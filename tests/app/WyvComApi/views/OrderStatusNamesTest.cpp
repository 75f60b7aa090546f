// The order view's log lines name each status code of
// data/order_status_names.csv by its row, and any other code as unknown.
#include "app/WyvComApi/views/ExecReportArgs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace wyv::comapi {
namespace {

TEST(OrderStatusNames, EveryCodeOfTheDataFileHasItsNameAndOthersAreUnknown)
{
    const char* root = std::getenv("WYV_SOURCE_DIR");
    ASSERT_NE(root, nullptr);
    std::ifstream csv(std::string(root) + "/src/app/WyvComApi/data/order_status_names.csv");
    std::string line;
    ASSERT_TRUE(std::getline(csv, line));
    std::set<int32_t> listed;
    while (std::getline(csv, line)) {
        std::istringstream cells(line);
        std::string code, name;
        std::getline(cells, code, ',');
        std::getline(cells, name, ',');
        ASSERT_EQ(code.size(), 1u) << line;
        listed.insert(code[0]);
        EXPECT_STREQ(orderStatusName(code[0]), name.c_str()) << code;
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
