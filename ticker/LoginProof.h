#pragma once
// The quote server's password proof. The password never travels: it gives two
// words, and the answer to a login challenge c is (second * c, first * c) mod 2^32.
// A server checks the answer with the same two words.

#include <cstddef>
#include <cstdint>

namespace wyv::ticker {

struct CLoginWords {
    uint32_t first = 0;
    uint32_t second = 0;
    bool operator==(const CLoginWords&) const = default;
};

inline constexpr size_t kMaxPasswordLength = 31;

// A fixed weighting of the password's characters (at most 31 count); both words
// are 0 for an empty password.
inline CLoginWords scrambleLoginText(const char* password)
{
    CLoginWords w;
    for (size_t i = 0; password && password[i] && i < kMaxPasswordLength; ++i) {
        uint32_t c = static_cast<unsigned char>(password[i]);
        w.first += c * (2 * uint32_t(i) + 1) * 0x9E3779B1u;
        w.second += (c + 0x2Du) * (uint32_t(i) + 7) * 0x85EBCA77u;
    }
    return w;
}

inline CLoginWords mixLoginChallenge(CLoginWords words, uint32_t challenge)
{
    return {words.second * challenge, words.first * challenge};
}

} // namespace wyv::ticker
