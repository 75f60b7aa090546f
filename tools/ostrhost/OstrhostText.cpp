/*
 * Turns states, amounts and prices into text; PriceText does the rounding, and MoneyText is
 * PriceText with two places.
 */
#include "tools/ostrhost/OstrhostText.h"

#include <cmath>
#include <cstdio>

namespace ostrhost {

std::string SystemStateText(std::int32_t state)
{
    switch (state) {
        case 3: return "Ready";
        default: return std::to_string(state);
    }
}

std::string PriceText(double price, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, price);
    std::string out = text;
    // No "-0.00" for an amount that rounds to nothing.
    if (out[0] == '-' && out.find_first_not_of("-0.") == std::string::npos)
        out.erase(0, 1);
    return out;
}

std::string MoneyText(double amount) { return PriceText(amount, 2); }

int PriceDecimals(double price)
{
    int places = 2;
    // The tolerance absorbs binary rounding error. For 1.2345, 123.45 and 1234.5 are not whole but
    // 12345 is, so places ends at 4.
    while (places < 6 && std::fabs(price * std::pow(10.0, places) - std::round(price * std::pow(10.0, places))) > 1e-6)
        ++places;
    return places;
}

} // namespace ostrhost
