// Helpers of the kvhub2 gateway feed tests.
#pragma once

#include <string>

#include "app/WyvAPI/kvhub2/Applications/Ulmar/Connection/WyvMessaging.h"

namespace ulmar::test {

// The full text of the E that fn throws, or "<nothing thrown>".
template <typename E, typename Fn>
std::string thrownText(Fn fn)
{
    try {
        fn();
    } catch (const E& e) {
        return e.what();
    }
    return "<nothing thrown>";
}

} // namespace ulmar::test
