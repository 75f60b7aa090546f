/*
 * Packs and unpacks whole buffers in one zlib call each, with window bits of -15 on both sides for
 * streams without zlib header or checksum.
 */
#include "tools/ticker/cx32/CxCodec.h"

#include <zlib.h>

namespace wyv::tools::cx {

std::vector<uint8_t> compress(const uint8_t* data, size_t length)
{
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound covers the worst case, which lets a single Z_FINISH call complete the stream.
    std::vector<uint8_t> out(deflateBound(&z, uLong(length)));
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(length);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

int decompress(uint8_t* dst, size_t capacity, const uint8_t* src, size_t length)
{
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        return -1;
    z.next_in = const_cast<Bytef*>(src);
    z.avail_in = uInt(length);
    z.next_out = dst;
    z.avail_out = uInt(capacity);
    int rc = inflate(&z, Z_FINISH);
    int size = int(z.total_out);
    inflateEnd(&z);
    // Only Z_STREAM_END proves the stream ended within capacity; truncated input or a full buffer
    // gives another code.
    return rc == Z_STREAM_END ? size : -1;
}

} // namespace wyv::tools::cx
