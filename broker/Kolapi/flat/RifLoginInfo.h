// The login-info record the connectivity thread reads from a TRifLoginInfo4.
// Packed; the value pointer widened to 8 bytes (1057 bytes here, 1053 in the
// host's 32-bit layout).
#pragma once

#include <cstddef>
#include <cstdint>

#include "broker/Kolapi/rif/RifUserTypes.h"

namespace kolapi {

#pragma pack(push, 1)
struct TFlatLoginInfo4Record {
    std::int32_t UserId;      // field 1
    char16_t NotifyHost[256]; // field 2
    std::int32_t NotifyPort;  // field 3
    std::int32_t OnlineId;    // field 4, low 32 bits
    std::int32_t* Values;     // field 5, count int32 (nil for 0); the receiver frees it with KolapiFree
    std::int32_t ValueCount;
    std::int32_t Field6;     // field 6
    std::uint8_t Flag;       // field 7
    char16_t QuoteHost[256]; // field 8
    std::int32_t QuotePort;  // field 9
};
#pragma pack(pop)
static_assert(sizeof(TFlatLoginInfo4Record) == 1057);
static_assert(offsetof(TFlatLoginInfo4Record, NotifyPort) == 516 && offsetof(TFlatLoginInfo4Record, Values) == 524 &&
              offsetof(TFlatLoginInfo4Record, ValueCount) == 532 && offsetof(TFlatLoginInfo4Record, Flag) == 540 &&
              offsetof(TFlatLoginInfo4Record, QuotePort) == 1053);

// Clears dest, then fills it through the null-safe accessors.
void RifLoginInfo4ToRecord(const TRifLoginInfo4* info, TFlatLoginInfo4Record* dest);

} // namespace kolapi
