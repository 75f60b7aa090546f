// Base64 texts from a proxy: a text that decodes encodes back to one that
// decodes to the same bytes.
#include "sys/connection/HttpHelpers.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace wyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string bytes;
    if (!base64Decode(text, bytes))
        return 0;
    std::string again;
    if (!base64Decode(base64Encode(bytes.data(), bytes.size()), again) || again != bytes)
        std::abort();
    return 0;
}
