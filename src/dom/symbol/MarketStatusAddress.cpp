#include "dom/symbol/MarketStatusAddress.h"

namespace wyv {

namespace {
std::string& prefixText()
{
    static std::string* const text = new std::string; // read by broker threads until the process ends
    return *text;
}
} // namespace

void setMarketStatusPrefix(const std::string& prefix) { prefixText() = prefix; }

std::string marketStatusPrefix() { return prefixText(); }

std::string marketStatusAddress(const std::string& market) { return prefixText() + ".MKTST." + market; }

} // namespace wyv
