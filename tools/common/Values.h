#pragma once
// Values as a person reads them: prices and money amounts, which travel as
// integers in thousandths of the currency unit, as decimals; moments, which
// travel as seconds since 1970, as local time.

#include <cstdint>
#include <string>

namespace wyv {
class CLocalZone;
}

namespace wyv::tools {

// 2886 -> "2.886", -500 -> "-0.500".
std::string priceText(long long thousandths);
// "2026-12-28 07:15:02 UTC" in the user's time zone: TZ as the program found
// it (else the system's), which the runtime's own zone (UTC) does not change;
// the number itself when it is no time the system can show.
std::string localTimeText(long long seconds);
// The same in the zone given.
std::string localTimeText(long long seconds, const CLocalZone& zone);
// An IPv4 address held as a number, its first octet highest: 2130706433 ->
// "127.0.0.1".
std::string ipv4Text(uint32_t address);

} // namespace wyv::tools
