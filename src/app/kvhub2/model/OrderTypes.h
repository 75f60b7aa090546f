// The engine's own order types: ordinals 0 .. 20 of the FIX types '1', '2',
// '5' .. 'P'. Only Market and Limit are named; the depth tells Limit apart by
// level order and search.
#pragma once

#include <cstdint>

namespace ulmar {

inline constexpr std::uint8_t otMarket = 0;
inline constexpr std::uint8_t otLimit = 1;

} // namespace ulmar
