#pragma once
// What a plain reader of the frame format does with the bytes it received:
// step over each whole frame by its length and check the checksum of those
// that carry one. The benchmarks' plain baselines use it, so they verify
// what the link verifies.

#include "sys/message/WyvMessage.h"

#include <cstddef>
#include <cstdint>

namespace wyv::bench {

// The bytes of p[0, n) that make whole frames; counts them in frames, and
// those whose checksum does not hold in bad.
inline size_t completeFrames(const uint8_t* p, size_t n, size_t& frames, size_t& bad)
{
    size_t at = 0;
    while (n - at >= 4) {
        const uint16_t length = wire::load16(p + at + 2);
        if (length < 5 || n - at < length)
            break;
        if ((p[at + 4] & (CWyvMessage::FLAG_COMPRESSED | CWyvMessage::FLAG_SECURE)) == 0 &&
            computeMessageChecksum(p + at, length) != p[at + length - 1])
            ++bad;
        ++frames;
        at += length;
    }
    return at;
}

} // namespace wyv::bench
