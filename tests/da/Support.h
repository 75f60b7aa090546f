#pragma once
// Shared by the tests of the system family: the system family and the test
// family registered once per process, and the helpers of Common.h.

#include "da/message/SystemMessageSet.h"
#include "testfamily/TestFamilyCatalogue.h"
#include "tests/da/Common.h"

#include <mutex>

namespace wyv::test {

inline void registerFamilies()
{
    static std::once_flag once;
    std::call_once(once, [] {
        systemMessageSetInstance();
        testfamily::registerTestFamilyFieldDictionary();
        testfamily::registerTestFamilyMessageTypes();
    });
}

} // namespace wyv::test
