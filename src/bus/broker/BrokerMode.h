#pragma once
// Which broker queue thread holds a subscription or request, and whether it
// is recorded where it is routed.

#include <cstdint>

namespace wyv {

enum class EBrokerMode : uint8_t {
    // Held and routed by the first thread.
    Ordinary = 0,
    // Held by the second thread, whose engine passes what it cannot serve
    // to the first.
    SecondTask = 1,
    // Passed on by the second thread to the first: routed there, not
    // recorded again.
    PassedOn = 2,
};

} // namespace wyv
