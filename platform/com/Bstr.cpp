/*
 * Allocates and frees BSTRs as one malloc block of prefix, characters and closing NUL. Callers
 * hold the address of the first character, and prefixOf steps back from it to the start of the
 * block.
 */
#include "platform/com/Bstr.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace com {

namespace {

constexpr std::size_t kPrefix = sizeof(std::uint32_t);

std::uint32_t* prefixOf(BSTR text) { return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(text) - kPrefix); }

} // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length)
{
    // The byte length must fit the 32-bit prefix.
    if (length > (UINT32_MAX - kPrefix - sizeof(OLECHAR)) / sizeof(OLECHAR))
        return nullptr;
    // Text of 3 characters has a prefix of 6 and a block of 4 + 6 + 2 = 12 bytes.
    std::size_t bytes = std::size_t{length} * sizeof(OLECHAR);
    char* block = static_cast<char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
    if (!block)
        return nullptr;
    std::uint32_t prefix = static_cast<std::uint32_t>(bytes);
    std::memcpy(block, &prefix, kPrefix);
    BSTR out = reinterpret_cast<BSTR>(block + kPrefix);
    if (text)
        std::memcpy(out, text, bytes);
    else
        std::memset(out, 0, bytes);
    out[length] = u'\0';
    return out;
}

BSTR SysAllocString(const OLECHAR* text)
{
    if (!text)
        return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(std::char_traits<char16_t>::length(text)));
}

void SysFreeString(BSTR text)
{
    if (text)
        std::free(prefixOf(text));
}

// The length comes from the prefix, so NULs inside the text count.
UINT SysStringByteLen(BSTR text) { return text ? *prefixOf(text) : 0; }

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

} // namespace com
