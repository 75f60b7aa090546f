#pragma once
// Shared by the tests of the main family: the schema registered as the
// programs register it (the main message set), and the helpers of Common.h.

#include "da/message/MainMessageSet.h"
#include "da/message/SystemCatalogue.h"
#include "tests/da/Common.h"

namespace wyv::test {

inline void registerMainFamily() { mainMessageSetInstance(); }

// A typed view of a freshly created block.
template <typename T>
LMessagePtr<T> make(WYV_Data_Block* block)
{
    return LMessagePtr<T>(block);
}

// The first line of a message's dump.
inline std::string base(const char* name, unsigned id, const char* address)
{
    return std::string("\r\nMessage: ") + name + ":0x" + lowerHex(id) + " Address: " + address + "\r\n";
}

} // namespace wyv::test
