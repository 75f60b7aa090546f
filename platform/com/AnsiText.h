// "The ANSI code page": one process setting naming the single-byte page that
// narrow text is in, Windows-1252 unless set otherwise. Tables of the page are
// built once through iconv when it is set, so conversions need no lock.
//
// Contract in short:
// - Characters the page cannot hold become '?', one per character (a
//   surrogate pair is one character); bytes the page leaves undefined read as
//   '?' too.
// - Upper-casing maps each byte to the byte of its upper-case letter when the
//   page holds that letter, and leaves it alone otherwise.
// - Only single-byte pages are accepted.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/Bstr.h"
#include "platform/com/ComApi.h"

namespace com {

constexpr UINT CP_WINDOWS_1252 = 1252;

// False (and the setting kept) for a page iconv does not know as "CP<page>"
// or one that is not single-byte.
COMRT_API bool setAnsiCodePage(UINT page);
COMRT_API UINT GetACP();

COMRT_API std::string wideToAnsi(std::u16string_view text);
COMRT_API std::u16string ansiToWide(std::string_view text);
// The same text as a BSTR, made in one allocation (null when out of memory).
COMRT_API BSTR ansiToBstr(std::string_view text);
COMRT_API std::string ansiUpper(std::string_view text);

} // namespace com
