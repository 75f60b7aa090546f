// BSTR: UTF-16 text with a 4-byte byte-length prefix before the first
// character and a NUL after the last. A null BSTR reads as the empty text.
#pragma once

#include <string_view>

#include "platform/com/ComApi.h"

namespace com {

using BSTR = OLECHAR*;

// Null for a null `text`; otherwise a copy up to its NUL.
COMRT_API BSTR SysAllocString(const OLECHAR* text);
// `length` characters of `text` (which may hold NULs); zero-filled when
// `text` is null. Null when out of memory.
COMRT_API BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
COMRT_API void SysFreeString(BSTR text);
COMRT_API UINT SysStringLen(BSTR text);
COMRT_API UINT SysStringByteLen(BSTR text);

inline std::u16string_view bstrView(BSTR text) { return {text ? text : u"", SysStringLen(text)}; }
inline BSTR bstrFrom(std::u16string_view text)
{
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

} // namespace com
