// What ostrhost prints of Ostrapi's records: the system state by name, money
// with its cents, a price in the decimals the library quotes it in.
#include "tools/ostrhost/OstrhostText.h"

#include <gtest/gtest.h>

namespace {

TEST(OstrhostText, StatesMoneyAndPricesReadAsATraderReadsThem)
{
    EXPECT_EQ(ostrhost::SystemStateText(3), "Ready");
    EXPECT_EQ(ostrhost::SystemStateText(7), "7");
    const struct {
        double Amount;
        const char* Text;
    } money[] = {{-129621.5, "-129621.50"}, {0, "0.00"}, {-0.001, "0.00"}, {50000, "50000.00"}, {12.345, "12.35"}};
    for (const auto& m : money)
        EXPECT_EQ(ostrhost::MoneyText(m.Amount), m.Text) << m.Amount;
    const struct {
        double Price;
        int Decimals;
        const char* Modified; // a tenth higher, in its decimals
    } prices[] = {{1250, 2, "1375.00"}, {1.2345, 4, "1.3579"}, {109.5, 2, "120.45"}, {0.123456, 6, "0.135802"}};
    for (const auto& p : prices) {
        EXPECT_EQ(ostrhost::PriceDecimals(p.Price), p.Decimals) << p.Price;
        EXPECT_EQ(ostrhost::PriceText(p.Price * 1.1, ostrhost::PriceDecimals(p.Price)), p.Modified) << p.Price;
    }
}

} // namespace
