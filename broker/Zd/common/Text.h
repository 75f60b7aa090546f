// UTF-16 text helpers of the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zd {

std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

// The zero-terminated text a caller hands in, read up to `limit` units.
std::u16string WideFromPointer(const char16_t* text, std::size_t limit = 65536);

// Upper case by the wide-character rules of the system (BMP units).
std::u16string UpperWide(std::u16string_view text);
// Upper case of a-z only.
std::u16string UpperAscii(std::u16string_view text);
bool SameTextNoCase(std::u16string_view a, std::u16string_view b);
// Strips characters below 33 at both ends.
std::u16string TrimControl(std::u16string_view text);

std::u16string WideInt(std::int64_t value);

} // namespace zd
