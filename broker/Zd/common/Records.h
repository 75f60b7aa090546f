// Records that cross Zd's exported interface: import records the caller hands
// in, and the store's own records whose addresses the lookups answer.
//
// Every record is packed and little-endian: 32-bit two's complement integers
// unless stated, IEEE doubles, one-byte flags and codes, texts as fixed arrays
// of UTF-16 units, zero-terminated when shorter. Pointer and window-handle
// fields are pointer-sized (8 bytes); every later offset moves with them, and
// the assertions below pin each layout.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace zd {

using HWND = std::uintptr_t;

// A fixed array of N UTF-16 units, byte-aligned so that it sits in packed
// records without unaligned pointers.
template <std::size_t N>
struct TWideText {
    std::uint8_t Bytes[2 * N];

    static constexpr std::size_t Capacity = N;

    char16_t At(std::size_t i) const { return static_cast<char16_t>(Bytes[2 * i] | (Bytes[2 * i + 1] << 8)); }
    void Put(std::size_t i, char16_t c)
    {
        Bytes[2 * i] = static_cast<std::uint8_t>(c & 0xFF);
        Bytes[2 * i + 1] = static_cast<std::uint8_t>(c >> 8);
    }
    // The text up to its first zero unit (all N units when there is none).
    std::u16string Str() const
    {
        std::u16string s(Length(), u'\0');
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = At(i);
        return s;
    }
    // Units before the first zero unit (N when there is none).
    std::size_t Length() const
    {
        std::size_t n = 0;
        while (n < N && At(n) != 0)
            ++n;
        return n;
    }
    bool Empty() const { return At(0) == 0; }
    void Clear() { std::memset(Bytes, 0, sizeof Bytes); }
    // Zero-fills, then copies at most `limit` units (N when 0).
    void Assign(std::u16string_view s, std::size_t limit = 0)
    {
        Clear();
        std::size_t n = s.size();
        std::size_t cap = limit == 0 || limit > N ? N : limit;
        if (n > cap)
            n = cap;
        for (std::size_t i = 0; i < n && s[i] != 0; ++i)
            Put(i, s[i]);
    }
    // Assign(other.Str()) without the string between.
    template <std::size_t M>
    void Assign(const TWideText<M>& other)
    {
        Clear();
        const std::size_t n = std::min(other.Length(), N);
        std::memcpy(Bytes, other.Bytes, 2 * n);
    }
    // Copies the text, cut to N - 1 units so that it always ends in a zero.
    void AssignCut(std::u16string_view s) { Assign(s, N - 1); }
};

} // namespace zd

// The records themselves are generated from data/Records.txt.
#include "broker/Zd/common/RecordLayouts.h"
