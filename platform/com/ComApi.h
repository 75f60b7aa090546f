// Export marker of the runtime's functions and the plain integer types its
// interfaces use.
#pragma once

#include <cstdint>

#define COMRT_API __attribute__((visibility("default")))

namespace com {

using ULONG = std::uint32_t;
using LONG = std::int32_t;
using UINT = std::uint32_t;
using USHORT = std::uint16_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LCID = std::uint32_t;
using DISPID = std::int32_t;
using OLECHAR = char16_t;
using BOOL = std::int32_t; // nonzero is true

} // namespace com
