#pragma once
// Texts that tests compare: bytes as hex pairs, how often a text occurs, and
// the text of a thrown exception of the family.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace wyv::test {

// "99 00 21": upper-case pairs separated by blanks.
inline std::string hex(const uint8_t* data, size_t n)
{
    std::string text;
    char byte[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(byte, sizeof byte, i ? " %02X" : "%02X", data[i]);
        text += byte;
    }
    return text;
}

// How many times `what` stands in the text, overlapping places counted.
inline size_t occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The text of the E that fn throws, or "<nothing thrown>".
template <typename E, typename Fn>
std::string thrownText(Fn fn)
{
    try {
        fn();
    } catch (const E& e) {
        return e.text();
    }
    return "<nothing thrown>";
}

} // namespace wyv::test
