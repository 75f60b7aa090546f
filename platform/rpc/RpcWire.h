#pragma once
// Byte-level helpers shared by the client and the server side of the runtime.

#include "platform/unixsock/UnixSocket.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace wyv::rpc::wire {

inline constexpr uint32_t kMagic = 0x43505257; // "WRPC"
inline constexpr uint16_t kVersion = 1;
inline constexpr size_t kBindSize = 28;
inline constexpr size_t kCallHeaderSize = 8;

// The transfers, the connect and the peer's user are the shared socket helpers.
using unixsock::connectTo;
using unixsock::peerUid;
using unixsock::recvAll;
using unixsock::sendAll;

inline void putU16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void putU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
inline uint16_t getU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t getU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace wyv::rpc::wire
