// Which server calls must not overtake each other: two calls on the same
// order, two on the same RFQ, and two position listings. Stateless; reads
// only requests that no longer change.
#pragma once

#include <cstdint>

#include "broker/Kolapi/rif/RifEnvelope.h"

namespace kolapi {

bool IsOrderCall(const TRifRequest* r);
// The key parameter's value; -1 for another class or an absent key.
std::int32_t GetOrderKey(const TRifRequest* r);
bool IsRfqCall(const TRifRequest* r);
std::int32_t GetRfqKey(const TRifRequest* r);
bool AreRequestsCorrelated(const TRifRequest* a, const TRifRequest* b);

} // namespace kolapi
