#pragma once
// Shared by the tests of the main family: the schema registered as the
// programs register it (the main message set), and the helpers of Common.h.

#include "da/message/MainMessageSet.h"
#include "da/message/SystemCatalogue.h"
#include "tests/da/Common.h"

namespace wyv::test {

inline void registerMainFamily() { mainMessageSetInstance(); }

} // namespace wyv::test
