// GUIDs: the 16-byte identity of classes and interfaces, in field order
// (Data1..Data4), with the one braced text form the registry and the type
// tables use: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/ComApi.h"
#include "platform/com/HResult.h"

namespace com {

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];

    friend constexpr bool operator==(const GUID& a, const GUID& b)
    {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
            return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i])
                return false;
        return true;
    }
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// Exactly 38 characters, braces included; hex digits of either case. Anything
// else (missing braces, spaces, signs, other lengths) is no GUID.
COMRT_API std::optional<GUID> parseGuid(std::string_view text);
COMRT_API std::optional<GUID> parseGuid(std::u16string_view text);

// Braced, upper-case.
COMRT_API std::string formatGuid(const GUID& guid);
COMRT_API std::u16string formatGuidWide(const GUID& guid);

// The same two over wide text: E_INVALIDARG for text that is no GUID.
COMRT_API HRESULT IIDFromString(const char16_t* text, GUID* guid);
// Writes the braced text and its NUL; returns the characters written with the
// NUL, or 0 when `size` is too small.
COMRT_API int StringFromGUID2(const GUID& guid, char16_t* out, int size);

inline bool IsEqualGUID(const GUID& a, const GUID& b) { return a == b; }

} // namespace com

template <>
struct std::hash<com::GUID> {
    std::size_t operator()(const com::GUID& g) const noexcept
    {
        std::uint64_t h = 1469598103934665603ULL;
        auto mix = [&h](std::uint8_t byte) { h = (h ^ byte) * 1099511628211ULL; };
        for (int i = 0; i < 4; ++i)
            mix(static_cast<std::uint8_t>(g.Data1 >> (8 * i)));
        for (int i = 0; i < 2; ++i)
            mix(static_cast<std::uint8_t>(g.Data2 >> (8 * i)));
        for (int i = 0; i < 2; ++i)
            mix(static_cast<std::uint8_t>(g.Data3 >> (8 * i)));
        for (std::uint8_t b : g.Data4)
            mix(b);
        return static_cast<std::size_t>(h);
    }
};
