#pragma once
// NTLMv2 message construction on Crypto++ (MD4, MD5, HMAC-MD5).
//
// Negotiate (type 1): "NTLMSSP\0", 1, flags, empty domain and workstation.
// Challenge (type 2): flags at 20, server challenge at 24, target info
// fields at 40. Authenticate (type 3): LMv2 and NTLMv2 responses, domain,
// user and workstation, in UTF-16LE when the server offers Unicode.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wyv::ntlm {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t NEGOTIATE_FLAGS = 0x00088207;       // unicode, OEM, target, NTLM, always sign, extended security
constexpr uint32_t NEGOTIATE_TARGET_INFO = 0x00800000; // the challenge carries target information

struct Challenge {
    uint32_t flags = 0;
    uint8_t serverChallenge[8] = {};
    Bytes targetInfo;
};

Bytes negotiateMessage();
// Null when the message is not a well-formed challenge.
std::optional<Challenge> parseChallenge(const Bytes& message);

Bytes utf16le(const std::string& text);
// HMAC-MD5(MD4(UTF-16LE(password)), UTF-16LE(upper(user) + domain)).
Bytes ntowfV2(const std::string& password, const std::string& user, const std::string& domain);
// 01 01 0000 00000000 time client-challenge 00000000 target-info 00000000
Bytes clientBlob(uint64_t fileTime, const uint8_t clientChallenge[8], const Bytes& targetInfo);
// HMAC-MD5(key, server challenge + blob).
Bytes ntProof(const Bytes& key, const uint8_t serverChallenge[8], const Bytes& blob);
// HMAC-MD5(key, server challenge + client challenge) + client challenge.
Bytes lmV2Response(const Bytes& key, const uint8_t serverChallenge[8], const uint8_t clientChallenge[8]);

Bytes authenticateMessage(const Challenge& challenge, const std::string& user, const std::string& domain,
                          const std::string& password, const std::string& workstation, uint64_t fileTime,
                          const uint8_t clientChallenge[8]);

} // namespace wyv::ntlm
