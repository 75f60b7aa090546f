/*
 * Sorts requests into families by their method descriptor, then compares the key parameter within
 * a family. TRifMethod::Correlates passes the requests of two methods to AreRequestsCorrelated,
 * which combines the order, RFQ and position listing rules.
 */
#include "broker/Kolapi/rif/RifCorrelations.h"

#include "broker/Kolapi/rif/RifRequests.h"

namespace kolapi {

namespace {

// Descriptors are compared by address, so a request has to be built on the shared RifMethod_
// object; a copy with the same id would not match.
bool IsMethod(const TRifRequest* r, const RifMethodDesc& m) { return r && &r->Method() == &m; }

// The index is 0-based and not checked here, so callers test the method first.
std::int32_t KeyAt(const TRifRequest* r, int index)
{
    const auto* v = RifCast<TRifInteger>(r->Param(index));
    return v ? v->Value : -1;
}

bool IsPositionListing(const TRifRequest* r) { return IsMethod(r, RifMethod_ListFMPositions); }

} // namespace

bool IsOrderCall(const TRifRequest* r)
{
    return IsMethod(r, RifMethod_AcceptOrder) || IsMethod(r, RifMethod_ReversePendingOrder);
}

std::int32_t GetOrderKey(const TRifRequest* r)
{
    if (IsMethod(r, RifMethod_AcceptOrder))
        return KeyAt(r, 2);
    if (IsMethod(r, RifMethod_ReversePendingOrder))
        return KeyAt(r, 1);
    return -1;
}

bool IsRfqCall(const TRifRequest* r)
{
    return IsMethod(r, RifMethod_AcceptRfq) || IsMethod(r, RifMethod_CancelRfq) || IsMethod(r, RifMethod_ConfirmRfq) ||
           IsMethod(r, RifMethod_RequoteRfqOrder);
}

std::int32_t GetRfqKey(const TRifRequest* r) { return IsRfqCall(r) ? KeyAt(r, 1) : -1; }

bool AreRequestsCorrelated(const TRifRequest* a, const TRifRequest* b)
{
    bool result = false;
    if (IsOrderCall(a) && IsOrderCall(b)) {
        const std::int32_t ka = GetOrderKey(a), kb = GetOrderKey(b);
        // One positive key is enough to compare: 7 and 7 correlate, 7 and -1 do not. Two absent
        // keys (-1 and -1) are equal but name no order, so they do not correlate.
        if (ka > 0 || kb > 0)
            result = ka == kb;
    }
    if (IsRfqCall(a) && IsRfqCall(b)) {
        const std::int32_t ka = GetRfqKey(a), kb = GetRfqKey(b);
        if (ka > 0 || kb > 0)
            result = result || ka == kb;
    }
    if (IsPositionListing(a) && IsPositionListing(b))
        result = true;
    return result;
}

bool TRifMethod::Correlates(const TRifMethod* other) const
{
    if (!other || !Request)
        return false;
    // The other request may be null: IsMethod is false for null, so no family matches.
    return AreRequestsCorrelated(Request.get(), other->Request.get()) ||
           AreRequestsCorrelated(other->Request.get(), Request.get());
}

} // namespace kolapi
