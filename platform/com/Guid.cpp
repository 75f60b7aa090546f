/*
 * Converts GUIDs to and from the braced 38-character text form, in narrow and UTF-16 strings. One
 * template parses both widths, and the wide formatter widens the narrow result. The two C-style
 * functions at the end wrap these with pointer and size checks.
 */
#include "platform/com/Guid.h"

#include "platform/text/Hex.h"

#include <cstdio>
#include <cstring>

namespace com {

namespace {

// Digit positions of the 32 hex digits inside the 38-character text.
constexpr bool isDash(std::size_t i) { return i == 9 || i == 14 || i == 19 || i == 24; }

template <typename Char>
std::optional<GUID> parse(std::basic_string_view<Char> text)
{
    // The size is tested first, because front() and back() are undefined on an empty view.
    if (text.size() != 38 || text.front() != '{' || text.back() != '}')
        return std::nullopt;
    std::uint8_t bytes[16] = {};
    int digit = 0;
    // Indexes 1 to 36 hold 36 characters, 4 of them dashes, so a full pass yields exactly the 32
    // digits that fill bytes.
    for (std::size_t i = 1; i < 37; ++i) {
        if (isDash(i)) {
            if (text[i] != '-')
                return std::nullopt;
            continue;
        }
        int v = wyv::hexDigitValue(static_cast<char32_t>(text[i]));
        if (v < 0)
            return std::nullopt;
        // The first digit of a pair ends up in the high half: A then 5 gives 0x0A, then 0xA5.
        bytes[digit / 2] = static_cast<std::uint8_t>(bytes[digit / 2] << 4 | v);
        ++digit;
    }
    GUID g{};
    // Built by shifts because the text has the highest byte first; copying the bytes would swap
    // them on a little-endian machine. Data4 is a plain byte array and can be copied.
    g.Data1 = std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
    g.Data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
    g.Data3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
    std::memcpy(g.Data4, bytes + 8, 8);
    return g;
}

} // namespace

std::optional<GUID> parseGuid(std::string_view text) { return parse(text); }
std::optional<GUID> parseGuid(std::u16string_view text) { return parse(text); }

std::string formatGuid(const GUID& g)
{
    char buf[39];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, unsigned{g.Data2},
                  unsigned{g.Data3}, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return buf;
}

std::u16string formatGuidWide(const GUID& g)
{
    std::string narrow = formatGuid(g);
    // Widening char by char is enough, as the text is pure ASCII.
    return std::u16string(narrow.begin(), narrow.end());
}

HRESULT IIDFromString(const char16_t* text, GUID* guid)
{
    if (!text || !guid)
        return E_INVALIDARG;
    auto parsed = parseGuid(std::u16string_view(text));
    // On a parse failure the caller's GUID keeps its old value.
    if (!parsed)
        return E_INVALIDARG;
    *guid = *parsed;
    return S_OK;
}

int StringFromGUID2(const GUID& guid, char16_t* out, int size)
{
    // 39 is the 38 characters plus the terminator, counted in char16_t units and not in bytes.
    if (!out || size < 39)
        return 0;
    std::u16string text = formatGuidWide(guid);
    std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    return 39;
}

} // namespace com
