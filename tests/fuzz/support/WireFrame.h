#pragma once
// The fuzz input as a frame off the wire: a buffer of exactly its bytes, so
// that any read past it is caught, whose length field is the number of bytes,
// as the link hands frames on.

#include "sys/message/WyvMessage.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wyv::fuzz {

inline std::vector<uint8_t> wireFrame(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> frame(data, data + size);
    wire::store16(frame.data() + 2, static_cast<uint16_t>(size));
    return frame;
}

} // namespace wyv::fuzz
