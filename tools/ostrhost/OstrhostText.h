#pragma once
// How ostrhost prints what Ostrapi hands it: states by name, money with its
// cents, prices with the decimals they are quoted in.

#include <cstdint>
#include <string>

namespace ostrhost {

// The state a system-data notice carries, by name (3 "Ready": the data
// sets loaded and the notifications started), else its number.
std::string SystemStateText(std::int32_t state);
// An amount of the account's currency with its two places: "-129621.50", "0.00".
std::string MoneyText(double amount);
// The places a price the library gave shows (it rounds prices to their
// instrument's decimals), up to six and no fewer than two: 1250 -> 2,
// 1.2345 -> 4.
int PriceDecimals(double price);
// The price with that many places, rounded: (1375, 2) -> "1375.00".
std::string PriceText(double price, int decimals);

} // namespace ostrhost
