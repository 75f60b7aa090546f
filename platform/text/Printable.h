#pragma once
// Text for a person and for the tools they pipe it into (a terminal, grep, a
// log file): a byte that a terminal would act on, or that makes grep call the
// text binary, is written as "\xNN". The tools print with it, and the log's
// dumps of frames write peers' bytes with it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace wyv {

namespace printable_detail {

// The length of the valid UTF-8 sequence at text[at], 0 when there is none.
inline size_t utf8Length(std::string_view text, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(at);
    size_t n;
    uint32_t least;
    if (lead >= 0xC2 && lead <= 0xDF)
        n = 2, least = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF)
        n = 3, least = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
        n = 4, least = 0x10000;
    else
        return 0;
    if (at + n > text.size())
        return 0;
    uint32_t code = lead & (0x7F >> n);
    for (size_t i = 1; i < n; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong forms, surrogates and values past the last code point are not text.
    if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return 0;
    return n;
}

} // namespace printable_detail

// Control bytes (below 0x20, and 0x7F) and bytes outside a valid UTF-8
// sequence become "\xNN"; everything else, valid UTF-8 included, stays.
inline std::string printable(std::string_view text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const auto c = static_cast<uint8_t>(text[at]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++at;
            continue;
        }
        if (const size_t n = c >= 0x80 ? printable_detail::utf8Length(text, at) : 0) {
            out.append(text.substr(at, n));
            at += n;
            continue;
        }
        out += "\\x";
        out += digits[c >> 4];
        out += digits[c & 15];
        ++at;
    }
    return out;
}

} // namespace wyv
