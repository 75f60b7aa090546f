#pragma once
// The feed server's RPC interface as both sides see it.
//   ReadFeedBlock  (0): reply  byte data[400], i32 length, i32 status   (408 bytes)
//                       fetches one raw feed message; length 0 = none waiting
//   WriteFeedBlock (1): request byte data[512], i32 length, i32 flags    (520 bytes)
//                       control data at the start, zeros after; flags 0

#include <cstddef>
#include <cstdint>

#include "platform/rpc/RpcRuntime.h"

namespace wyv::ticker::feedrpc {

inline constexpr char kInterfaceUuid[] = "b9b56b2e-03fa-11d4-bfc6-0000e8534361";
inline constexpr uint16_t kMajor = 1;
inline constexpr uint16_t kMinor = 0;
inline constexpr uint16_t kReadFeedBlock = 0;
inline constexpr uint16_t kWriteFeedBlock = 1;
inline constexpr size_t kReadBlockSize = 400;
inline constexpr size_t kWriteBlockSize = 512;
inline constexpr size_t kReadReplySize = kReadBlockSize + 8;
inline constexpr size_t kWriteRequestSize = kWriteBlockSize + 8;

inline rpc::CInterfaceId interfaceId()
{
    rpc::CInterfaceId id;
    rpc::CInterfaceId::parse(kInterfaceUuid, kMajor, kMinor, id);
    return id;
}

} // namespace wyv::ticker::feedrpc
