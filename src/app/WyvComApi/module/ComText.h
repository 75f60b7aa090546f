#pragma once
// Texts between COM and the library: BSTRs are converted with the process's
// ANSI code page; a copy handed out is a new BSTR the caller frees.

#include "platform/com/AnsiText.h"
#include "platform/com/Bstr.h"
#include "platform/com/Guid.h"
#include "platform/com/HResult.h"

#include <string>
#include <string_view>

namespace wyv::comapi {

inline std::string fromBstr(com::BSTR text) { return com::wideToAnsi(com::bstrView(text)); }

// A new BSTR the caller frees.
inline com::BSTR toBstr(std::string_view text) { return com::bstrFrom(com::ansiToWide(text)); }

// E_POINTER for a null out; E_OUTOFMEMORY when a non-empty copy fails.
inline com::HRESULT copyOut(std::string_view text, com::BSTR* out)
{
    if (!out)
        return com::E_POINTER;
    const std::u16string wide = com::ansiToWide(text);
    *out = com::bstrFrom(wide);
    return *out || wide.empty() ? com::S_OK : com::E_OUTOFMEMORY;
}

// Logs "WyvCom returns error: 0x<hr> \"<text>\"" (level 7), sets the
// thread's error information (source: the session's class) for `iid` and
// answers hr. The one error path of every coclass of the library.
com::HRESULT reportError(const std::string& text, com::REFIID iid, com::HRESULT hr);

} // namespace wyv::comapi
