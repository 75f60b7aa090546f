#include "tools/common/Values.h"

#include <ctime>

namespace wyv::tools {

std::string priceText(long long thousandths)
{
    const unsigned long long magnitude = thousandths < 0 ? 0ULL - static_cast<unsigned long long>(thousandths)
                                                         : static_cast<unsigned long long>(thousandths);
    std::string fraction = std::to_string(magnitude % 1000);
    fraction.insert(0, 3 - fraction.size(), '0');
    return (thousandths < 0 ? "-" : "") + std::to_string(magnitude / 1000) + "." + fraction;
}

std::string localTimeText(long long seconds)
{
    const auto t = static_cast<std::time_t>(seconds);
    std::tm local{};
    char text[64];
    if (!::localtime_r(&t, &local) || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %Z", &local) == 0)
        return std::to_string(seconds);
    return text;
}

std::string ipv4Text(uint32_t address)
{
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

} // namespace wyv::tools
