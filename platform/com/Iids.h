// Identities of the runtime's base interfaces, all in one place. The values
// are the long-established ones, so that identities written into type tables
// and registration data elsewhere mean the same interfaces here.
#pragma once

#include "platform/com/Guid.h"

namespace com {

inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IDispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

} // namespace com
