// Stand-in of the outside decompression library that Kivoapi loads by name.

#include "tools/ticker/cx32/CxCodec.h"

// Returns the inflated size, or 0xFFFF for any failure. The work area goes unused, since zlib
// allocates its own state.
extern "C" __attribute__((visibility("default"))) int CX_DECOMPRESS(void* dst, int dstCapacity, const void* src,
                                                                    int srcLength, void* work, int workSize)
{
    (void)work;
    (void)workSize;
    // Negative lengths must stop here, because the casts to size_t below would make them huge.
    if (!dst || !src || dstCapacity <= 0 || srcLength <= 0)
        return 0xFFFF;
    int n = wyv::tools::cx::decompress(static_cast<uint8_t*>(dst), size_t(dstCapacity),
                                       static_cast<const uint8_t*>(src), size_t(srcLength));
    return n < 0 ? 0xFFFF : n;
}
