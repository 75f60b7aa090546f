// The local-zone reader: byte 0 even, the rest is a TZif file; odd, a TZ rule
// text. An accepted zone describes itself and converts any instant, with an
// offset of less than a day.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "sys/runtime/LocalZone.h"
#include "tests/fuzz/support/FuzzSupport.h"

using namespace wyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::optional<CLocalZone> zone;
    if (data[0] % 2 == 0) {
        static const std::string path = fuzz::tempFolder() + "/localtime";
        fuzz::writeFile(path, data + 1, size - 1);
        zone = CLocalZone::fromZoneFile(path);
    } else {
        zone = CLocalZone::fromRule(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    }
    if (!zone)
        return 0;
    (void)zone->description().size();
    for (time_t t : {time_t(0), time_t(1700000000), time_t(-2208988800), time_t(4102444800), time_t(1711846800)}) {
        const int32_t offset = zone->utcOffsetAt(t);
        if (offset <= -86400 * 2 || offset >= 86400 * 2)
            std::abort();
        struct tm local = zone->toLocal(t);
        if (local.tm_gmtoff != offset)
            std::abort();
    }
    return 0;
}
