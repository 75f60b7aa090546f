#pragma once
// Messages of the quote-server protocol as this library sends and reads them.
//
// Header (little-endian):  0 u16 type   2 u16 session id   4 u16 length L (the whole
// message; bit 15 of a received one marks a compressed body)   6 u16 type-dependent word
// Body from 8. On the wire each message follows a u16 equal to its L.
//   hello (77)        L=200: user name (<= 19 chars + NUL) in 20 bytes, identity block, zeros
//   login (1)         L=len+92: u32 0x05010099, identity block, u16 0xFFFF, user, NUL, 0
//   challenge login (79) L=len+100: u32 0x05010099, u32 answer 1, u32 answer 2,
//                     identity block, u16 0xFFFF, user, NUL, 0
//   keep-alive (14), keep-alive reply (15)  L=84: identity block
//   data (128)        L=n+9, word n: n bytes of control data, one zero byte
// Identity block, 76 bytes: 12 zero bytes, u16 0x4344, u16 0, u32 1, the OS user
// name (<= 47 chars + NUL) in 48 bytes, 8 zero bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ticker/LoginProof.h"

namespace wyv::ticker::quote {

enum MessageType : uint16_t {
    kPlainLogin = 1,
    kLoginReply = 2,
    kKeepAlive = 14,
    kKeepAliveReply = 15,
    kHello = 77,
    kLoginChallenge = 78,
    kChallengeLogin = 79,
    kTransferStart = 98,
    kTransferChunk = 99,
    kTransferEnd = 100,
    kReactivate = 114,
    kData = 128,
    kHandshakeRequest = 133,
    kLoginRequest = 255,
};

inline constexpr size_t kHeaderSize = 8;
inline constexpr size_t kIdentitySize = 76;
inline constexpr size_t kMaxMessage = 4096;
inline constexpr uint16_t kCompressedBit = 0x8000;
inline constexpr uint32_t kLoginTag = 0x05010099;
inline constexpr size_t kMaxUserName = 31;

using Identity = std::array<uint8_t, kIdentitySize>;

// The OS user name of the process, cut to 47 characters.
std::string processUserName();
Identity identityBlock(const std::string& osUser);

// Each builder returns the frame: the u16 length prefix and the message.
std::vector<uint8_t> helloFrame(const std::string& user, const Identity& id);
std::vector<uint8_t> plainLoginFrame(const std::string& user, const Identity& id);
std::vector<uint8_t> challengeLoginFrame(const std::string& user, CLoginWords answer, const Identity& id);
std::vector<uint8_t> keepAliveFrame(uint16_t type, int16_t session, const Identity& id);
std::vector<uint8_t> dataFrame(int16_t session, const uint8_t* data, size_t n);

} // namespace wyv::ticker::quote
