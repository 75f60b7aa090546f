#pragma once
// The compression of quote-server frame bodies: raw deflate streams. The
// simulated quote server compresses with it and the stand-in decompression
// library inflates with it.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wyv::tools::cx {

std::vector<uint8_t> compress(const uint8_t* data, size_t length);
// The inflated size, or -1 when the input is no complete stream or does not fit.
int decompress(uint8_t* dst, size_t capacity, const uint8_t* src, size_t length);

} // namespace wyv::tools::cx
