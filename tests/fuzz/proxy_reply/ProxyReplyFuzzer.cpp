// A proxy's reply through the parsers of the tunnel handshake; none may read
// outside the bytes it is given.
#include "sys/connection/HttpHelpers.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace wyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact copy, so reads past the end are seen.
    const std::vector<char> bytes(data, data + size);
    const char* begin = bytes.data();
    const char* end = begin + bytes.size();
    (void)findHttpStart(begin, end);
    const char* headerEnd = findHeaderEnd(begin, end);
    int status = 0;
    std::string reason;
    (void)parseStatusLine(begin, headerEnd ? headerEnd : end, status, reason);
    for (const char* cursor = begin; cursor < end;) {
        const std::string value = getHeaderValue("Proxy-Authenticate", cursor, end);
        for (const auto& word : splitWords(value))
            (void)word.size();
    }
    return 0;
}
